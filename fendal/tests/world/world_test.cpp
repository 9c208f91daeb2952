// The stand-in world served to signed-in instances of the library through the real endpoints and
// the fake realtime service, on a manual clock.
#include "world_fixture.h"

#include "club/club_service.h"
#include "database/group_database.h"
#include "group_chat/group_chat_service.h"
#include "message/message_service.h"
#include "network/api/message_api.h"
#include "model/pin_message_model.h"
#include "model/proto_json.h"
#include "testkit/chat_fixture.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/signed_in.h"
#include "testkit/world/world_state.h"
#include "database/common_database.h"
#include "util/detached.h"
#include "voice_call/voice_call_service.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <sys/file.h>

using namespace worldtest;

namespace {

QSet<QString> channelsOf(const QList<ConversationModel> &rows)
{
    // Order and repeats are lost: the set tells which channels have a row, not how many rows each
    // has.
    QSet<QString> set;
    for (const ConversationModel &row : rows)
        set.insert(row.channel);
    return set;
}

std::optional<ConversationModel> rowOf(const QList<ConversationModel> &rows, const QString &channel)
{
    // Gives the first match, or nullopt when the channel has no row. A caller that uses -> on the
    // result at once needs the row to be there.
    for (const ConversationModel &row : rows) {
        if (row.channel == channel)
            return row;
    }
    return std::nullopt;
}

bool storedKind(const QJsonObject &m)
{
    // Only an explicit null in "s" marks a message as not stored. A missing key reads as
    // undefined, for which isNull() is false, so such a message counts as stored.
    return !m.value(QLatin1String("s")).isNull();
}

} // namespace

TEST_F(WorldTest, TheFirstSyncStoresTheSeededConversationsFriendsAndGroups)
{
    serve();
    Fendal &f = signInByQrCode();
    ASSERT_EQ(f.userId(), World::mainUserId);
    catchUp(f);

    // Every conversation of the account, each with its last message and name.
    QSet<QString> expected;
    // What the client should hold is worked out from the world itself, so seeding another
    // conversation needs no change here. The account's own channel is listed by the server but
    // makes no conversation row, so it is taken out.
    for (const QJsonValue &state : world->channelStates(World::mainUserId, 0))
        expected.insert(state.toObject().value(QLatin1String("channel")).toString());
    expected.remove(world->selfChannel(World::mainUserId));
    const QList<ConversationModel> rows = testkit::await(f.stores().conversationDatabase().queryAll());
    // The number is only a lower bound; the comparison of the two sets below is the exact check.
    EXPECT_GE(rows.size(), 38);
    EXPECT_EQ(channelsOf(rows), expected);
    // Unread counts as the server reports them, within the first sync's 15 messages a channel.
    EXPECT_EQ(rowOf(rows, World::directChannel(World::mainUserId, 3003))->unreadCount, 5);
    EXPECT_EQ(rowOf(rows, World::groupChannel(World::hikersGroupId))->unreadCount, 4);
    // This chat reaches the limit of 15, while the counts of 5, 4 and 0 around it lie below the
    // limit and come through unchanged.
    EXPECT_EQ(rowOf(rows, World::groupChannel(World::communityGroupId))->unreadCount, 15);
    EXPECT_EQ(rowOf(rows, World::directChannel(World::mainUserId, 3002))->unreadCount, 0);
    std::optional<ConversationModel> product;
    ASSERT_TRUE(testkit::waitUntil([&] {
        // The row is read again on each try, because the end of the catch-up does not promise that
        // the name is already there. The last row read is kept outside the lambda for the failure
        // text.
        product = testkit::await(f.stores().conversationDatabase().query(World::groupChannel(World::productGroupId)));
        return product && product->name == QStringLiteral("Product Team");
    })) << (product ? product->name.value_or(QStringLiteral("(none)")).toStdString() : std::string("no row"));
    // The pinned chats: the login fetched them.
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto hikers = testkit::await(f.stores().conversationDatabase().query(World::groupChannel(World::hikersGroupId)));
        return hikers && hikers->isTop == 1;
    }));

    // Friends and groups.
    f.user().updateUserListFromRemote();
    // The refresh is started and not awaited, so the test polls the stored count until the whole
    // friend list has arrived.
    ASSERT_TRUE(testkit::waitUntil([&] { return testkit::await(f.user().fetchFriendCount()) == 30; }));
    const auto remarked = testkit::await(f.stores().userDatabase().queryUser(3002));
    ASSERT_TRUE(remarked);
    EXPECT_EQ(remarked->remark, QStringLiteral("王总"));
    const QList<GroupModel> groups = testkit::await(f.groupChat().fetchGroupList(true));
    QSet<qint64> groupIds;
    for (const GroupModel &g : groups)
        groupIds.insert(g.id.value_or(0));
    // The comparison is exact, so a group the account should not see, such as the disbanded one,
    // would fail it as surely as a missing one.
    EXPECT_EQ(groupIds, (QSet<qint64>{World::hikersGroupId, World::productGroupId, World::communityGroupId, World::unnamedGroupId,
                                      World::bookGroupId, World::oddGroupId}));

    // The chat with every kind of message, paged back to its start: each kept message stored once.
    const QString everyKind = World::groupChannel(World::productGroupId);
    const QList<QJsonObject> served = world->messages(everyKind);
    // Paging starts below the oldest message the sync stored. A message without a server time
    // falls back to the current minimum and so leaves it unchanged.
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (const MessageModelPtr &m : testkit::await(f.stores().messageDatabase().queryByChannel(everyKind)))
        oldest = std::min(oldest, m->pubTimeServer.value_or(oldest));
    // Ten pages are a ceiling that keeps the test from looping forever; normally an empty page
    // ends the loop.
    for (int page = 0; page < 10; ++page) {
        const QList<MessageModelPtr> older = testkit::await(f.message().fetchChannelMessagesByTime(everyKind, oldest, {}));
        if (older.isEmpty())
            break;
        // A page runs from newer to older, so its last message bounds the next request.
        oldest = older.last()->pubTimeServer.value_or(0);
    }
    // The history holds every kind; the client keeps each message once. Pages are stored in bulk,
    // and a bulk save keeps no reply (it has no replied-to message attached) and no club transfer
    // (those are merged by their transaction, live only): the store's own rules.
    QList<qint64> tokens;
    QSet<qint64> kinds;
    for (const QJsonObject &m : served) {
        if (!storedKind(m))
            continue;
        // The kind is noted before types 7 and 15 are left out: both must occur in the served
        // history, yet neither is looked for in the store.
        kinds.insert(m.value(QLatin1String("t")).toInteger());
        if (m.value(QLatin1String("t")).toInteger() != 7 && m.value(QLatin1String("t")).toInteger() != 15)
            tokens << m.value(QLatin1String("_p")).toInteger();
    }
    const QList<MessageModelPtr> stored = testkit::await(f.stores().messageDatabase().selectMessageWithTimeToken(everyKind, tokens));
    // Counts the stored rows for each server time. As many keys as tokens means that nothing is
    // missing, and a count of 1 for each means that nothing was stored twice by overlapping pages.
    QMap<qint64, int> times;
    for (const MessageModelPtr &m : stored)
        ++times[m->pubTimeServer.value_or(0)];
    EXPECT_EQ(times.size(), tokens.size());
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key();
    // Every kind of message but an edit (which changes its target and is not kept).
    for (qint64 type = 1; type <= 19; ++type) {
        if (type != 9) {
            EXPECT_TRUE(kinds.contains(type)) << type;
        }
    }
}

