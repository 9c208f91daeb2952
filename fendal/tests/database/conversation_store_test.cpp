#include "store_fixture.h"

#include "database/database_converter.h"
#include "model/user_model.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace storetest;

namespace {

using ConversationStoreTest = StoreTest;

MessageModelPtr ofKind(qint64 token, qint64 type, std::optional<qint64> subType = std::nullopt, const QString &from = kPeer)
{
    auto m = msg(kChannel, token, QStringLiteral("text"), from);
    m->type = type;
    m->subType = subType;
    return m;
}

// ---- rows made and moved by messages ----

TEST_F(ConversationStoreTest, FirstMessageMakesAVisibleRowAndAsksForTheChannelsName)
{
    auto m = msg(kChannel, 1000, QStringLiteral("hello"));
    run(conversations().updateByNewMessage(m));
    settle();

    const auto r = row(kChannel);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->isHidden, 0);
    EXPECT_EQ(r->content, QStringLiteral("hello"));
    EXPECT_EQ(r->time, 1000);
    EXPECT_EQ(r->unreadCount, 1);
    EXPECT_EQ(r->isAtMe, 0);
    EXPECT_EQ(r->name, std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(r->lastMessage->toUtf8()).object(), m->toJson());
    EXPECT_EQ(infoRequests, QStringList{kChannel});
    EXPECT_EQ(conversationEvents, QStringList{kChannel});
    EXPECT_EQ(run(conversations().queryAll()).size(), 1);
}

struct UncountedCase {
    const char *name;
    MessageModelPtr (*make)();
};

class UncountedTest : public StoreTest, public ::testing::WithParamInterface<UncountedCase> {};

TEST_P(UncountedTest, DoesNotCountAsUnread)
{
    run(conversations().updateByNewMessage(GetParam().make()));
    const auto r = row(kChannel);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->unreadCount, 0);
    EXPECT_EQ(r->isHidden, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UncountedTest,
    ::testing::Values(UncountedCase{"own", [] { return msg(kChannel, 1000, QStringLiteral("mine"), kMe); }},
                      UncountedCase{"system", [] { return ofKind(1000, 10, 2); }},
                      UncountedCase{"voiceCall", [] { return ofKind(1000, 12, 1); }},
                      UncountedCase{"withoutServerTime", [] {
                          auto m = msg(kChannel, std::nullopt);
                          m->pubTimeLocal = 1000;
                          return m;
                      }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConversationStoreTest, ReactionsEditsOfReactionsDeletedAndChannelLessMessagesAreIgnored)
{
    run(conversations().updateByNewMessage(ofKind(1000, 16)));
    run(conversations().updateByNewMessage(ofKind(1000, 9, 16)));
    auto deleted = msg(kChannel, 1000);
    deleted->status = 2;
    run(conversations().updateByNewMessage(deleted));
    auto noChannel = msg(QString(), 1000);
    run(conversations().updateByNewMessage(noChannel));
    EXPECT_FALSE(row(kChannel));
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());
}

TEST_F(ConversationStoreTest, OlderMessageChangesNothingUnlessAnyway)
{
    run(conversations().updateByNewMessage(msg(kChannel, 2000, QStringLiteral("new"))));
    resetEvents();
    run(conversations().updateByNewMessage(msg(kChannel, 1000, QStringLiteral("old"))));
    settle();
    EXPECT_EQ(row(kChannel)->content, QStringLiteral("new"));
    EXPECT_EQ(row(kChannel)->unreadCount, 1);
    EXPECT_TRUE(conversationEvents.isEmpty());

    run(conversations().updateByNewMessage(msg(kChannel, 1000, QStringLiteral("old")), true, 7));
    settle();
    EXPECT_EQ(row(kChannel)->content, QStringLiteral("old"));
    EXPECT_EQ(row(kChannel)->time, 1000);
    EXPECT_EQ(row(kChannel)->unreadCount, 7); // the given count wins
    EXPECT_EQ(conversationEvents, QStringList{kChannel});
}

TEST_F(ConversationStoreTest, MentionOfTheUserSetsTheFlagUntilRead)
{
    auto mention = msg(kChannel, 1000, QStringLiteral("@me"));
    mention->usersInfos = QStringLiteral("[\"{\\\"userId\\\":\\\"1001\\\"}\"]");
    run(conversations().updateByNewMessage(mention));
    EXPECT_EQ(row(kChannel)->isAtMe, 1);
    EXPECT_TRUE(run(conversations().updateReadTime(kChannel, 1000)));
    EXPECT_EQ(row(kChannel)->isAtMe, 0);
    EXPECT_EQ(row(kChannel)->unreadCount, 0);
}

TEST_F(ConversationStoreTest, OwnMessageResetsTheReadReceiptOnlyWhileUnread)
{
    run(conversations().updateByNewMessage(msg(kChannel, 1000)));
    run(conversations().updateReadByOther(kChannel));
    EXPECT_EQ(row(kChannel)->isReadByOther, 1);

    auto readMine = msg(kChannel, 2000, QStringLiteral("read"), kMe);
    readMine->unread = 0;
    run(conversations().updateByNewMessage(readMine));
    EXPECT_EQ(row(kChannel)->isReadByOther, 1);

    auto unreadMine = msg(kChannel, 3000, QStringLiteral("unread"), kMe);
    unreadMine->unread = 1;
    run(conversations().updateByNewMessage(unreadMine));
    EXPECT_EQ(row(kChannel)->isReadByOther, 0);
}

TEST_F(ConversationStoreTest, PeerReadingIsAnnouncedWithOrWithoutARow)
{
    run(conversations().updateReadByOther(QStringLiteral("no-row")));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{QStringLiteral("no-row")});
    EXPECT_FALSE(row(QStringLiteral("no-row")));
}

