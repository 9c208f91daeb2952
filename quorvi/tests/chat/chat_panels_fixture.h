#pragma once

#include "../main_window/main_window_fixture.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "conversation/conversation_service.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "message/message_service.h"
#include "testkit/chat_fixture.h"

#include <QTest>

namespace chatpanelstest {

using namespace mainwindowtest;
using namespace quorvi;

// The main window on the stand-in world with the account's chats stored as a signed-in client
// holds them; opens chats in the chat tab with the panels the route table gives the pane.
class ChatPanelsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        api.setKeepRequests(true);
        testkit::await(testkit::ChatFixture(*world).storeInto(main()));
        store(main(), worldRows(World::mainUserId));
    }

    QString tr(const QString &key) const { return texts().tr(key); }
    QStringList toasts() const
    {
        QStringList shown;
        for (TextToast *toast : owner->window()->findChildren<TextToast *>())
            shown << toast->text();
        return shown;
    }
    OverlayHost &overlay() const { return owner->engine().overlay(); }
    PcChatController *chat() const { return PcChatController::find(registry()); }
    PcChatView *pane() const { return owner->window()->findChild<PcChatView *>(); }

    // Opens the chat in the chat tab and waits until the chat has read it.
    void openChat(const QString &channel, const QString &name, const QString &target)
    {
        if (!page)
            page = openMain();
        chats().gotoChatRoom(channel, name, target);
        EXPECT_TRUE(testkit::waitUntil([&] { return chat() && chat()->channel == channel && !chat()->isDraftLoading(); }));
        advance(50);
    }
    // A friend's one-to-one chat.
    void openFriend(qint64 id) { openChat(World::directChannel(World::mainUserId, id), world->nickOf(id), world->uuidOf(id)); }

    // Bodies of the requests to `path` since the last clear.
    QList<QJsonObject> sent(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const testkit::ApiRequest &request : api.requests(path))
            bodies << request.jsonObject();
        return bodies;
    }

    PcMainPage *page = nullptr;
};

} // namespace chatpanelstest
