#pragma once

#include "../chat/chat_test.h"

#include "overlay/common_dialog.h"
#include "overlay/my_pop_up.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "engine/screen_controllers.h"
#include "features/history/controller/pc_history_record_controller.h"
#include "features/history/window/pc_history_record_view.h"
#include "file/file_utils.h"
#include "util/safe_path.h"
#include "im_widgets/buttons.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace historytest {

using namespace chattest;
using fendal::MessageType;

// The chat pane as the history reaches it: the shared chat controller, recording its jumps and
// the folders it was asked to save into.
class HistoryChat : public TestChat {
public:
    using TestChat::TestChat;
    void jumpToMessageByTime(qint64 timeToken) override
    {
        jumps << timeToken;
        TestChat::jumpToMessageByTime(timeToken);
    }
    QCoro::Task<> handleFileSave(fendal::MessageModelPtr message, std::optional<QString> folder) override
    {
        saves << std::pair(message, folder.value_or(QString()));
        co_return;
    }
    void openFile(fendal::MessageModelPtr message) override { opened << message; }
    QList<qint64> jumps;
    QList<std::pair<fendal::MessageModelPtr, QString>> saves;
    QList<fendal::MessageModelPtr> opened;
};

// The main window's preview, recording what it was asked to show.
class RecordingPreview : public MediaPreviewController {
public:
    void showPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> messages) override
    {
        shown << std::pair(message, messages.size());
    }
    QList<std::pair<fendal::MessageModelPtr, qsizetype>> shown;
};

// A signed-in instance whose store holds a made-up history, the chat registered as the shell
// does, and the history's controller (or its window) over it.
class HistoryTest : public ChatTest {
protected:
    static inline const QString kDirect = QStringLiteral("ch_1001_3010");
    static inline const QString kGroup = QStringLiteral("g42");

    void SetUp() override
    {
        ChatTest::SetUp();
        engine->root()->resize(1400, 900);
        chat = engine->registry().put<ChatPaneController>(
            std::make_unique<HistoryChat>(pages(), ChatServices{*timers, *users}, input));
        chat->channel = kDirect;
        preview = engine->registry().put<MediaPreviewController>(std::make_unique<RecordingPreview>());
    }
    void TearDown() override
    {
        view.reset();
        if (engine)
            engine->registry().remove<PcHistoryRecordController>();
        ChatTest::TearDown();
    }

    HistoryChat &pane() { return *static_cast<HistoryChat *>(chat.data()); }

    // Registers the history's controller for `channel` and waits for its load.
    PcHistoryRecordController &openHistory(const QString &channel = kDirect)
    {
        HistoryRecordServices services;
        services.pickerDelayMs = 0;
        services.pickFolder = [this](QString start) -> QCoro::Task<std::optional<QString>> {
            pickerStarts << start;
            co_return picked;
        };
        history = engine->registry().put<PcHistoryRecordController>(
            std::make_unique<PcHistoryRecordController>(pages(), channel, services));
        waitLoaded();
        return *history;
    }
    // The window over `channel` (its controller registered by it), at a size where the media
    // box is 958 wide.
    PcHistoryRecordView &openWindow(const QString &channel = kDirect, QStringList avatars = {},
                                    QString name = QStringLiteral("Alice"))
    {
        HistoryRecordServices services;
        services.pickerDelayMs = 0;
        view = std::make_unique<PcHistoryRecordView>(*engine, HistoryRecordParts{pages(), services, {}}, channel,
                                                     std::move(avatars), std::move(name), channel.startsWith('g'));
        view->resize(1100, 760);
        view->show();
        history = &view->controller();
        waitLoaded();
        return *view;
    }
    void waitLoaded()
    {
        ASSERT_TRUE(testkit::waitUntil([&] { return history->loadsDone() > 0; })) << "the history never loaded";
        testkit::settle(10);
    }

    // A message of `type` from `sender` on `day` at `time`.
    fendal::MessageModelPtr add(testkit::ChatHistory &h, qint64 type, QDate day, QTime time = QTime(9, 0),
                                const QString &text = QStringLiteral("hello"), const QString &sender = kMe)
    {
        return h.add({.type = type, .sender = sender, .day = day, .time = time, .text = text});
    }
    // A file of the installation's file folder.
    static QString localFile(const QString &name)
    {
        const QString dir = fendal::fileFolderPath();
        QDir().mkpath(dir);
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("data");
        return path;
    }

    QStringList toasts() const
    {
        QStringList texts;
        for (TextToast *toast : engine->overlay().findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }
    // Runs a menu action and waits until it is done.
    void runMenu(MenuAction action, const fendal::MessageModelPtr &message)
    {
        QSignalSpy done(history.data(), &PcHistoryRecordController::menuActionDone);
        history->clickMenu(action, message);
        ASSERT_TRUE(testkit::waitUntil([&] { return !done.isEmpty(); })) << "the action never ended";
    }
    QString tr(const char *key) const { return engine->translations().tr(QString::fromLatin1(key)); }

    QPointer<RecordingPreview> preview;
    QPointer<PcHistoryRecordController> history;
    std::unique_ptr<PcHistoryRecordView> view;
    QStringList pickerStarts;
    std::optional<QString> picked;
};

} // namespace historytest
