/*
 * Follows one chat from catch-up to edit: messages published on the fake realtime channels reach
 * the client, and the test reads them back from the client's message database. The fixture sets up
 * the channel group, channel state, history and chat server before the client starts, because a
 * client with a stored login begins its catch-up straight away. Sends and edits go through the
 * fake chat server and return over realtime, so the test counts rows to catch a message that is
 * lost or stored twice.
 */
#include "runtime_fixture.h"

#include "event/im_event_bus.h"
#include "message/message_management.h"
#include "message/message_service.h"
#include "model/proto_json.h"
#include "network/api/conversation_api.h"
#include "testkit/fake_chat_server.h"
#include "testkit/fake_message_history.h"

#include <QJsonArray>

using namespace runtime_test;
using testkit::ApiReply;

namespace {

const QString kChat = QStringLiteral("c500");
const QString kOther = QStringLiteral("uuid-2002");

// Builds the message as protobuf and converts it to the JSON form that is published. The sender is
// fixed to user 2002, so the client takes it as someone else's message.
QJsonObject chatMessage(const QString &text, qint64 sentAt)
{
    im::message::pb::ChannelMessage m;
    m.set_text(text.toStdString());
    auto *meta = m.mutable_meta_data();
    meta->set_version(1);
    meta->set_type(im::message::pb::MSG_TEXT);
    meta->set_user_id(2002);
    meta->set_user_uuid(kOther.toStdString());
    meta->set_pubtime_local(sentAt);
    return toCustomJsonMap(m);
}

class SendEndToEndTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        realtime.addChannelsToGroup(QStringLiteral("gc") + kUuid, {kChannel, kChat});
        api.on(ConversationApi::channelStatePath,
               ApiReply::ok(QJsonObject{{"states", QJsonArray{QJsonObject{{"channel", kChat}, {"last_read", 0}, {"ch_read", 0}}}},
                                        {"time", 1}}));
        testkit::FakeMessageHistory::serveFromRealtime(api, realtime);
        chat = testkit::FakeChatServer::install(api, &realtime);
    }
    QList<MessageModelPtr> stored() { return testkit::await(instance->stores().messageDatabase().queryByChannel(kChat)); }
    // Queries the database again on each call, so a wait loop sees the newest row. Returns null
    // when no row has the id.
    MessageModelPtr storedById(const QString &id)
    {
        for (const auto &m : stored())
            if (m->id == id)
                return m;
        return nullptr;
    }

    std::shared_ptr<testkit::FakeChatServer> chat;
};

TEST_F(SendEndToEndTest, CatchUpLiveMessageSendEchoAndEdit)
{
    // Something arrived while the account was away: the catch-up brings it.
    realtime.publishAs(kOther, kChat, chatMessage(QStringLiteral("while you were away"), 1));
    storeLogin();
    Fendal &f = start();
    ASSERT_TRUE(testkit::waitUntil([&] { return stored().size() == 1; }));

    // A live message from another client.
    ASSERT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() == 1; }));
    // Published only once a long poll is waiting, so it arrives live and not with the catch-up.
    realtime.publishAs(kOther, kChat, chatMessage(QStringLiteral("live"), 2));
    ASSERT_TRUE(testkit::waitUntil([&] { return stored().size() == 2; }));

    // Our own text: stored at once as sending, then replaced by the server's copy.
    int sentEvents = 0;
    QObject::connect(&f.eventBus(), &ImEventBus::messageSent, &f, [&](MessageModelPtr) { ++sentEvents; });
    const MessageModelPtr local = testkit::await(f.message().sendTextMessage(kChat, QStringLiteral("hello")));
    ASSERT_NE(local, nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto m = storedById(local->id);
        return m && m->sendStatus == qint64(MessageSendStatus::sendSuccess) && m->pubTimeServer;
    }));
    EXPECT_EQ(sentEvents, 1);
    // The server's publication reaches our own subscription too; it is not stored a second time.
    ASSERT_TRUE(testkit::waitUntil([&] { return realtime.messages().size() >= 3 && realtime.waitingLongPolls() == 1; }));
    // Lets pending events run, so that a second copy would show in the count of 3: two messages
    // from the other user and one of ours.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(chat->stored().size(), 1);

    // The edit goes to the server, comes back as an edit message and is applied to the row.
    const MessageModelPtr mine = storedById(local->id);
    testkit::await(f.message().editTextMessage(mine, QStringLiteral("hello, edited"), std::nullopt));
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto m = storedById(local->id);
        return m && m->text == QStringLiteral("hello, edited");
    }));
    const auto edited = storedById(local->id);
    EXPECT_EQ(edited->isEdit, 1);
    EXPECT_EQ(edited->sendStatus, qint64(MessageSendStatus::sendSuccess));
    // Still 3 rows, because the edit changes the existing row under its id.
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(chat->edits(), 1);
}

} // namespace