TEST_F(WorldTest, TheBigGroupsMembersComeInPagesAndTheThirdEnds)
{
    serve();
    Fendal &f = signIn();
    QList<qint64> sizes;
    QSet<qint64> members;
    // With 250 members and a page size of 100 the pages hold 100, 100 and 50. The short third page
    // marks the end, and 250 different ids in the set show that no member was repeated or skipped
    // between pages.
    for (qint64 offset : {0, 100, 200}) {
        const GroupMembersModel page = testkit::await(f.groupChat().fetchGroupMemberList(World::communityGroupId, {}, 100, offset));
        EXPECT_EQ(page.total, 250);
        sizes << page.list.value_or(QList<GroupMemberModel>()).size();
        for (const GroupMemberModel &m : page.list.value_or(QList<GroupMemberModel>()))
            members.insert(m.userId.value_or(0));
    }
    EXPECT_EQ(sizes, (QList<qint64>{100, 100, 50}));
    EXPECT_EQ(members.size(), 250);
    // The owner and the managers come first.
    const GroupMembersModel first = testkit::await(f.groupChat().fetchGroupMemberList(World::communityGroupId, {}, 2, 0));
    // Type 1 is the owner and type 3 a manager. A page of two is enough to see both, and shows
    // that the order also holds for a small page.
    EXPECT_EQ(first.list->at(0).memberType, 1);
    EXPECT_EQ(first.list->at(1).memberType, 3);
}

TEST_F(WorldTest, ChildAccountsAreAnnouncedAfterTheFirstSubscriptionAndTheClubPagesBy50)
{
    serve();
    Fendal &f = signInByQrCode();
    // The children are announced over the realtime service, so the test first waits until the
    // client listens there.
    ASSERT_TRUE(testkit::waitUntil([&] { return subscribed(f.uuid()); }));
    QList<ChildAccountModel> children;
    ASSERT_TRUE(testkit::waitUntil([&] {
        // This storage is static and shared by all instances of the process. SetUp resets it, so
        // the two accounts found here came from this login.
        children = testkit::await(ChildAccountStorage::getAllUsers());
        return children.size() == 2;
    }, 20000));
    std::optional<ChildAccountModel> support;
    for (const ChildAccountModel &c : children) {
        if (c.supportType == 1)
            support = c;
    }
    // Both checks stop the test, because the account and its token are dereferenced further down.
    ASSERT_TRUE(support);
    EXPECT_EQ(support->userId, World::supportChildId);
    ASSERT_TRUE(support->token && !support->token->isEmpty());

    // The child's own instance, with the token the main account was given for it.
    Fendal &child = newInstance(*support);
    EXPECT_EQ(child.userId(), World::supportChildId);
    QList<qint64> pages;
    // The page size is the client's own and is not passed in. The club's 120 members come as 50,
    // 50 and 20, so the offsets have to move in steps of 50.
    for (qint64 offset : {0, 50, 100})
        pages << testkit::await(child.club().getClubMemberList(offset, {}, QString())).size();
    EXPECT_EQ(pages, (QList<qint64>{50, 50, 20}));
    // Its data is the child's, not the main account's.
    const QJsonObject profile = post(url(QStringLiteral("usercenter/user/user_info")), {}, *support->token);
    EXPECT_EQ(profile.value(QLatin1String("data")).toObject().value(QLatin1String("userId")).toInteger(), World::supportChildId);
    // The main account supports no club.
    EXPECT_EQ(post(url(QStringLiteral("core/support/club/users")), {{"offset", 0}}, f.token()).value(QLatin1String("status")).toInteger(), 90001);
}

