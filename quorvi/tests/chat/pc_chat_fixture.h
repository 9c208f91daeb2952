/*
 * Builds the desktop chat pane for tests, with plain widgets standing in for the input and the
 * side panels but the real pinned bar, and with both network states set to connected. showPane
 * creates the view on its first call and opens the channel through the view's controller; later
 * calls reuse both, so a test can switch chats in one pane. The loads counter ties the two
 * together: it grows with the changes of the message list, and showPane waits on it before it
 * returns.
 */
#pragma once

#include "chat_test.h"

#include "features/chat/banners/chat_pin_message_item.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "im_widgets/network_status_source.h"

#include <QDate>

namespace chattest {

// The desktop chat with its pane, on the offscreen platform.
class PcChatTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        network.networkStatus().set(NetworkStatus::connected);
        network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
    }
    void TearDown() override
    {
        // The view is built on the engine, so it has to go before the base class tears down.
        view.reset();
        ChatTest::TearDown();
    }

    PcChatViewParts parts()
    {
        PcChatPanels panels;
        panels.input = [](PcChatController &, QWidget *parent) {
            auto *input = new QWidget(parent);
            input->setObjectName(QStringLiteral("input"));
            input->setFixedHeight(80);
            return input;
        };
        panels.userPanel = [](PcChatController &, QWidget *parent) {
            auto *panel = new QWidget(parent);
            panel->setObjectName(QStringLiteral("userPanel"));
            return panel;
        };
        panels.groupPanel = [](PcChatController &, QWidget *parent) {
            auto *panel = new QWidget(parent);
            panel->setObjectName(QStringLiteral("groupPanel"));
            return panel;
        };
        panels.pinnedBar = [](PcChatController &chat, QWidget *parent) -> QWidget * { return new ChatPinMessageItem(chat, parent); };
        return PcChatViewParts{pages(), ChatServices{*timers, *users}, network, panels};
    }

    // The pane at its size in the main window, for `channel` (its controller made by the pane).
    PcChatView &showPane(const QString &channel, const QString &target = kPeer, const QString &name = QStringLiteral("Alice"))
    {
        if (!view) {
            view = std::make_unique<PcChatView>(*engine, parts());
            view->resize(791, 857);
            view->show();
        }
        pc = &view->controller();
        const int before = loads;
        // Connected once for the fixture's life: a second connection would count a change twice
        // and end the wait below too early.
        if (!counting) {
            counting = true;
            QObject::connect(&pc->messageList, &fendal::ObservableBase::changed, pc, [this] { ++loads; });
        }
        pc->setupChannel(channel, name, target, 0);
        // Waits for two list changes after setupChannel, for example from 0 to 2. A channel
        // starting with "chsn" passes at once, so a test that uses one sets its own rows.
        EXPECT_TRUE(testkit::waitUntil([&] { return loads > before + 1 || pc->channel.startsWith(QLatin1String("chsn")); }));
        testkit::settle(20);
        return *view;
    }

    // Declared before the view, so that it is destroyed after it.
    NetworkStatusSource network;
    std::unique_ptr<PcChatView> view;
    QPointer<PcChatController> pc;
    bool counting = false;
    int loads = 0;
};

} // namespace chattest