struct PreviewCase {
    const char *name;
    qint64 type;
    std::optional<qint64> subType;
    std::optional<qint64> isBurn;
    bool own;
    QString content;
};

class PreviewTest : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTest, Key)
{
    const PreviewCase &c = GetParam();
    auto m = msg(kChannel, 1, QStringLiteral("the text"), c.own ? kMe : kPeer);
    m->type = c.type;
    m->subType = c.subType;
    m->isBurn = c.isBurn;
    EXPECT_EQ(ConversationDatabase::previewContent(*m, kMe), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PreviewTest,
    ::testing::Values(PreviewCase{"text", 1, std::nullopt, std::nullopt, false, QStringLiteral("the text")},
                      PreviewCase{"image", 2, std::nullopt, std::nullopt, false, QStringLiteral("picture.tr")},
                      PreviewCase{"video", 3, std::nullopt, std::nullopt, false, QStringLiteral("video.tr")},
                      PreviewCase{"file", 4, std::nullopt, std::nullopt, false, QStringLiteral("file.tr")},
                      PreviewCase{"audio", 11, std::nullopt, std::nullopt, false, QStringLiteral("voice.tr")},
                      PreviewCase{"voiceCall", 12, 1, std::nullopt, false, QStringLiteral("voice_call.tr")},
                      PreviewCase{"pictureReply", 7, 2, std::nullopt, false, QStringLiteral("picture.tr")},
                      PreviewCase{"textReply", 7, 1, std::nullopt, false, QStringLiteral("the text")},
                      PreviewCase{"burnOwn", 2, std::nullopt, 1, true, QStringLiteral("you_send_one_message.tr")},
                      PreviewCase{"burnOther", 2, std::nullopt, 1, false, QStringLiteral("you_receive_one_message.tr")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConversationStoreTest, OverlappingUpdatesKeepEveryUnreadIncrement)
{
    std::vector<QCoro::Task<>> running;
    for (int i = 0; i < 20; ++i)
        running.push_back(conversations().updateByNewMessage(msg(kChannel, 1000 + i)));
    for (auto &task : running)
        run(std::move(task));
    EXPECT_EQ(row(kChannel)->unreadCount, 20);
}

TEST_F(ConversationStoreTest, HiddenChatComesBackWithItsCountPlusTheNewMessage)
{
    for (qint64 t : {1000, 2000, 3000})
        run(messages().save(msg(kChannel, t)));
    ASSERT_EQ(row(kChannel)->unreadCount, 3);
    resetEvents();
    run(conversations().deleteConversation(kChannel));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{kChannel});
    const auto hidden = row(kChannel);
    EXPECT_EQ(hidden->isHidden, 1);
    EXPECT_EQ(hidden->content, QString(""));
    EXPECT_EQ(hidden->time, 0);
    EXPECT_EQ(hidden->unreadCount, 3); // kept
    EXPECT_TRUE(run(conversations().queryAll()).isEmpty());
    EXPECT_EQ(run(conversations().getTotalUnreadCount()), 0);

    run(messages().save(msg(kChannel, 4000, QStringLiteral("again"))));
    const auto shown = row(kChannel);
    EXPECT_EQ(shown->isHidden, 0);
    EXPECT_EQ(shown->unreadCount, 4);
    EXPECT_EQ(shown->content, QStringLiteral("again"));

    // Hiding a channel without a row still announces it.
    resetEvents();
    run(conversations().deleteConversation(QStringLiteral("nothing-here")));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{QStringLiteral("nothing-here")});
}

// ---- read state ----

TEST_F(ConversationStoreTest, ReadTimeClearsTheCountAndSaysWhetherItWrote)
{
    EXPECT_FALSE(run(conversations().updateReadTime(kChannel, 10))); // no row
    run(conversations().updateByNewMessage(msg(kChannel, 1000)));
    run(conversations().updateByNewMessage(msg(kChannel, 2000)));
    resetEvents();

    EXPECT_TRUE(run(conversations().updateReadTime(kChannel, 1500)));
    EXPECT_EQ(row(kChannel)->readTime, 1500);
    EXPECT_EQ(row(kChannel)->unreadCount, 0);

    // An older read time still clears a count...
    run(conversations().updateByNewMessage(msg(kChannel, 3000)));
    EXPECT_TRUE(run(conversations().updateReadTime(kChannel, 100)));
    EXPECT_EQ(row(kChannel)->readTime, 1500);
    EXPECT_EQ(row(kChannel)->unreadCount, 0);
    settle();
    EXPECT_FALSE(conversationEvents.isEmpty());

    // ...and with nothing to clear it writes and announces nothing.
    resetEvents();
    EXPECT_FALSE(run(conversations().updateReadTime(kChannel, 100)));
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());
}