TEST_F(WorldTest, EchoReadsAndAnswersRingsAndBringsAStranger)
{
    serve();
    Fendal &f = signIn();
    // Echo's answers are expected as live events, so nothing is sent before the subscription
    // stands.
    ASSERT_TRUE(testkit::waitUntil([&] { return subscribed(f.uuid()); }));
    QList<MessageModelPtr> received;
    QList<qint64> notices;
    // The lists collect what arrives live, apart from what the store holds; the checks on answers,
    // rings and notices read them.
    QObject::connect(&f.eventBus(), &ImEventBus::messageReceived, &f.eventBus(), [&](MessageModelPtr m) { received << m; });
    QObject::connect(&f.eventBus(), &ImEventBus::notificationReceived, &f.eventBus(),
                     [&](const im::message::pb::NotifyMessage &n) { notices << qint64(n.type()); });
    const QString echo = World::directChannel(World::mainUserId, World::echoUserId);
    // Sent and kept by the server, so that Echo's 1.5 s run from now on the clock.
    const auto say = [&](const QString &text) {
        // An awaited send is not enough. The clock may move only once the world holds the text, or
        // Echo's delay would start from the later time and the next advance would fall short.
        testkit::await(f.message().sendTextMessage(echo, text));
        const auto kept = [&] {
            for (const QJsonObject &m : world->messages(echo)) {
                if (m.value(QLatin1String("txt")).toString() == text && m.value(QLatin1String("uid")).toInteger() == World::mainUserId)
                    return true;
            }
            return false;
        };
        // A failed ASSERT inside a lambda leaves only the lambda, so the test would go on to its
        // next line.
        ASSERT_TRUE(testkit::waitUntil(kept));
    };
    const auto answered = [&](const QString &text) {
        // Channel, sender and text must all match, so the user's own message or a line of the
        // seeded history cannot pass for the answer.
        for (const MessageModelPtr &m : received) {
            if (m->channel == echo && m->userID == World::echoUserId && m->text == text)
                return true;
        }
        return false;
    };

    // A text: in the history at once, Echo's receipt and answer 1.5 s later.
    const MessageModelPtr sent = testkit::await(f.message().sendTextMessage(echo, QStringLiteral("hello there")));
    ASSERT_TRUE(sent);
    qint64 token = 0;
    // The row is found by the id it was given locally. Its server time is taken only after the
    // status has become sendSuccess; until then the token stays 0 and the wait goes on.
    ASSERT_TRUE(testkit::waitUntil([&] {
        for (const MessageModelPtr &m : testkit::await(f.stores().messageDatabase().queryByChannel(echo))) {
            if (m->id == sent->id && m->messageSendStatus() == MessageSendStatus::sendSuccess)
                token = m->pubTimeServer.value_or(0);
        }
        return token > 0;
    }));
    ASSERT_TRUE(world->message(echo, token));
    // One millisecond short of the delay. The wait that follows gives an early answer 200 ms of
    // real time to turn up, and its result is ignored because the expectation after it is the
    // check. One more millisecond makes 1500, and the answer is due.
    clock.advanceMs(1499);
    testkit::waitUntil([&] { return answered(QStringLiteral("Echo: hello there")); }, 200);
    EXPECT_FALSE(answered(QStringLiteral("Echo: hello there")));
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return answered(QStringLiteral("Echo: hello there")); }));
    ASSERT_TRUE(testkit::waitUntil([&] { return notices.contains(10); }));
    // The receipt has to reach the store as well: the row of the message just sent must end with
    // unread 0.
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto mine = testkit::await(f.stores().messageDatabase().selectMessageWithTimeToken(echo, {token}));
        return !mine.isEmpty() && mine.first()->unread == 0;
    }));

    // "call": Echo rings with an invitation that names its room, where Echo waits.
    say(QStringLiteral("call"));
    // say() returned with the text already in the world, so exactly the delay is enough.
    clock.advanceMs(1500);
    ASSERT_TRUE(testkit::waitUntil([&] {
        for (const MessageModelPtr &m : received) {
            if (m->type == 12 && m->subType == 1 && m->userID == World::echoUserId)
                return true;
        }
        return false;
    }));
    // The wait above has shown that such a message is in the list, so the iterator can be
    // dereferenced.
    const MessageModelPtr invite = *std::find_if(received.begin(), received.end(), [](const MessageModelPtr &m) { return m->type == 12; });
    // The room goes by the name of the chat's channel, which is why the same string is used below
    // to list its users and to refuse the call.
    EXPECT_EQ(invite->voiceCallMessageModel().engineChannel, echo);
    const QList<VoiceRoomUserModel> room = testkit::await(f.voiceCall().fetchVoiceRoomUserList({}, echo));
    ASSERT_FALSE(room.isEmpty());
    EXPECT_EQ(room.first().userId, World::echoUserId);
    EXPECT_EQ(room.first().status, 5);
    // Declined: the room closes and the refusal is said in the chat, so that its room banner reloads.
    received.clear();
    // The list was emptied just before, so a match must have arrived after that. The refusal comes
    // from the user who declined, and its text is the channel name, not words to be read.
    EXPECT_TRUE(testkit::await(f.voiceCall().refuseJoinVoiceRoom(echo)));
    ASSERT_TRUE(testkit::waitUntil([&] {
        return std::any_of(received.begin(), received.end(), [&](const MessageModelPtr &m) {
            return m->type == 12 && m->subType == 3 && m->userID == World::mainUserId && m->channel == echo && m->text == echo;
        });
    }));
    EXPECT_TRUE(testkit::await(f.voiceCall().fetchVoiceRoomUserList({}, echo)).isEmpty());

    // "request": someone new asks to be friends.
    const qint64 before = testkit::await(f.user().fetchNewFriendsApplyAccount());
    // Emptied so that the notice awaited below belongs to this request. The number of open
    // requests was read beforehand, and one more is expected.
    notices.clear();
    say(QStringLiteral("request"));
    clock.advanceMs(1500);
    ASSERT_TRUE(testkit::waitUntil([&] { return notices.contains(1); }));
    EXPECT_EQ(testkit::await(f.user().fetchNewFriendsApplyAccount()), before + 1);
}

