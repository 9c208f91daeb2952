/*
 * Mounts the chat pane with its working input box for tests and replaces what would reach outside
 * it. A test calls `showPane()` first, then works through `in()`, `box()` and `dialog()`, which
 * look up the live objects on each call. Input from outside is prepared in `chosen` and
 * `videoSizes`, and results are read from `storedIn()`, `chatServer` and `toastText()`.
 */
#pragma once

#include "chat_test.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "file/file_utils.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/input/pc_chat_at_list_view.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/input/pc_chat_input_view.h"
#include "features/chat/input/pc_send_file_dialog.h"
#include "im_widgets/network_status_source.h"
#include "testkit/fake_chat_server.h"
#include "util/clock.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace chattest {

inline const QString kDirectChat = QStringLiteral("c-box-direct");

// The desktop pane with the real input box and mention list, in the window's content beside
// where the conversation list would be, on a fake chat server; the clock is manual.
class InputBoxTest : public ChatTest {
protected:
    void SetUp() override
    {
        // The file folder of this test's documents folder, not of an earlier test's.
        fendal::FileUtils::resetForTests();
        ChatTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        chatServer = testkit::FakeChatServer::install(server);
        network.networkStatus().set(NetworkStatus::connected);
        network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
        engine->root()->resize(1199, 857);
        engine->root()->show();
    }
    void TearDown() override
    {
        // The pane was built with references to the engine, the services and `network`, so it goes
        // before the base class takes its part down. Deleting it also removes it from the root
        // widget, which would otherwise delete it later. If no pane was shown, this deletes null,
        // which does nothing.
        delete view.data();
        ChatTest::TearDown();
    }

    PcChatViewParts parts()
    {
        PcChatPanels panels;
        // These factories are handed to the pane, which makes the panels with itself as the chat
        // they belong to.
        panels.input = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new PcChatInputView(chat, parent); };
        panels.atList = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new PcChatAtListHost(chat, parent); };
        return PcChatViewParts{pages(), ChatServices{*timers, *users}, network, panels};
    }

    // The first call builds the pane and replaces the controller's readers. Later calls only
    // switch the channel, so pointers to the input view taken earlier stay usable.
    PcChatView &showPane(const QString &channel = kDirectChat, const QString &target = kPeer)
    {
        if (!view) {
            view = new PcChatView(*engine, parts(), engine->root());
            view->setGeometry(408, 0, 791, 857);
            view->show();
            // The pane was added to the root after the overlay, and a newer child is stacked on
            // top, so the overlay is raised again for dialogs and toasts to lie above it.
            engine->overlay().raise();
            pc = &view->controller();
            in().videoSizeReader = [this](QString path) -> QCoro::Task<QSize> { return readSize(std::move(path)); };
            // Must be saved before the next line replaces it.
            systemChooser = in().fileChooser;
            in().fileChooser = [this]() -> QCoro::Task<QStringList> { return choose(); };
        }
        pc->setupChannel(channel, QStringLiteral("Alice"), target, 0);
        // A test may set the field's text right after this call, so the loading of the draft has
        // to be over by then.
        EXPECT_TRUE(testkit::waitUntil([&] { return !pc->isDraftLoading(); }));
        testkit::settle(20);
        return *view;
    }

    // Dereferences what the registry finds, so it may be called only once `showPane()` has created
    // the controller.
    PcChatInputController &in() { return *PcChatInputController::find(engine->registry()); }
    PcChatInputView *box() const { return view ? view->findChild<PcChatInputView *>() : nullptr; }
    AtTextSpanController &text() { return *in().textController; }
    // Null when the send-file dialog is not open, which the tests use as their check that it is
    // closed.
    PcSendFileDialog *dialog() const
    {
        OverlayDialog *open = engine->overlay().findDialog(PcSendFileDialog::kTag);
        return open ? qobject_cast<PcSendFileDialog *>(open->content()) : nullptr;
    }
    QString toastText() const
    {
        auto *toast = qobject_cast<TextToast *>(engine->overlay().toasts().current());
        return toast ? toast->text() : QString();
    }
    QString tr(const QString &key) const { return engine->translations().tr(key); }

    // A file of `size` bytes that uses no disk (sparse).
    QString sparse(const QString &name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing data, which makes files of 300 MB cheap.
        EXPECT_TRUE(file.resize(size));
        return path;
    }
    QString picture(const QString &name, QSize size = QSize(16, 12))
    {
        const QString path = dir.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    QString textFile(const QString &name, const QByteArray &content = "hello")
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    QList<MessageModelPtr> storedIn(const QString &channel)
    {
        return testkit::await(main().message().fetchChannelMessages(channel, std::nullopt, 50));
    }

    // The fake video reader: sizes by file name; a name without an entry cannot be read.
    QCoro::Task<QSize> readSize(QString path)
    {
        videoReads << path;
        // A name without an entry gives a default QSize, which is -1 x -1 and not valid. The path
        // is recorded either way.
        co_return videoSizes.value(QFileInfo(path).fileName(), QSize());
    }
    QCoro::Task<QStringList> choose()
    {
        // QCoro moves a co_returned lvalue: the member is copied first.
        QStringList copy = chosen;
        co_return copy;
    }

    QTemporaryDir dir;
    NetworkStatusSource network;
    std::shared_ptr<testkit::FakeChatServer> chatServer;
    // The root widget is the parent and owner; this pointer turns null if the pane is deleted.
    QPointer<PcChatView> view;
    QPointer<PcChatController> pc;
    // The controller's own chooser (the system's file dialog), replaced by `choose` in the pane.
    PcChatInputController::FileChooser systemChooser;
    QHash<QString, QSize> videoSizes;
    QStringList videoReads;
    QStringList chosen;
};

} // namespace chattest