TEST_F(ConversationStoreTest, CatchUpMakesAHiddenRowThatANewMessageShowsWithTheRightCount)
{
    ChannelStatusModel status;
    status.channel = kChannel;
    status.lastRead = 2000;
    run(conversations().updateByChannelStatusInfo(status));
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());
    const auto hidden = row(kChannel);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->isHidden, 1);
    EXPECT_EQ(hidden->readTime, 2000);
    EXPECT_EQ(hidden->unreadCount, std::nullopt);
    EXPECT_TRUE(run(conversations().queryAll()).isEmpty());

    // Older than the read time: shown, not unread. Newer: counted.
    run(messages().save(msg(kChannel, 1500, QStringLiteral("read already"))));
    EXPECT_EQ(row(kChannel)->isHidden, 0);
    EXPECT_EQ(row(kChannel)->unreadCount, 0);
    run(messages().save(msg(kChannel, 2500, QStringLiteral("new"))));
    EXPECT_EQ(row(kChannel)->unreadCount, 1);
    EXPECT_EQ(run(conversations().getTotalUnreadCount()), 1);
}

TEST_F(ConversationStoreTest, CatchUpRecountsARowWhoseReadTimeIsOlder)
{
    for (qint64 t : {1000, 2000, 3000, 4000})
        run(messages().save(msg(kChannel, t)));
    ASSERT_EQ(row(kChannel)->unreadCount, 4);
    ChannelStatusModel status;
    status.channel = kChannel;
    status.lastRead = 2500;
    run(conversations().updateByChannelStatusInfo(status));
    EXPECT_EQ(row(kChannel)->readTime, 2500);
    EXPECT_EQ(row(kChannel)->unreadCount, 2);

    // A read time that is not newer changes nothing.
    status.lastRead = 1000;
    run(conversations().updateByChannelStatusInfo(status));
    EXPECT_EQ(row(kChannel)->readTime, 2500);
    EXPECT_EQ(row(kChannel)->unreadCount, 2);
}