TEST_F(WorldTest, ChangesShowInTheNextRead)
{
    serve();
    Fendal &f = signIn();
    catchUp(f);
    f.user().updateUserListFromRemote();
    // Waiting for all 30 friends gives a known starting point: the rows changed below exist, and
    // the 31 expected later can come only from the accepted request.
    ASSERT_TRUE(testkit::waitUntil([&] { return testkit::await(f.user().fetchFriendCount()) == 30; }));

    // Pin.
    const QString chat = World::directChannel(World::mainUserId, 3010);
    // "_p" is the server time by which a message is addressed within its channel. The pin is set
    // with it, and the pin list must give the same value back.
    const qint64 token = world->messages(chat).last().value(QLatin1String("_p")).toInteger();
    EXPECT_TRUE(testkit::await(f.message().pinMessage(chat, token, {}, true)));
    const QList<PinMessageModel> pins = testkit::await(f.message().fetchPinMessageList(chat, {}, [](QList<PinMessageModel>) {}));
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins.first().pubTimeServer, token);

    // Remark and block: the next friend sync carries them.
    EXPECT_TRUE(testkit::await(f.user().updateFriendRemark(3010, QStringLiteral("Ali"))));
    EXPECT_TRUE(testkit::await(f.user().addUserToBlackList(3011)));
    // The manual clock does not move by itself. These 10 ms put the coming sync at a later time
    // than the changes it has to pick up.
    clock.advanceMs(10);
    f.user().updateUserListFromRemote();
    // Both rows are read on each try and must be right together, since the sync runs in the
    // background and either may be stored first.
    ASSERT_TRUE(testkit::waitUntil([&] {
        const auto alice = testkit::await(f.stores().userDatabase().queryUser(3010));
        const auto bob = testkit::await(f.stores().userDatabase().queryUser(3011));
        return alice && alice->remark == QStringLiteral("Ali") && bob && bob->blacked == true;
    }));

    // Answering a request makes a friend.
    const QList<NewFriendModel> requests = testkit::await(f.user().fetchNewFriendsList(20));
    ASSERT_FALSE(requests.isEmpty());
    // The request is picked by its nickname, not by its position. The dereference relies on the
    // seeded world holding a request under this name.
    const NewFriendModel mateo = *std::find_if(requests.begin(), requests.end(),
                                               [](const NewFriendModel &r) { return r.nickName == QStringLiteral("Mateo Silva"); });
    testkit::await(f.user().auditFriends(mateo.id.value_or(0), 1, QString()));
    clock.advanceMs(10);
    f.user().updateUserListFromRemote();
    // The accepted request turns 30 friends into 31, and the check below expects 2 requests still
    // open.
    ASSERT_TRUE(testkit::waitUntil([&] { return testkit::await(f.user().fetchFriendCount()) == 31; }));
    EXPECT_EQ(testkit::await(f.user().fetchNewFriendsApplyAccount()), 2);

    // Leaving a group.
    EXPECT_TRUE(testkit::await(f.groupChat().exitGroup(World::bookGroupId)));
    const QList<GroupModel> groups = testkit::await(f.groupChat().fetchGroupList(true));
    // The list must lose the group, and the server must refuse it as well: asked directly, it
    // answers 90004 to someone who has left, while the disbanded group further down gives 90001.
    EXPECT_TRUE(std::none_of(groups.begin(), groups.end(), [](const GroupModel &g) { return g.id == World::bookGroupId; }));
    EXPECT_EQ(post(url(QStringLiteral("core/channel/group/info")), {{"group_id", World::bookGroupId}}, f.token())
                  .value(QLatin1String("status")).toInteger(),
              90004);
    // Nothing of the disbanded group is answered.
    EXPECT_EQ(post(url(QStringLiteral("core/channel/group/info")), {{"group_id", World::disbandedGroupId}}, f.token())
                  .value(QLatin1String("status")).toInteger(),
              90001);
}

TEST_F(WorldTest, RequestsAreAnsweredForTheirTokensAccountAndOthersAreRefused)
{
    serve();
    // The main account gets a new token here, while the child's token is one the world already
    // has.
    const QString main = world->issueToken(World::mainUserId);
    const QString child = world->tokenOf(World::shopChildId);
    const auto userId = [&](const QString &token) {
        // Missing keys read as empty objects and then as 0, so a refused request gives 0 and
        // cannot be mistaken for an account.
        return post(url(QStringLiteral("usercenter/user/user_info")), {}, token).value(QLatin1String("data")).toObject().value(QLatin1String("userId")).toInteger();
    };
    EXPECT_EQ(userId(main), World::mainUserId);
    EXPECT_EQ(userId(child), World::shopChildId);
    const QJsonArray childFriends = post(url(QStringLiteral("core/channel/friend/list")), {{"limit", 100}, {"offset", 0}}, child)
                                        .value(QLatin1String("data")).toObject().value(QLatin1String("friends")).toArray();
    // The three friends are the child's own; the main account has 30, so a server that ignored the
    // token would be noticed here.
    EXPECT_EQ(childFriends.size(), 3);
    // No token, an unknown one: 2005 on every path that needs one, messages and files included.
    for (const QString &path : {QStringLiteral("usercenter/user/user_info"), QStringLiteral("core/message/list"),
                                QStringLiteral("core/message/send"), QStringLiteral("imoss/upload/image"), QStringLiteral("imoss/upload/big/file")}) {
        // The body is the same for each path and names a real group, so the refusal depends on the
        // token alone: first none at all, then one the server never issued.
        EXPECT_EQ(post(url(path), {{"channel", "g70002"}}).value(QLatin1String("status")).toInteger(), 2005) << path.toStdString();
        EXPECT_EQ(post(url(path), {{"channel", "g70002"}}, QStringLiteral("guess")).value(QLatin1String("status")).toInteger(), 2005);
    }
    // A child cannot read the main account's chats.
    EXPECT_EQ(post(url(QStringLiteral("core/message/list")), {{"channel", "g70002"}}, child).value(QLatin1String("status")).toInteger(), 90004);
    // A logout ends the token.
    post(url(QStringLiteral("usercenter/user/logout")), {}, main);
    // This is the token that was answered at the start of the test, so the refusal can come only
    // from the logout.
    EXPECT_EQ(post(url(QStringLiteral("usercenter/user/user_info")), {}, main).value(QLatin1String("status")).toInteger(), 2005);
}

// A client that posts what only the server writes (a system notice, an edit or a call record)
// is refused, as the real server refuses it; nothing of it reaches anyone.
TEST_F(WorldTest, TheSendEndpointRefusesKindsOnlyTheServerWrites)
{
    serve();
    const QString token = world->issueToken(World::mainUserId);
    const QString channel = World::groupChannel(World::productGroupId);
    // Gives each message its own time and id. The time is in units of 100 ns, hence 10'000 to the
    // millisecond. The counter is raised before the id is made, so the first message has time
    // offset 1 and an id of 23 zeros followed by 2.
    qint64 local = 1;
    const auto send = [&](MessageType type, qint64 subType) {
        MessageFields f;
        f.channel = channel;
        f.type = qint64(type);
        f.subType = subType;
        f.text = QStringLiteral("x");
        f.pubTimeLocal = worldNowMs() * 10'000 + local++;
        const QJsonObject content = toCustomJsonMap(MessageModel::create(QStringLiteral("%1").arg(local, 24, 10, QLatin1Char('0')), f)->toProtoBuf());
        return post(url(QStringLiteral("core/message/send")), {{"channel", channel}, {"content", content}}, token)
            .value(QLatin1String("status")).toInteger();
    };
    // The number of published messages is taken before the refusals, so that the later count shows
    // whether any of the four went out in spite of its status.
    const qsizetype published = realtime.messages().size();
    EXPECT_EQ(send(MessageType::system, qint64(SystemType::deleteAll)), 90003);
    EXPECT_EQ(send(MessageType::system, qint64(SystemType::pcLogout)), 90003);
    EXPECT_EQ(send(MessageType::edit, 1), 90003);
    EXPECT_EQ(send(MessageType::voiceCall, 1), 90003);
    EXPECT_EQ(realtime.messages().size(), published);
    // An ordinary text built by the same lambda is accepted and published once. This shows that
    // the refusals above were for the kind of message and not for a malformed body.
    EXPECT_EQ(send(MessageType::text, 0), 0);
    EXPECT_EQ(realtime.messages().size(), published + 1);
}

