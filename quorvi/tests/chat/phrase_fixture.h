/*
 * Sets up the desktop pane with the real input box and phrase panel, so that tests can follow a
 * phrase from the served list to the message the chat server stores. SetUp installs the fake
 * server and the phrase list before a pane exists; showPane then creates the view once, opens a
 * channel and waits until the draft and the phrases are loaded. The accessors look up controllers
 * in the engine's registry and widgets in the view, and the text helpers read what was sent or is
 * shown in the overlay.
 */
#pragma once

#include "chat_test.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "features/chat/input/pc_chat_input_view.h"
#include "features/chat/phrases/chat_useful_expressions_controller.h"
#include "features/chat/phrases/pc_chat_useful_expressions_add_widget.h"
#include "features/chat/phrases/pc_chat_useful_expressions_edit_list_widget.h"
#include "features/chat/phrases/pc_chat_useful_expressions_view.h"
#include "features/chat/phrases/useful_expressions_add_controller.h"
#include "features/chat/phrases/useful_expressions_list_controller.h"
#include "file/file_utils.h"
#include "im_widgets/network_status_source.h"
#include "testkit/fake_chat_server.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>

namespace chattest {

inline const QString kPhraseChat = QStringLiteral("c-phrase-direct");
inline const QString kPhraseList = QStringLiteral("core/config/often/message/list");
inline const QString kPhraseAdd = QStringLiteral("core/config/often/message/add");
inline const QString kPhraseUpdate = QStringLiteral("core/config/often/message/update");

// Without `keys` the shortcut is an empty string; the field itself is still there.
inline QJsonObject phrase(qint64 id, const QString &text, double sortTime, const QString &keys = {})
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("often_messsage"), text},
                       {QStringLiteral("sort_time"), sortTime},
                       {QStringLiteral("msg_keyboard"), keys}};
}

// A stored as "Cmd+1", B as "Cmd+Shift+1", C without a shortcut, in the server's order.
inline QJsonArray shortcutPhrases()
{
    // The sort times 30, 20 and 10 fall in the order of the list.
    return {phrase(1, QStringLiteral("Phrase A"), 30, QStringLiteral("Cmd+1")),
            phrase(2, QStringLiteral("Phrase B"), 20, QStringLiteral("Cmd+Shift+1")),
            phrase(3, QStringLiteral("Phrase C"), 10)};
}

// The desktop pane with the real input box and the phrase panel, on a fake chat server.
class PhraseTest : public ChatTest {
protected:
    void SetUp() override
    {
        fendal::FileUtils::resetForTests();
        ChatTest::SetUp();
        chatServer = testkit::FakeChatServer::install(server);
        network.networkStatus().set(NetworkStatus::connected);
        network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
        // Served before the pane is made, so its first request finds the three phrases. A test
        // that serves another list passes the matching count to showPane.
        serve(shortcutPhrases());
        engine->root()->resize(1199, 857);
        engine->root()->show();
    }
    void TearDown() override
    {
        // The view is a child of the engine's root, so it is deleted here while the engine still
        // stands. If no pane was made the pointer is null, and delete does nothing.
        delete view.data();
        ChatTest::TearDown();
    }

    void serve(const QJsonArray &phrases) { catalogue->setData(kPhraseList, QJsonObject{{QStringLiteral("list"), phrases}}); }

    PcChatViewParts parts()
    {
        PcChatPanels panels;
        panels.input = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new PcChatInputView(chat, parent); };
        panels.phrasePanel = [](PcChatController &chat, QWidget *parent) -> QWidget * {
            return new PcChatUsefulExpressionsView(chat, parent);
        };
        return PcChatViewParts{pages(), ChatServices{*timers, *users}, network, panels};
    }

    // The pane with `channel` open and the phrases loaded.
    PcChatView &showPane(int phraseCount = 3, const QString &channel = kPhraseChat)
    {
        if (!view) {
            view = new PcChatView(*engine, parts(), engine->root());
            // Fills the right part of the root: 408 and 791 add up to its width of 1199.
            view->setGeometry(408, 0, 791, 857);
            view->show();
            // A new child is stacked above its siblings, so the overlay is lifted again or the
            // pane would cover its toasts.
            engine->overlay().raise();
            pc = &view->controller();
        }
        pc->setupChannel(channel, QStringLiteral("Alice"), kPeer, 0);
        // The count must match what was served: with another number the wait runs out and the test
        // is marked as failed, though it goes on.
        EXPECT_TRUE(testkit::waitUntil([&] { return !pc->isDraftLoading() && phrases().phrases.size() == phraseCount; }));
        testkit::settle(20);
        return *view;
    }

    // Dereferences the lookup, so the pane has to exist already; input() has the same condition.
    ChatUsefulExpressionsController &phrases() { return *ChatUsefulExpressionsController::ofChat(engine->registry()); }
    // Null before the first showPane, as is box().
    PcChatUsefulExpressionsView *panel() const { return view ? view->findChild<PcChatUsefulExpressionsView *>() : nullptr; }
    PcChatInputView *box() const { return view ? view->findChild<PcChatInputView *>() : nullptr; }
    PcChatInputController &input() { return *PcChatInputController::find(engine->registry()); }
    UsefulExpressionsListController *listController() { return engine->registry().find<UsefulExpressionsListController>(); }
    UsefulExpressionsAddController *addController() { return engine->registry().find<UsefulExpressionsAddController>(); }
    QString tr(const QString &key) const { return engine->translations().tr(key); }

    // The texts the chat server received, in order.
    QStringList sent() const
    {
        QStringList texts;
        for (const QJsonObject &message : chatServer->stored())
            texts << message.value(QStringLiteral("txt")).toString();
        return texts;
    }
    // Waits for `count` sent messages, then a little more to see that no other follows.
    QStringList sentAfter(int count)
    {
        // Waits for at least `count`, so a message too many does not end in a timeout but appears
        // in the returned list, where the caller's comparison catches it.
        EXPECT_TRUE(testkit::waitUntil([&] { return chatServer->stored().size() >= count; }));
        testkit::settle(50);
        return sent();
    }
    QStringList snackTexts() const
    {
        QStringList texts;
        // Takes the visible labels from the whole overlay, so the text of anything else open there
        // is in the list too.
        for (QLabel *label : engine->overlay().findChildren<QLabel *>())
            if (label->isVisible())
                texts << label->text();
        return texts;
    }
    QString toastText() const
    {
        // The cast gives null when no toast is up or when it is of another kind; both come back as
        // an empty string.
        auto *toast = qobject_cast<TextToast *>(engine->overlay().toasts().current());
        return toast ? toast->text() : QString();
    }
    // Runs the deferred rebuilds of the views.
    static void turn() { testkit::settle(5); }

    NetworkStatusSource network;
    std::shared_ptr<testkit::FakeChatServer> chatServer;
    // A QPointer turns null when the view is destroyed, whoever deletes it, so TearDown cannot
    // delete it twice.
    QPointer<PcChatView> view;
    QPointer<PcChatController> pc;
};

} // namespace chattest