TEST_F(ConversationStoreTest, TotalUnreadCountsVisibleRowsMutedOnesIncluded)
{
    run(conversations().updateByNewMessage(msg(QStringLiteral("a"), 1000)));
    run(conversations().updateByNewMessage(msg(QStringLiteral("a"), 1001)));
    run(conversations().updateByNewMessage(msg(QStringLiteral("b"), 1000)));
    run(conversations().updateByNewMessage(msg(QStringLiteral("c"), 1000)));
    run(conversations().updateMute(QStringLiteral("b"), 1));
    run(conversations().deleteConversation(QStringLiteral("c")));
    EXPECT_EQ(row(QStringLiteral("b"))->isMute, 1);
    EXPECT_EQ(run(conversations().getTotalUnreadCount()), 3);
}

// ---- drafts, pins, mutes ----

TEST_F(ConversationStoreTest, DraftWithoutRowMakesAListedRowHoldingOnlyTheDraft)
{
    const QString draftMessage = DatabaseConverter::messageJsonText(*msg(kChannel, 500, QStringLiteral("replied to")));
    run(conversations().updateDraft(kChannel, QStringLiteral("{\"text\":\"hi\"}"), draftMessage, 9000));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{kChannel});
    EXPECT_EQ(infoRequests, QStringList{kChannel});

    ConversationModel expected(kChannel);
    expected.draft = QStringLiteral("{\"text\":\"hi\"}");
    expected.draftMessage = draftMessage;
    expected.draftTime = 9000;
    EXPECT_EQ(row(kChannel), expected);
    EXPECT_EQ(run(conversations().queryAll()).size(), 1); // isHidden null: listed

    const auto [draft, replied] = run(conversations().queryDraft(kChannel));
    EXPECT_EQ(draft, QStringLiteral("{\"text\":\"hi\"}"));
    ASSERT_TRUE(replied);
    EXPECT_EQ(replied->text, QStringLiteral("replied to"));
}

TEST_F(ConversationStoreTest, EmptyDraftOnARowWithoutDraftChangesNothing)
{
    run(conversations().updateByNewMessage(msg(kChannel, 1000)));
    resetEvents();
    run(conversations().updateDraft(kChannel, QString(), std::nullopt, 0));
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());

    run(conversations().updateDraft(kChannel, QStringLiteral("x"), std::nullopt, 5));
    run(conversations().updateDraft(kChannel, QString(), std::nullopt, 0)); // clears a stored draft
    settle();
    EXPECT_EQ(conversationEvents, (QStringList{kChannel, kChannel}));
    EXPECT_EQ(row(kChannel)->draft, QString(""));
    const auto [draft, replied] = run(conversations().queryDraft(kChannel));
    EXPECT_EQ(draft, QString(""));
    EXPECT_FALSE(replied);
    EXPECT_EQ(run(conversations().queryDraft(QStringLiteral("none"))).first, QString(""));
}

TEST_F(ConversationStoreTest, PinMakesARowWhenNeededAndMuteOnlyChangesExistingRows)
{
    run(conversations().updateTopStatus(kChannel, true));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{kChannel});
    ConversationModel pinned(kChannel);
    pinned.isTop = 1;
    EXPECT_EQ(row(kChannel), pinned);
    run(conversations().updateTopStatus(kChannel, false));
    EXPECT_EQ(row(kChannel)->isTop, 0);

    resetEvents();
    run(conversations().updateMute(QStringLiteral("no-row"), 1));
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());
    EXPECT_FALSE(row(QStringLiteral("no-row")));
}