TEST_F(WorldTest, TheStandInPhoneShowsTheCodeThenScansThenConfirms)
{
    // With a delay of 8 s and a poll every 5 s, the polls at 0 and 5 s find the code unscanned,
    // the one at 10 s finds it scanned, and the one at 15 s brings the login.
    serve({}, 8000);
    Fendal &f = newInstance();
    QList<std::optional<PcLoginStateModel>> states;
    QList<QString> ids;
    bool done = false;
    PcLoginCallbacks callbacks{[](const IMError &) {}, [&](const ScanLoginModel &m) { ids << m.tempLoginId.value_or(QString()); },
                               [&](const std::optional<PcLoginStateModel> &s) { states << s; }, [&](const LoginModel &) { done = true; }};
    testkit::await(f.user().executePCApplyLogin(callbacks));
    const auto poll = [&](int n) {
        // Waits for exactly n answers and for the next poll to be pending, or for the login to be
        // done. Without a pending poll the next advance of the clock would have no timer to fire.
        EXPECT_TRUE(testkit::waitUntil([&] { return states.size() == n && (done || f.user().serviceCore().hasPendingPoll()); }));
    };
    poll(1);
    EXPECT_FALSE(states[0].has_value()); // the code is on screen: nobody has scanned it
    clock.advanceMs(5000);
    poll(2);
    EXPECT_FALSE(states[1].has_value());
    clock.advanceMs(5000); // 10 s: the delay of 8 s has passed
    poll(3);
    ASSERT_TRUE(states[2].has_value());
    EXPECT_EQ(states[2]->status, 3);
    // Scanned is not yet confirmed: a token here would let the client in one step too early.
    EXPECT_FALSE(states[2]->token);
    clock.advanceMs(5000);
    ASSERT_TRUE(testkit::waitUntil([&] { return done; }, 20000));
    EXPECT_EQ(f.userId(), World::mainUserId);

    // Login ids are unguessable and never repeat.
    const QJsonObject a = post(url(QStringLiteral("usercenter/user/pc/apply_login")), {{"userid", 0}});
    const QJsonObject b = post(url(QStringLiteral("usercenter/user/pc/apply_login")), {{"userid", 0}});
    const QString first = a.value(QLatin1String("data")).toObject().value(QLatin1String("temp_login_id")).toString();
    const QString second = b.value(QLatin1String("data")).toObject().value(QLatin1String("temp_login_id")).toString();
    EXPECT_NE(first, second);
    // The id the client was shown is checked along with the two requested directly: 32 lowercase
    // hex digits, with no counter or account number to be read from them.
    for (const QString &id : {ids.first(), first, second})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();
}

TEST_F(WorldTest, OneSeedAndDateMakeEqualWorlds)
{
    testkit::WorldOptions options{.seed = 7, .nowMs = worldNowMs()};
    // The two worlds are built separately from the same options, so anything random or taken from
    // the real clock during seeding would make them differ.
    const World a(options), b(options);
    EXPECT_TRUE(a == b);
    EXPECT_GT(a.messageCount(), 900);
    options.seed = 8;
    EXPECT_FALSE(World(options) == a);
    // The seed is put back first, so that the date is the only difference left. The 86400000 ms
    // added to it are one day.
    options.seed = 7;
    options.nowMs += 86400000;
    EXPECT_FALSE(World(options) == a);
    // What a world is written as gives the same world back.
    const std::unique_ptr<World> copy = World::fromJson(a.toJson());
    // Equality after a trip through JSON shows that no part of the state that is compared gets
    // lost in writing or reading.
    EXPECT_TRUE(*copy == a);
    // Served from another port, every address follows.
    copy->rebase(QStringLiteral("http://127.0.0.1:4242/api/files/"));
    EXPECT_EQ(copy->avatarOf(3010), QStringLiteral("http://127.0.0.1:4242/api/files/avatar-3010.png"));
    const QString old = a.options().filesBase;
    // The whole written text is searched, not just known fields, so an address left behind
    // anywhere in the world, message contents included, is found.
    EXPECT_FALSE(QJsonDocument(copy->toJson()).toJson().contains(old.toUtf8()));
}

TEST_F(WorldTest, FiveThousandSyntheticConversationsAreCaughtUp)
{
    // 5,000 first syncs write the message store 10,000 times: memory holds the stores when the
    // system offers a folder in it, so that the disk's speed is not what this test measures.
    std::unique_ptr<QTemporaryDir> memory;
    // Where this folder is missing or not writable, the test runs with the usual home and is only
    // slower.
    if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        memory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tessbon-world-XXXXXX"));
        // The variable has to be set before signIn(), since the stores are opened under the home
        // it names.
        if (memory->isValid())
            qputenv("TESSBON_HOME", memory->path().toUtf8());
    }
    serve({.extraConversations = 5000});
    Fendal &f = signIn();
    catchUp(f, 300000);
    const QList<ConversationModel> rows = testkit::await(f.stores().conversationDatabase().queryAll());
    // The 38 are the seeded conversations that the first sync's test counts; the synthetic ones
    // come on top of them.
    EXPECT_GE(rows.size(), 5000 + 38);
    // This cannot wait for TearDown: the temporary folder is a local that deletes itself when the
    // test body ends, and the stores must be closed by then.
    instances.front()->stores().closeAll();
    instances.clear();
    // The environment belongs to the whole process, so it must not go on naming a folder that is
    // about to vanish.
    qputenv("TESSBON_HOME", testkit::home().toUtf8());
}

