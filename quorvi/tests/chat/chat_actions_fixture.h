/*
 * Runs the desktop chat controller against a fake chat server and records what it hands to the
 * outside: opened links, requested download cards and toasts. SetUp builds the services, and
 * openPc creates the controller on first use and then switches channels on it. The controller gets
 * plain pointers to services that the fixture owns, so TearDown closes the screens before it
 * releases the downloads. Tests then act on the controller or press pop-up buttons and read the
 * recorded lists.
 */
#pragma once

#include "chat_test.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "database/message_database.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "manager/file_download_manager.h"
#include "network/api/group_chat_api.h"
#include "network/api/message_api.h"
#include "testkit/fake_chat_server.h"
#include "util/safe_path.h"
#include "utils/im_file_util.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QUrl>

namespace chattest {

// The system's opener as the tests see it: what it was handed, and its answer.
class RecordingLauncher : public UrlLauncher {
public:
    bool openUrl(const QUrl &url) override
    {
        // Recorded before the answer is worked out, so refused links appear in the list too.
        opened << url;
        return onOpen ? onOpen(url) : true;
    }
    QList<QUrl> opened;
    // Optional: decides the answer for each link. While it is unset, every link counts as opened.
    std::function<bool(const QUrl &)> onOpen;
};

// The desktop chat controller with the file opener, the downloads and a stand-in download card
// (a label naming the file), on a fake chat server.
class ActionsTest : public ChatTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the lines below use its server, engine and instances.
        ChatTest::SetUp();
        chatServer = testkit::FakeChatServer::install(server);
        auto recording = std::make_unique<RecordingLauncher>();
        // Kept before ownership moves into the file helper, so tests can still read the recorded
        // links.
        launcher = recording.get();
        files = std::make_unique<IMFileUtil>(std::move(recording));
        downloads = std::make_unique<FileDownloadManager>(*engine, *instances);
    }
    void TearDown() override
    {
        for (const QString &file : std::as_const(madeFiles))
            QFile::remove(file);
        // The controllers hold a plain pointer to the downloads, so they have to go before the
        // downloads do.
        engine->closeScreens();
        downloads.reset();
        ChatTest::TearDown();
    }

    ChatServices services()
    {
        ChatServices s{*timers, *users};
        s.files = files.get();
        s.fileDownloads = downloads.get();
        // Records the message and returns a label without a parent; placing it is up to the
        // caller.
        s.downloadCard = [this](ChatBaseController &, MessageModelPtr message) -> QWidget * {
            cards << message;
            auto *card = new QLabel(message->fileName.value_or(QString()));
            card->setObjectName(QStringLiteral("downloadCard"));
            return card;
        };
        return s;
    }

    // Opens `channel` in the desktop chat; a group ("g77") is loaded with the user's `role`.
    PcChatController &openPc(const QString &channel, const QString &target = kPeer, qint64 role = 2)
    {
        // The group's data must be in place before setupChannel asks for it. The data is that of
        // group 77, whatever the channel is called.
        if (channel.startsWith(QLatin1Char('g'))) {
            QJsonObject group = testkit::FakeApiCatalogue::group(77);
            group.insert(QStringLiteral("current_member_type"), role);
            catalogue->setData(fendal::GroupChatApi::groupInfoPath, group);
        }
        if (!pc) {
            pc = engine->registry().put<ChatPaneController>(std::make_unique<PcChatController>(pages(), services()));
            pc->setListPositions(&list);
        }
        pc->setupChannel(channel, QStringLiteral("Chat"), target, 0);
        if (channel.startsWith(QLatin1Char('g'))) {
            // The role arrives with the group info, so actions that depend on it would start too
            // early without this wait.
            EXPECT_TRUE(testkit::waitUntil([&] { return pc->groupInfo.value().has_value(); }));
        }
        EXPECT_TRUE(testkit::waitUntil([&] { return !pc->isDraftLoading(); }));
        testkit::settle(20);
        return *pc;
    }

    // Sender and token always replace those in the fields. Type and text are filled in only when
    // absent: type 1 and "hello".
    static MessageModelPtr message(const QString &id, const QString &sender, qint64 token, fendal::MessageFields f = {})
    {
        f.userUUID = sender;
        f.pubTimeServer = token;
        if (!f.type)
            f.type = 1;
        if (!f.text)
            f.text = QStringLiteral("hello");
        return MessageModel::create(id, std::move(f));
    }

    // A file in this installation's file folder, recorded as the message's own.
    QString ownFile(const QString &name, const QByteArray &bytes = "content")
    {
        QDir().mkpath(fendal::fileFolderPath());
        const QString path = QDir(fendal::fileFolderPath()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        madeFiles << path;
        // Resolves links and relative parts, which works only once the file exists, hence after
        // writing. The plain path goes into madeFiles for TearDown.
        return QFileInfo(path).canonicalFilePath();
    }

    QStringList toasts() const
    {
        QStringList texts;
        for (TextToast *toast : engine->overlay().findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }
    QString tr(const char *key) const { return engine->translations().tr(QString::fromLatin1(key)); }
    // Presses a button of the open pop-up ("ok" or "cancel").
    void press(const char *button)
    {
        QWidget *found = nullptr;
        // The newest dialog's: an older one may still be fading out.
        ASSERT_TRUE(testkit::waitUntil([&] {
            // Asked again on every poll, since the dialog or its button may not be there yet.
            const QList<OverlayDialog *> shown = engine->overlay().dialogs();
            found = shown.isEmpty() ? nullptr : shown.last()->findChild<QWidget *>(QString::fromLatin1(button));
            return found != nullptr;
        }));
        QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    }

    std::shared_ptr<testkit::FakeChatServer> chatServer;
    RecordingLauncher *launcher = nullptr;
    std::unique_ptr<IMFileUtil> files;
    std::unique_ptr<FileDownloadManager> downloads;
    QList<MessageModelPtr> cards;
    QStringList madeFiles;
    // Becomes null when the controller is destroyed, so openPc then creates a new one instead of
    // using a dead pointer.
    QPointer<PcChatController> pc;
};

} // namespace chattest
