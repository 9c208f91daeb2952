/*
 * Feeds received messages, realtime notifications and conversation changes to a MessageManager and
 * compares what it asks of the desktop and the screens with an expected journal. The fixture sets
 * up the main account's manager on the signed-in shell. Tests then either await a handler
 * directly, which makes the result final on return, or emit on the event bus and wait for the
 * journal to fill. Screens are fakes put into the engine's registry, so a test registers those it
 * wants reached, and an absent one can itself be the case. Child accounts have managers of their
 * own, judged by the child's identity and stores.
 */
#include "shell_fixture.h"

#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "manager/message_manager.h"
#include "manager/user_info_manager.h"
#include "network/api/user_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <functional>

namespace shelltest {
namespace {

using fendal::ConversationModel;
using fendal::MessageModel;
using fendal::MessageModelPtr;
namespace pb = im::message::pb;

// A message that is announced as it stands: type 1, status 1, server time 2000 and a sender other
// than the main account. Tests change single fields of it, so a different outcome is due to that
// change.
MessageModelPtr incoming(const QString &channel = QStringLiteral("c1"), const QString &text = QStringLiteral("hi"))
{
    return MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                fendal::MessageFields{.channel = channel,
                                                      .text = text,
                                                      .type = 1,
                                                      .pubTimeServer = 2000,
                                                      .userID = 42,
                                                      .status = 1,
                                                      .userUUID = QStringLiteral("peer-uuid"),
                                                      .userNickName = QStringLiteral("Alice")});
}

// The default read time of 1000 lies before the 2000 of incoming(), so such a message is unread in
// this conversation. A name of nullopt leaves the row unnamed, which is different from having no
// row.
ConversationModel conversation(const QString &channel, std::optional<QString> name, qint64 readTime = 1000)
{
    ConversationModel row(channel);
    row.name = std::move(name);
    row.readTime = readTime;
    row.isMute = 0;
    return row;
}

class MessageManagerTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        messages = &manager()->setupMainMessageManager();
        // Setting up the manager leads to a first unread report. It is awaited and then wiped from
        // the journal, since a late "mainUnread" would break the tests that compare the whole
        // list.
        ASSERT_TRUE(testkit::waitUntil([&] { return desktop->reportedMainUnread.has_value(); }));
        journal.events.clear();
    }
    void save(const ConversationModel &row) { run(main().stores().conversationDatabase().save(row)); }
    // Not owned: it points into the fixture's manager and is valid while the owner lives.
    MessageManager *messages = nullptr;
};

// One received message against the notification tests: sound and notification, or nothing.
struct DecisionCase {
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char *name;
    // Changes the message before it is handled; an empty function leaves it as incoming() made it.
    std::function<void(MessageModel &)> message;
    // nullopt means that the conversation has no row in the database.
    std::optional<ConversationModel> row;
    bool notified;
};

class DecisionTest : public MessageManagerTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTest, SoundAndNotificationOrNothing)
{
    const DecisionCase &c = GetParam();
    // The row must be stored before the message is handled, because muting and read time are taken
    // from it.
    if (c.row)
        save(*c.row);
    MessageModelPtr message = incoming();
    if (c.message)
        c.message(*message);

    run(messages->handleNewMessage(message));

    // Sound and notification are counted separately, so one without the other fails.
    const qsizetype expected = c.notified ? 1 : 0;
    EXPECT_EQ(journal.count(QStringLiteral("receive")), expected);
    EXPECT_EQ(journal.count(QStringLiteral("notify")), expected);
}

// Read up to 1000, before the message's 2000. mutedRow() and readRow() copy this row and change
// one field each.
const auto unreadRow = conversation(QStringLiteral("c1"), QStringLiteral("Alice chat"));
ConversationModel mutedRow()
{
    ConversationModel row = unreadRow;
    row.isMute = 1;
    return row;
}
ConversationModel readRow(qint64 readTime)
{
    ConversationModel row = unreadRow;
    row.readTime = readTime;
    return row;
}