// The program quits while its first sync has caught up a few hundred channels: the next start
// goes on with the others (and only those), and ends with every conversation's newest messages.
TEST_F(WorldTest, AFirstSyncCutShortGoesOnWhereItStoppedAtTheNextStart)
{
    serve({.extraConversations = 600});
    // Each conversation's newest message that a first sync keeps.
    QHash<QString, qint64> newest;
    for (const QJsonValue &state : world->channelStates(World::mainUserId, 0)) {
        const QString channel = state.toObject().value(QLatin1String("channel")).toString();
        if (channel == world->selfChannel(World::mainUserId))
            continue;
        // The page is asked for with the client's own first-sync limit, so only messages a first
        // sync can reach are expected.
        const QJsonArray page = world->historyPage(channel, 0, MessageManagement::firstSyncLimit, 0, false).value(QLatin1String("msgs")).toArray();
        for (const QJsonValue &m : page) {
            const qint64 type = m.toObject().value(QLatin1String("t")).toInteger();
            // Types 7 and 15 are left out because a bulk save does not keep them. A channel whose
            // page has no message that is kept gets no entry and is not expected in the store.
            if (World::keptByClient(m.toObject()) && type != 7 && type != 15)
                newest[channel] = std::max(newest.value(channel), m.toObject().value(QLatin1String("_p")).toInteger());
        }
    }
    ASSERT_GT(newest.size(), 600);
    int lists = 0;
    // The comparison adds 1 for a request to the message list and 0 for any other, so the count
    // follows how far the catch-up has come.
    QObject::connect(&api, &testkit::FakeApiServer::requestReceived, &api, [&lists](const QString &path) { lists += path == MessageApi::listPath; });

    {
        Fendal &first = signIn();
        // Started and not awaited, so that the test can cut it off in the middle.
        runDetached(first.messageManagement().loadOfflineMessage(), &first, QStringLiteral("test catch-up"));
        ASSERT_TRUE(testkit::waitUntil([&] { return lists >= 300; }, 120000));
        // The program quits.
        instances.back()->stores().closeAll();
        // This destroys the first instance, and the reference to it is dead from here on; the
        // block keeps it from being used later.
        instances.pop_back();
        QCoreApplication::processEvents();
    }
    // An example of the bound checked at the end: with 640 channels and 304 asked for in the first
    // run, a restart from nothing would bring the total to 944, while going on from the cut must
    // stay within 648.
    const int firstRun = lists;
    // If the first run had already asked for all channels, the checks below would prove nothing
    // about resuming, so the test stops here.
    ASSERT_LT(firstRun, newest.size()) << "the first run was not cut short";

    // A new instance for the same account stands for the next start of the program. It finds what
    // the first one stored, since neither the home nor the world has changed.
    Fendal &second = signIn();
    catchUp(second, 120000);
    int stored = 0;
    for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
        // One known message is looked up for each channel, so a failure names the channel that was
        // passed over.
        if (!testkit::await(second.stores().messageDatabase().selectMessageWithTimeToken(it.key(), {it.value()})).isEmpty())
            ++stored;
        else
            ADD_FAILURE() << "missing the newest messages of " << it.key().toStdString();
    }
    EXPECT_EQ(stored, newest.size());
    // The restart asked for the channels the first run had not caught up, not for all of them
    // again (those in flight at the cut are asked twice).
    EXPECT_LE(lists, newest.size() + 8) << "first run " << firstRun << ", in all " << lists;
}

// Every path of the API answers a body with missing or mistyped fields with an envelope: a
// failure status with a message, never a crash or a bare HTTP error.
TEST_F(WorldTest, EveryPathAnswersBadBodiesWithAStatusAndAMessage)
{
    serve();
    const QString token = world->issueToken(World::mainUserId);
    // The catalogue lists the paths the client may ask for, so one added there without a handler
    // in this server is reported by name.
    for (const QString &path : testkit::FakeApiCatalogue::paths())
        EXPECT_TRUE(server->handles(path)) << path.toStdString();
    // Each field has a type its readers do not expect, such as text for an id or a number for a
    // channel. One body serves all paths, since a path reads only the fields it knows.
    const QJsonObject mistyped{{"group_id", "x"}, {"channel", 5}, {"user_id", "y"}, {"msg_pub", "z"}, {"offset", QJsonArray()},
                               {"limit", "many"}, {"temp_login_id", 3}, {"token", 4}, {"content", "text"}, {"user_ids", 9},
                               {"summary_id", true}, {"item_id", QJsonObject()}, {"room_id", "r"}, {"channel_name", 1},
                               {"key", 2}, {"cid", "c"}, {"status", "s"}, {"asc", "yes"}, {"from", "f"}};
    for (const QString &path : server->paths()) {
        // The empty body covers the missing fields and the other the mistyped ones.
        for (const QJsonObject &body : {QJsonObject(), mistyped}) {
            const QJsonObject reply = post(url(path), body, token);
            // JSON numbers are doubles in Qt, so this asks for a numeric status. A missing status
            // is undefined and fails here.
            ASSERT_TRUE(reply.value(QLatin1String("status")).isDouble()) << path.toStdString() << " " << QJsonDocument(reply).toJson().toStdString();
            // Status 0 is allowed, because some paths need none of these fields. Only a failure
            // has to explain itself.
            if (reply.value(QLatin1String("status")).toInteger() != 0) {
                EXPECT_FALSE(reply.value(QLatin1String("msg")).toString().isEmpty()) << path.toStdString();
            }
        }
    }
    // A body that is no JSON object.
    QNetworkAccessManager manager;
    // The request is built by hand because postJson() takes a JSON object and so cannot send a
    // broken body.
    QNetworkRequest request{QUrl(url(QStringLiteral("core/channel/state")))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", token.toUtf8());
    QNetworkReply *reply = manager.post(request, "[not json");
    QEventLoop loop;
    // Connected before the loop runs: the reply finishes through the event loop, so the signal
    // cannot be missed between the post and this line.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("status")).toInteger(), 90003);
    reply->deleteLater();
}

TEST_F(WorldTest, FilesAreServedUnderUnguessableNamesAndOnlyFromTheirFolder)
{
    serve();
    // The world's pictures are served with byte ranges.
    const QString avatar = world->avatarOf(3010);
    // An address elsewhere would make the requests below miss the server under test, so the test
    // stops if the prefix is wrong.
    ASSERT_TRUE(avatar.startsWith(api.baseUrl() + QStringLiteral("files/")));
    QNetworkAccessManager manager;
    const auto get = [&](const QString &address, const QByteArray &range = {}) {
        QNetworkRequest request{QUrl(address)};
        // An empty range sends no header at all, which asks for the whole file.
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Status and body are copied out before the reply is handed over for deletion.
        const auto result = std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
        reply->deleteLater();
        return result;
    };
    const auto whole = get(avatar);
    EXPECT_EQ(whole.first, 200);
    EXPECT_TRUE(whole.second.startsWith("\x89PNG"));
    // An open range runs from byte 10 to the end. The answer must be 206 and equal the whole file
    // without its first ten bytes.
    const auto tail = get(avatar, "bytes=10-");
    EXPECT_EQ(tail.first, 206);
    EXPECT_EQ(tail.second, whole.second.mid(10));
    // Three kinds of name are refused alike: one that climbs out of the folder, its slash encoded
    // so that it arrives as a single name, a hidden file, and the name of a folder for upload
    // parts.
    for (const QString &name : {QStringLiteral("..%2Fstand-in-backend.json"), QStringLiteral(".hidden"), QStringLiteral("chunks")})
        EXPECT_EQ(get(api.baseUrl() + QStringLiteral("files/") + name).first, 404) << name.toStdString();

    // An upload gets a name nobody can guess.
    const QString token = world->issueToken(World::mainUserId);
    QNetworkRequest upload{QUrl(url(QStringLiteral("imoss/upload/image")))};
    upload.setRawHeader("Authorization", token.toUtf8());
    upload.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=XyZ"));
    // The delimiter lines must match the boundary in the header, and the last one ends in two more
    // dashes. The file name tries to climb out of the folder, to show that it does not decide
    // where the file goes.
    const QByteArray form = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"../../pic.png\"\r\n"
                            "Content-Type: image/png\r\n\r\nPNGDATA\r\n--XyZ--\r\n";
    QNetworkReply *reply = manager.post(upload, form);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString fileUrl = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("data")).toObject().value(QLatin1String("fileUrl")).toString();
    reply->deleteLater();
    // Of the name sent, only the extension is left; the rest is 32 hex digits. Fetching the
    // address then gives back the bytes between the form's delimiters.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/files/[0-9a-f]{32}\\.png$")).match(fileUrl).hasMatch()) << fileUrl.toStdString();
    EXPECT_EQ(get(fileUrl).second, QByteArray("PNGDATA"));
}