TEST_F(ConversationStoreTest, SaveReplacesTheWholeRow)
{
    ConversationModel full(kChannel);
    full.name = QStringLiteral("Ann");
    full.fromId = kPeer;
    full.unreadCount = 5;
    run(conversations().save(full));
    EXPECT_TRUE(infoRequests.isEmpty());
    ConversationModel bare(kChannel);
    bare.isTop = 1;
    run(conversations().save(bare));
    EXPECT_EQ(row(kChannel), bare);
    EXPECT_EQ(infoRequests, QStringList{kChannel});
}

// ---- names and avatars ----

TEST_F(ConversationStoreTest, ChannelInfoNamesOneToOneAndGroupRows)
{
    run(conversations().updateByNewMessage(msg(kChannel, 1000)));
    run(conversations().updateByNewMessage(msg(QStringLiteral("g1"), 1000)));
    resetEvents();

    ChannelModel peer = ChannelModel::fromJson(QJsonObject{{QStringLiteral("type"), 2}, {QStringLiteral("channel_name"), QStringLiteral("ann")},
                                                           {QStringLiteral("remark"), QStringLiteral("Annie")}, {QStringLiteral("user_uuid"), kPeer},
                                                           {QStringLiteral("avatar"), QStringLiteral("a.png")}});
    run(conversations().updateChannelInfo(kChannel, peer));
    EXPECT_EQ(row(kChannel)->name, QStringLiteral("Annie"));
    EXPECT_EQ(row(kChannel)->fromId, kPeer);
    EXPECT_EQ(row(kChannel)->avatar, QStringLiteral("a.png"));

    QJsonArray members;
    for (int i = 0; i < 10; ++i)
        members << QJsonObject{{QStringLiteral("avatar"), QStringLiteral("m%1").arg(i)}};
    ChannelModel group = ChannelModel::fromJson(QJsonObject{
        {QStringLiteral("type"), 3}, {QStringLiteral("user_uuid"), QString("")},
        {QStringLiteral("group_info"), QJsonObject{{QStringLiteral("id"), 42}, {QStringLiteral("name"), QStringLiteral("Team")}, {QStringLiteral("list"), members}}}});
    run(conversations().updateChannelInfo(QStringLiteral("g1"), group));
    const auto g = row(QStringLiteral("g1"));
    EXPECT_EQ(g->name, QStringLiteral("Team"));
    EXPECT_EQ(g->fromId, QStringLiteral("42"));
    EXPECT_EQ(g->avatar, std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(g->avatars->toUtf8()).array().size(), 9);
    settle();
    EXPECT_EQ(conversationEvents, (QStringList{kChannel, QStringLiteral("g1")}));

    // Without a peer uuid, or without a row, nothing happens.
    resetEvents();
    ChannelModel noUuid;
    noUuid.type = 2;
    noUuid.channelName = QStringLiteral("x");
    run(conversations().updateChannelInfo(kChannel, noUuid));
    run(conversations().updateChannelInfo(QStringLiteral("missing"), peer));
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());
    EXPECT_EQ(row(kChannel)->name, QStringLiteral("Annie"));
}