// The read time is compared inclusively: with the message at 2000, a row read at 2000 or 3000
// silences it and one read at 1000 does not. With no row there is no read time, and the message is
// announced if it has a server time; without one it stays silent. The function at the end names
// each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Table, DecisionTest,
    ::testing::Values(
        DecisionCase{"UnreadMessage", {}, unreadRow, true},
        DecisionCase{"NoConversationRow", {}, std::nullopt, true},
        DecisionCase{"Picture", [](MessageModel &m) { m.type = 2; }, unreadRow, true},
        DecisionCase{"FromTheCatchUp", [](MessageModel &m) { m.isOfflineMessage = true; }, unreadRow, false},
        DecisionCase{"Deleted", [](MessageModel &m) { m.status = 2; }, unreadRow, false},
        DecisionCase{"OwnEchoFromAnotherDevice", [](MessageModel &m) { m.userUUID = kMainUuid; }, unreadRow, false},
        DecisionCase{"Edit", [](MessageModel &m) { m.type = 9; }, unreadRow, false},
        DecisionCase{"System", [](MessageModel &m) { m.type = 10; }, unreadRow, false},
        DecisionCase{"VoiceCall", [](MessageModel &m) { m.type = 12; }, unreadRow, false},
        DecisionCase{"EmojiReply", [](MessageModel &m) { m.type = 16; }, unreadRow, false},
        DecisionCase{"Muted", {}, mutedRow(), false},
        DecisionCase{"ReadElsewhereAtItsTime", {}, readRow(2000), false},
        DecisionCase{"ReadElsewhereLater", {}, readRow(3000), false},
        DecisionCase{"NoServerTimeNoRow", [](MessageModel &m) { m.pubTimeServer.reset(); }, std::nullopt, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessageManagerTest, TitleAndBodyFollowTheGroupAndRowRules)
{
    // The fake desktop's total is this 4 plus the children's count, which is absent and taken as
    // 0, so the first notification must carry a badge of 4.
    desktop->reportedMainUnread = 4;
    save(conversation(QStringLiteral("g100"), QStringLiteral("Team")));
    // A row that exists but has no name: the title falls back to the sender's nickname, as it does
    // for "g200", which has no row at all.
    save(conversation(QStringLiteral("c2"), std::nullopt));

    run(messages->handleNewMessage(incoming(QStringLiteral("g100"), QStringLiteral("hello"))));
    run(messages->handleNewMessage(incoming(QStringLiteral("g200"), QStringLiteral("hello"))));
    run(messages->handleNewMessage(incoming(QStringLiteral("c2"), QStringLiteral("hey"))));

    // An assertion rather than an expectation, because the entries are indexed below.
    ASSERT_EQ(desktop->notifications.size(), 3);
    // A group with its row: the group's name, and the sender before the preview.
    EXPECT_EQ(desktop->notifications[0].title, QStringLiteral("Team"));
    EXPECT_EQ(desktop->notifications[0].body, QStringLiteral("Alice：hello"));
    EXPECT_EQ(desktop->notifications[0].badge, 4);
    // A group without a row: the sender's name and the bare preview.
    EXPECT_EQ(desktop->notifications[1].title, QStringLiteral("Alice"));
    EXPECT_EQ(desktop->notifications[1].body, QStringLiteral("hello"));
    EXPECT_FALSE(desktop->notifications[1].row.has_value());
    // A one-to-one row without a name yet.
    EXPECT_EQ(desktop->notifications[2].title, QStringLiteral("Alice"));
    EXPECT_EQ(desktop->notifications[2].body, QStringLiteral("hey"));
}

TEST_F(MessageManagerTest, NotificationTextsAreCutAndStayPlainText)
{
    // The tags and the entity must come out as they went in, neither stripped nor decoded. The 500
    // and 150 filler characters push body and title over their limits.
    const QString markup = QStringLiteral("<b>bold</b> &amp; ");
    MessageModelPtr message = incoming(QStringLiteral("c1"), markup + QString(500, QLatin1Char('x')));
    message->userNickName = QString(150, QLatin1Char('n'));
    run(messages->handleNewMessage(message));

    ASSERT_EQ(desktop->notifications.size(), 1);
    const Notification &shown = desktop->notifications.first();
    // The limit counts the characters kept; the ellipsis U+2026 comes on top, hence the plus one.
    EXPECT_EQ(shown.body.size(), MessageManager::kBodyMaxChars + 1);
    EXPECT_TRUE(shown.body.startsWith(markup));
    EXPECT_TRUE(shown.body.endsWith(QChar(0x2026)));
    EXPECT_EQ(shown.title.size(), MessageManager::kTitleMaxChars + 1);
    // A cut never splits a surrogate pair.
    const QString emoji = QString(99, QLatin1Char('a')) + QString::fromUtf8("😀");
    EXPECT_EQ(MessageManager::cutText(emoji, 100), QString(99, QLatin1Char('a')) + QChar(0x2026));
}

TEST_F(MessageManagerTest, VoiceCallAndEditMessagesReachTheirControllers)
{
    // The call fake reports no joined room, and the call message is handed to it all the same.
    // "callMessage" in the journal also shows that it was marked as coming from the main account;
    // a child's would read "childCallMessage".
    engine->registry().put<CallController>(std::make_unique<FakeCall>(journal));
    engine->registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(journal, owner->pageContext()));
    MessageModelPtr call = incoming();
    call->type = 12;
    MessageModelPtr edit = incoming();
    edit->type = 9;
    run(messages->handleNewMessage(call));
    run(messages->handleNewMessage(edit));
    EXPECT_EQ(journal.events, (QStringList{"callMessage", "pinList"}));
}