TEST_F(WorldTest, TheChatFixtureHoldsTheChatsOfTheScreensAndStoresThem)
{
    // No server is needed for this test: the fixture reads a world built directly from a seed and
    // the fixed date.
    const World seeded({.seed = 1, .nowMs = worldNowMs()});
    const testkit::ChatFixture chats(seeded);
    EXPECT_EQ(chats.members(chats.groupChannel()).size(), 250);
    EXPECT_EQ(chats.pins(chats.groupChannel()).size(), 3);
    EXPECT_EQ(chats.voiceRoomUsers(chats.groupChannel()).size(), 2);
    EXPECT_EQ(chats.peer().nickName, QStringLiteral("Alice Smith"));
    EXPECT_TRUE(chats.serviceChannel().startsWith(QStringLiteral("chsn")));
    // Every kind over three days, and own messages in each send state.
    const QList<MessageModelPtr> all = chats.messages(chats.everyKindChannel());
    QSet<qint64> kinds, states, days;
    for (const MessageModelPtr &m : all) {
        kinds.insert(m->type.value_or(0));
        // Only messages that carry a send state are counted, which leaves out those that have
        // none.
        if (m->sendStatus)
            states.insert(*m->sendStatus);
        // showTime() counts units of 100 ns, so dividing by 10000 gives milliseconds:
        // 17147484000000000 becomes 1714748400000, which is 15:00 UTC on 3 May 2024. The Julian
        // day then turns each date into one number.
        days.insert(QDateTime::fromMSecsSinceEpoch(m->showTime() / 10000).date().toJulianDay());
    }
    // The types run from 1 to 19, and the edit, type 9, is not a message of its own, which leaves
    // 18.
    EXPECT_EQ(kinds.size(), 18);
    EXPECT_EQ(states, (QSet<qint64>{1, 2, 3}));
    EXPECT_EQ(days.size(), 3);
    // The same ids every time.
    EXPECT_EQ(chats.messages(chats.directChannel()).first()->id, chats.messages(chats.directChannel()).first()->id);

    // Stored into an instance as a synced client holds them, without a server.
    std::unique_ptr<Fendal> f = testkit::signedInInstance({.userId = World::mainUserId, .uuid = seeded.uuidOf(World::mainUserId),
                                                           .token = QStringLiteral("fixture")});
    testkit::await(chats.storeInto(*f));
    const auto group = testkit::await(f->stores().conversationDatabase().query(chats.groupChannel()));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->name, QStringLiteral("Big Community 大社区"));
    // This count lies far above the 15 a first sync can give, because the fixture writes the rows
    // straight into the stores.
    EXPECT_EQ(group->unreadCount, 120);
    EXPECT_EQ(testkit::await(f->stores().messageDatabase().queryByChannel(chats.groupChannel())).size(), 300);
    EXPECT_EQ(testkit::await(f->stores().commonDatabase().queryByChannel(chats.groupChannel())).size(), 3);
    EXPECT_EQ(testkit::await(f->user().fetchFriendCount()), 30);
    const QList<MessageModelPtr> mine = testkit::await(f->stores().messageDatabase().queryByChannel(chats.everyKindChannel(), std::nullopt, 3));
    // The last argument of the query limits it to three rows. Their number is checked first, since
    // first() needs a list that is not empty.
    ASSERT_EQ(mine.size(), 3);
    EXPECT_EQ(mine.first()->messageSendStatus(), MessageSendStatus::sending);
    // This instance is not in the fixture's list, so TearDown would not close it.
    testkit::destroyInstance(f);
}