TEST_F(ConversationStoreTest, UserAndGroupRecordsRefreshNamesAndAvatars)
{
    run(conversations().updateByNewMessage(msg(kChannel, 1000)));
    run(conversations().updateByNewMessage(msg(QStringLiteral("g1"), 1000)));
    ChannelModel group = ChannelModel::fromJson(QJsonObject{
        {QStringLiteral("type"), 3}, {QStringLiteral("user_uuid"), QString("")},
        {QStringLiteral("group_info"), QJsonObject{{QStringLiteral("id"), 42}, {QStringLiteral("name"), QStringLiteral("Team")},
                                                   {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("avatar"), QStringLiteral("m0")}}}}}}});
    run(conversations().updateChannelInfo(QStringLiteral("g1"), group));
    ASSERT_TRUE(row(QStringLiteral("g1"))->avatars);
    resetEvents();

    UserModel user;
    user.userId = 2002;
    user.userUUid = kPeer;
    user.nickName = QStringLiteral("Ann");
    user.channel = kChannel;
    user.avatar = QStringLiteral("ann.png");
    run(conversations().updateByUserInfo(user));
    EXPECT_EQ(row(kChannel)->name, QStringLiteral("Ann"));
    EXPECT_EQ(row(kChannel)->avatar, QStringLiteral("ann.png"));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{kChannel});
    resetEvents();
    run(conversations().updateByUserInfo(user)); // nothing changed
    settle();
    EXPECT_TRUE(conversationEvents.isEmpty());

    // A group record without members clears the member avatars.
    GroupModel renamed = GroupModel::fromJson(QJsonObject{{QStringLiteral("id"), 42}, {QStringLiteral("name"), QStringLiteral("Team 2")}});
    run(conversations().updateByGroupInfo(renamed));
    const auto g = row(QStringLiteral("g1"));
    EXPECT_EQ(g->name, QStringLiteral("Team 2"));
    EXPECT_EQ(g->avatars, QString(""));
    EXPECT_EQ(g->avatar, QString(""));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{QStringLiteral("g1")});
}

// ---- removal ----

TEST_F(ConversationStoreTest, RemovedFriendLosesRowsAndMessages)
{
    run(messages().save(msg(kChannel, 1000)));
    ConversationModel named(kChannel);
    named.fromId = kPeer;
    named.name = QStringLiteral("Ann");
    run(conversations().save(named));
    run(messages().save(msg(QStringLiteral("other"), 1000)));
    resetEvents();

    run(conversations().deleteByUUID(kPeer));
    EXPECT_FALSE(row(kChannel));
    EXPECT_TRUE(row(QStringLiteral("other")));
    ASSERT_TRUE(testkit::waitUntil([&] { return page(kChannel).isEmpty(); }));
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {1000}))[0]->status, 2); // soft
    // The channel's row is recomputed after its messages are deleted: still no row.
    ASSERT_TRUE(testkit::waitUntil([&] {
        settle();
        return conversationEvents.contains(kChannel);
    }));
    EXPECT_EQ(conversationEvents.first(), QString(""));
    EXPECT_FALSE(row(kChannel));

    resetEvents();
    run(conversations().deleteByUUID(QStringLiteral("nobody")));
    settle();
    EXPECT_EQ(conversationEvents, QStringList{QString("")});
}

// ---- conversions ----

TEST(ConversationConversionTest, CopiesEveryPropertyAsStored)
{
    ConversationModel m(QStringLiteral("c"));
    m.draft = QStringLiteral("d");
    m.draftMessage = QStringLiteral("{}");
    m.draftTime = 3;
    m.draftText = QStringLiteral("not stored");
    const DbConversation r = DatabaseConverter::toDbConversation(m);
    DbConversation expected(QStringLiteral("c"));
    expected.draft = QStringLiteral("d");
    expected.draftMessage = QStringLiteral("{}");
    expected.draftTime = 3;
    EXPECT_EQ(r, expected);
    ConversationModel back = DatabaseConverter::toConversation(r);
    EXPECT_EQ(back.draftText, std::nullopt);
    back.draftText = m.draftText;
    EXPECT_EQ(back, m);

    EXPECT_EQ(DbConversation::fromEJson(QJsonObject{{QStringLiteral("channel"), QStringLiteral("c")}}), DbConversation(QStringLiteral("c")));
    EXPECT_EQ(DbConversation::fromEJson(r.toEJson()), r);
    EXPECT_ANY_THROW(DbConversation::fromEJson(QJsonObject{{QStringLiteral("name"), QStringLiteral("n")}}));
    EXPECT_ANY_THROW(DbConversation::fromEJson(QJsonValue(QStringLiteral("c"))));
}

} // namespace