// System messages by sub-type, own ones included.
struct SystemCase {
    qint64 subType;
    QStringList expected;
};

class SystemMessageTest : public MessageManagerTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemMessageTest, ReactsBySubType)
{
    engine->registry().put<ContactListController>(std::make_unique<FakeContacts>(journal));
    MessageModelPtr message = incoming();
    message->type = 10;
    message->subType = GetParam().subType;
    // Sent under the account's own uuid, which would silence an ordinary message; the sub-type
    // must still take effect.
    message->userUUID = kMainUuid;
    // Through the stream, as the library delivers it.
    main().eventBus().emitNewMessage(message);
    // Expected events are waited for, and the settle that follows gives surplus ones time to turn
    // up. With an empty list there is nothing to wait for, so the settle alone has to show the
    // silence.
    if (!GetParam().expected.isEmpty()) {
        ASSERT_TRUE(testkit::waitUntil([&] { return journal.events.size() >= GetParam().expected.size(); }));
    }
    settle(50);
    EXPECT_EQ(journal.events, GetParam().expected);
}

// Sub-type 12 ends in the same three steps as a logout. No call controller is registered here, so
// neither "leaveRoom" nor "hangUp" comes before them.
INSTANTIATE_TEST_SUITE_P(SubTypes, SystemMessageTest,
                         ::testing::Values(SystemCase{1, {"contactsReload"}},
                                           SystemCase{12, {"hideWindow", "loginWindow", "badgesCleared"}},
                                           SystemCase{17, {"wallet"}}, SystemCase{3, {}}, SystemCase{0, {}}));

// Realtime notifications by type.
struct NotifyCase {
    pb::NotifyType type;
    QStringList expected;
};

class NotificationTest : public MessageManagerTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(NotificationTest, ReactsByType)
{
    // Both screens are registered for each type, so a notification that reaches the wrong one
    // shows up in the journal.
    engine->registry().put<ContactListController>(std::make_unique<FakeContacts>(journal));
    engine->registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(journal, owner->pageContext()));
    owner->chats().currentChatChannel.set(QStringLiteral("c9"));
    pb::NotifyMessage notification;
    notification.set_type(GetParam().type);
    // The text names the channel that is open, so every type in the table gets the chance to close
    // it.
    notification.set_text("c9");
    run(messages->handleNotification(notification));
    EXPECT_EQ(journal.events, GetParam().expected);
    // Only a friend's removal closes the open chat with them.
    EXPECT_EQ(owner->chats().currentChatChannel.value().isEmpty(), GetParam().type == pb::NTF_FRIEND_DELETE);
}