// scripts/run --fresh: a new world, and what the client kept of the world's accounts forgotten, so
// that the chat with Echo holds the new world's messages only, none of an earlier world's.
TEST_F(WorldTest, AfterAFreshStartTheChatWithEchoHoldsOnlyTheWorldsMessages)
{
    serve();
    const QString echo = World::directChannel(World::mainUserId, World::echoUserId);
    {
        Fendal &f = signIn();
        catchUp(f);
        // A server time of 1 makes this message older than anything the world seeds, so it must
        // come last in the chat. It is saved on the client only and the server knows nothing of
        // it.
        const MessageModelPtr earlier = MessageModel::create(
            QStringLiteral("from-an-earlier-world"),
            MessageFields{.channel = echo, .text = QStringLiteral("from an earlier world"), .type = 1, .pubTimeServer = 1,
                          .userID = World::echoUserId, .userUUID = world->uuidOf(World::echoUserId)});
        testkit::await(f.stores().messageDatabase().save(earlier));
        // The oldest of the chat.
        ASSERT_EQ(testkit::await(f.message().fetchChannelMessages(echo)).last()->id, earlier->id);
    }
    // The client has to be gone before its data is: the stores are closed, the instances destroyed
    // and the shared child storage reset, so that nothing held in memory can bring the old
    // accounts back.
    for (auto &instance : instances)
        instance->stores().closeAll();
    instances.clear();
    ChildAccountStorage::resetForTests();
    QCoreApplication::processEvents();

    // The stand-in's fresh start.
    const QString problem = testkit::await(testkit::forgetClientAccounts(World::clientAccounts()));
    // An empty text means success; otherwise it says what stood in the way.
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_FALSE(QFileInfo::exists(testkit::home() + QStringLiteral("/1001")));
    // Actors first, then the server, because serve() replaces the world they were built on.
    actors.reset();
    server.reset();
    serve();

    Fendal &g = signIn();
    catchUp(g);
    const QList<MessageModelPtr> stored = testkit::await(g.message().fetchChannelMessages(echo));
    // Without this check an empty chat would pass, as the loop below would have nothing to
    // compare.
    ASSERT_FALSE(stored.isEmpty());
    QSet<qint64> worldTokens;
    for (const QJsonObject &m : world->messages(echo))
        worldTokens.insert(m.value(QLatin1String("_p")).toInteger());
    // The planted message has server time 1, which no message of the world has, so it would fail
    // here, as would a row without a server time, read as 0.
    for (const MessageModelPtr &m : stored)
        EXPECT_TRUE(worldTokens.contains(m->pubTimeServer.value_or(0))) << m->text.value_or(QString()).toStdString();
}

// What the client keeps of the world's accounts goes (their folders, catch-up tokens, stored login
// and children's preferences), anything else stays; nothing goes while a copy of the client runs.
TEST(ForgetClientAccounts, ForgetsOnlyTheAccountsDataAndNothingWhileTheClientRuns)
{
    const QString home = testkit::home();
    // Accounts 1001 and 2002 belong to the world and must go. 4242 is an account of some other
    // use, and the last folder is not named for an account at all; both must stay.
    for (const QString &path : {QStringLiteral("/1001/database"), QStringLiteral("/2002"), QStringLiteral("/4242"),
                                QStringLiteral("/elsewhere")})
        ASSERT_TRUE(QDir().mkpath(home + path));
    QFile kept(home + QStringLiteral("/elsewhere/kept"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    // A link under an account's number is not the client's folder.
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/elsewhere"), home + QStringLiteral("/2001")));
    // The storage has to be ready before the first put, because each put's result is dereferenced
    // at once.
    testkit::await(Storage::getInstance());
    testkit::await(*Storage::putInt(QStringLiteral("userId"), 1001));
    testkit::await(*Storage::putString(QStringLiteral("token"), QStringLiteral("old")));
    testkit::await(*Storage::putString(QStringLiteral("2001_token"), QStringLiteral("child")));
    testkit::await(*Storage::putString(QStringLiteral("4242_token"), QStringLiteral("other")));
    // The times are kept in one text for all accounts, keyed by account number, so forgetting
    // means rewriting the text: the entry for 1001 goes and the one for 4242 stays.
    testkit::await(*Storage::putString(QStringLiteral("message_timestamps"), QStringLiteral(R"({"1001":{"c":5},"4242":{"d":6}})")));
    testkit::await(*Storage::putString(QStringLiteral("api_timestamps"), QStringLiteral(R"({"2002":{"p":7}})")));

    // While the client holds its lock, nothing is touched.
    QFile lock(home + QStringLiteral("/tessbon.lock"));
    ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
    // An flock belongs to the open file and not to the process, so a second open of the same file
    // in this process meets it as another program would. That lets one test play both the running
    // client and the cleanup.
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(testkit::await(testkit::forgetClientAccounts(World::clientAccounts())).contains(QStringLiteral("runs")));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/1001/database")));
    EXPECT_EQ(Storage::getString(QStringLiteral("token")), QStringLiteral("old"));
    // Closing the file gives up the lock, so the same call can now go through.
    lock.close();

    const QString problem = testkit::await(testkit::forgetClientAccounts(World::clientAccounts()));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/1001")));
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/2002")));
    // The link itself is still there, and the file behind it as well: the cleanup neither removed
    // the link nor followed it into the folder.
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/2001")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/elsewhere/kept")));
    EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/4242")));
    EXPECT_FALSE(Storage::contains(QStringLiteral("token")));
    // 0 is what a missing number reads as, so the stored 1001 is gone.
    EXPECT_EQ(Storage::getInt(QStringLiteral("userId")), 0);
    EXPECT_FALSE(Storage::contains(QStringLiteral("2001_token")));
    EXPECT_EQ(Storage::getString(QStringLiteral("4242_token")), QStringLiteral("other"));
    // Parsed before comparing, so that spacing does not matter. Only the entry of the account
    // outside the world is left.
    EXPECT_EQ(QJsonDocument::fromJson(Storage::getString(QStringLiteral("message_timestamps")).toUtf8()).object(),
              (QJsonObject{{QStringLiteral("4242"), QJsonObject{{QStringLiteral("d"), 6}}}}));
    // The only entry belonged to an account of the world. An emptied text and a removed key both
    // parse to an empty object, so either passes.
    EXPECT_EQ(QJsonDocument::fromJson(Storage::getString(QStringLiteral("api_timestamps")).toUtf8()).object(), QJsonObject());
}