// Pinning and unpinning both make the chat pane load its pin list again. For the last two types
// the empty list checks that this handler leaves both screens and the desktop alone.
INSTANTIATE_TEST_SUITE_P(Types, NotificationTest,
                         ::testing::Values(NotifyCase{pb::NTF_FRIEND_APPLY, {"contactsReload"}},
                                           NotifyCase{pb::NTF_FRIEND_DELETE, {"contactsReload"}},
                                           NotifyCase{pb::NTF_PIN_MESSAGE, {"pinList"}},
                                           NotifyCase{pb::NTF_UNPIN_MESSAGE, {"pinList"}},
                                           NotifyCase{pb::NTF_READ, {}}, NotifyCase{pb::NTF_LOGOUT, {}}));

// With no contact list registered there is nothing to reload, so the count is taken from the
// server's reply and handed to the desktop. With the list present, as in the table above,
// "contactsReload" is the whole reaction and no count is reported.
TEST_F(MessageManagerTest, FriendRequestsWithoutTheContactListGoToTheBadge)
{
    catalogue->setData(fendal::UserApi::friendRequestCountPath, QJsonObject{{"count", 3}});
    pb::NotifyMessage notification;
    notification.set_type(pb::NTF_FRIEND_APPLY);
    run(messages->handleNotification(notification));
    EXPECT_EQ(desktop->reportedFriendApplyCount, 3);
}

TEST_F(MessageManagerTest, ChangedUserDataOfAnotherUserIsCachedAndRefreshesTheRoom)
{
    engine->registry().put<ContactListController>(std::make_unique<FakeContacts>(journal));
    // Built with a joined room, which the later "roomUsers" entry depends on.
    engine->registry().put<CallController>(std::make_unique<FakeCall>(journal, true));
    pb::NotifyMessage notification;
    notification.set_type(pb::NTF_UPDATE_INFO);
    notification.set_text("555");

    // No such user: nothing changes, not even the room's user list.
    catalogue->setData(fendal::UserApi::accountFindPath, QJsonObject{});
    run(messages->handleNotification(notification));
    EXPECT_TRUE(journal.events.isEmpty());

    QJsonObject bob = testkit::FakeApiCatalogue::user(555, QStringLiteral("Bob"));
    catalogue->setData(fendal::UserApi::accountFindPath, QJsonObject{{"friend", bob}});
    run(messages->handleNotification(notification));
    EXPECT_EQ(journal.events, (QStringList{"contactsReload", "roomUsers"}));
    // The cache is keyed by uuid, not by the numeric id that the notification carried.
    const QString uuid = QStringLiteral("uuid-555");
    ASSERT_TRUE(owner->userInfo().users.contains(uuid));
    EXPECT_EQ(owner->userInfo().users.value(uuid).nickName, QStringLiteral("Bob"));

    // A text that is no user id fails this handler only.
    notification.set_text("not-a-number");
    EXPECT_THROW(run(messages->handleNotification(notification)), fendal::Exception);
}

TEST_F(MessageManagerTest, OwnChangedDataReachesTheShownAccountsViews)
{
    engine->registry().put<MainWindowController>(std::make_unique<FakeMainWindow>(journal));
    engine->registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(journal, owner->pageContext()));
    // The default reply is extended with the two fields that the views show, while id and uuid are
    // set to the main account's, so the reply describes the same user as the notification.
    QJsonObject login = testkit::FakeApiCatalogue::defaultData(fendal::UserApi::userInfoPath).toObject();
    login.insert(QStringLiteral("avatar"), QStringLiteral("https://a/me.png"));
    login.insert(QStringLiteral("voice_call_on"), 1);
    login.insert(QStringLiteral("userId"), kMainUserId);
    login.insert(QStringLiteral("userUUid"), kMainUuid);
    catalogue->setData(fendal::UserApi::userInfoPath, login);
    // Counts changes of the user cache. The later check for 1 fails on a missing update as well as
    // on a repeated one.
    int redraws = 0;
    owner->userInfo().users.subscribe(engine, [&](const auto &) { ++redraws; });

    pb::NotifyMessage notification;
    notification.set_type(pb::NTF_UPDATE_INFO);
    notification.set_text(std::to_string(kMainUserId));
    run(messages->handleNotification(notification));
    EXPECT_EQ(journal.events, (QStringList{"avatar https://a/me.png", "voicePermission 1"}));
    EXPECT_EQ(redraws, 1);
}

TEST_F(MessageManagerTest, TheUnreadBadgeFollowsConversationChangesOfTheMainInstanceOnly)
{
    ConversationModel a = conversation(QStringLiteral("a"), QStringLiteral("A"));
    a.unreadCount = 2;
    ConversationModel b = conversation(QStringLiteral("b"), QStringLiteral("B"));
    b.unreadCount = 3;
    save(a);
    save(b);
    // The event names "a" alone, yet the expected 5 is 2 + 3: the whole total is computed again,
    // not just the changed row.
    main().eventBus().emitConversationUpdate(QStringLiteral("a"));
    ASSERT_TRUE(testkit::waitUntil([&] { return desktop->reportedMainUnread == 5; }));


    // A child's conversation changes never touch the main account's count.
    fendal::ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-77");
    child.token = QStringLiteral("child-token");
    run(manager()->createChildFendal({child}));
    ASSERT_NE(manager()->childMessageManager(77), nullptr);
    // Creating the child may have recorded events, so the journal starts afresh before the one
    // that matters.
    journal.events.clear();
    manager()->childInstance(77)->eventBus().emitConversationUpdate(QStringLiteral("x"));
    // Nothing is expected, so there is no condition to wait for; the pause gives a wrong report
    // time to arrive.
    settle(100);
    EXPECT_EQ(journal.count(QStringLiteral("mainUnread")), 0);
    EXPECT_EQ(desktop->reportedMainUnread, 5);
}

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

TEST_F(MessageManagerTest, AChildsMessagesAreJudgedAndTitledWithTheChildsOwnData)
{
    // The child's login asks for its profile. This reply keeps the identity "child-77", which the
    // check of uuid() below confirms before the test relies on it.
    catalogue->setData(fendal::UserApi::userInfoPath,
                       QJsonObject{{"userId", 77}, {"userUUid", "child-77"}, {"token", "child-token"}});
    fendal::ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-77");
    child.token = QStringLiteral("child-token");
    run(manager()->createChildFendal({child}));
    fendal::Fendal *instance = manager()->childInstance(77);
    MessageManager *childMessages = manager()->childMessageManager(77);
    ASSERT_TRUE(instance && childMessages);
    ASSERT_EQ(instance->uuid(), QStringLiteral("child-77"));
    // Saved in the child's database; the title "Child chat" at the end can come from there alone,
    // since the main account's store gets no "c5".
    run(instance->stores().conversationDatabase().save(conversation(QStringLiteral("c5"), QStringLiteral("Child chat"))));
    journal.events.clear();

    // The child's own echo is silent; the main account writing to the child is not its own.
    MessageModelPtr echo = incoming(QStringLiteral("c5"));
    echo->userUUID = QStringLiteral("child-77");
    run(childMessages->handleNewMessage(echo));
    EXPECT_TRUE(journal.events.isEmpty());

    // The main uuid counts as own for the main manager but as another sender for the child's, so
    // this message has to be announced.
    MessageModelPtr fromMain = incoming(QStringLiteral("c5"));
    fromMain->userUUID = kMainUuid;
    run(childMessages->handleNewMessage(fromMain));
    ASSERT_EQ(desktop->notifications.size(), 1);
    EXPECT_EQ(desktop->notifications[0].title, QStringLiteral("Child chat"));
}

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

TEST_F(MessageManagerTest, AConfirmedSendPlaysTheSendSoundUntilDisposed)
{
    main().eventBus().emitMessageSend(incoming());
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("send")) == 1; }));
    // After this, the same event that just played a sound, and a new message too, must leave the
    // journal at its single "send".
    messages->dispose();
    main().eventBus().emitMessageSend(incoming());
    main().eventBus().emitNewMessage(incoming());
    settle(50);
    EXPECT_EQ(journal.events, QStringList{QStringLiteral("send")});
}

} // namespace
} // namespace shelltest
