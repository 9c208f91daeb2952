/*
 * Tests the base chat controller against a stored history, a fake server and a fake list view.
 * Messages, conversation rows and scripted replies are put in place, open loads the channel, and
 * the result is read from messageList, which runs newest first and mixes messages with day
 * separators and the unread line; shape() writes it as the letters m, T and U. The view's
 * showRange reports the rows on screen, which is what starts paging and automatic translation.
 * Tests on late answers hold replies back, and tests on timers advance a manual clock.
 */
#include "chat_test.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "engine/controller_registry.h"
#include "event/im_event_bus.h"
#include "network/api/group_chat_api.h"
#include "network/api/message_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace chattest {
namespace {

const QString kChat = QStringLiteral("c-peer");
const QString kOther = QStringLiteral("c-other");

QDate daysAgo(int n)
{
    return QDate::currentDate().addDays(-n);
}

// Every separator sits right above (older end of) the first message of its day, once per day.
void expectSeparatorsAboveEachDay(const QList<MessageModelPtr> &newestFirst)
{
    // The days that already had their separator, next to the day of the latest one passed.
    QSet<QDate> seen;
    std::optional<QDate> current;
    // Goes from the oldest row to the newest, because a separator has a higher index than the
    // messages it heads.
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        const MessageModelPtr &m = newestFirst.at(i);
        // showTime counts in steps of 100 nanoseconds, so 10'000 of them make one millisecond. The
        // date is taken in local time, as the day borders are.
        const QDate day = QDateTime::fromMSecsSinceEpoch(m->showTime() / 10'000).date();
        if (m->isTimeMessage()) {
            EXPECT_FALSE(seen.contains(day)) << "a second separator of " << day.toString().toStdString();
            seen.insert(day);
            current = day;
        } else if (!m->isUnReadLine()) {
            // A failed assertion leaves this helper but not the calling test, which goes on with
            // its next line.
            ASSERT_TRUE(current.has_value()) << "a message below no separator";
            EXPECT_EQ(*current, day) << "a message under another day's separator";
        }
    }
}

// --- the unread line ---

struct UnreadCase {
    const char *name;
    int readIndex;   // newest-first index of the last read message; -1: a token not loaded
    // The stored count of unread messages; at 0 no line is drawn, whatever the read time says.
    qint64 unread;
    int lineAt;      // index of the line in the list; -1: none
    int lineAfterNew; // the same once a newer message came in
};

// Opens a chat of ten messages with a given read position, then adds a newer one and reloads.
class UnreadLineTest : public ChatTest, public ::testing::WithParamInterface<UnreadCase> {};

TEST_P(UnreadLineTest, SitsAboveTheFirstUnreadAcrossReloads)
{
    const UnreadCase &c = GetParam();
    testkit::ChatHistory history(kChat);
    history.addDay(QDate::currentDate(), 10);
    store(history);
    const QList<MessageModelPtr> newest = history.newestFirst();
    fendal::ConversationModel row(kChat);
    row.unreadCount = c.unread;
    // The read position is stored as the token of the last read message. 12345 matches none in the
    // history, so the place of the line cannot be found.
    row.readTime = c.readIndex >= 0 ? *newest.at(c.readIndex)->pubTimeServer : 12345;
    saveRow(row);

    open(kChat);
    // Without a line indexOf gives -1, the same value the table uses for none.
    const auto lineAt = [&] { return shape().indexOf(QLatin1Char('U')); };
    EXPECT_EQ(lineAt(), c.lineAt) << shape().toStdString();
    if (c.lineAt > 0) {
        // The row after the line is the next older one and has to be the last read message. With
        // readIndex 3, rows 0 to 2 are unread, the line is row 3 and the read message moves to row
        // 4.
        EXPECT_EQ(chat->messageList.at(c.lineAt + 1)->id, newest.at(c.readIndex)->id);
    }

    // The read report moved the stored read time; a reload and a new message keep the line.
    testkit::ChatHistory more(kChat);
    // Newer than the day's messages (from 08:00) at any hour of the run.
    more.add({.time = std::max(QTime::currentTime().addSecs(60), QTime(8, 1)), .text = QStringLiteral("new")});
    store(more);
    reload(kChat);
    // A new message enters at index 0 and pushes an existing line down by one, from 3 to 4.
    EXPECT_EQ(lineAt(), c.lineAfterNew) << shape().toStdString();
}

// For "newestRead" nothing lies above the read message at first; the new message then takes row 0
// and the line row 1. "nothingUnread" has a valid read position, so its count of 0 alone keeps the
// line away.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadLineTest,
                         ::testing::Values(UnreadCase{"third", 3, 3, 3, 4},
                                           // All read at opening: the line comes with the next message.
                                           UnreadCase{"newestRead", 0, 2, -1, 1},
                                           UnreadCase{"notLoaded", -1, 4, -1, -1}, UnreadCase{"nothingUnread", 3, 0, -1, -1}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- day separators and paging ---

TEST_F(ChatTest, ThreeDaysGiveThreeSeparatorsEachAboveItsFirst)
{
    testkit::ChatHistory history(kChat);
    // 50, 70 and 80 messages make 200, just what the first load takes, so no paging is involved.
    history.addDay(daysAgo(2), 50);
    history.addDay(daysAgo(1), 70);
    history.addDay(QDate::currentDate(), 80, QTime(0, 30));
    store(history);
    open(kChat);

    EXPECT_EQ(realMessages().size(), 200);
    EXPECT_EQ(shape().count(QLatin1Char('T')), 3);
    expectSeparatorsAboveEachDay(chat->messageList.value());
    // The list is newest first, so its last row is the oldest day's separator.
    EXPECT_EQ(shape().back(), QLatin1Char('T'));

    // A reload whose messages are all of the last separator's day still starts with one.
    testkit::ChatHistory today(QStringLiteral("c-today"));
    today.addDay(QDate::currentDate(), 5, QTime(0, 10));
    store(today);
    open(QStringLiteral("c-today"));
    // Five messages with their separator behind them, since it stands at the older end.
    EXPECT_EQ(shape(), QStringLiteral("mmmmmT"));
    reload(QStringLiteral("c-today"));
    EXPECT_EQ(shape(), QStringLiteral("mmmmmT"));
}

struct PageCase {
    const char *name;
    int older;        // stored messages older than the first 200
    bool fromServer;  // the store lacks them; the server has them
    // Whether further pages may be asked for after this one: a full page of 30 says yes, a shorter
    // one says the history has ended.
    bool hasMore;
};

// Loads one page beyond the first 200 messages, either from the store or from the server.
class PagingTest : public ChatTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PagingTest, APageOfThirtyKeepsPaging)
{
    const PageCase &c = GetParam();
    testkit::ChatHistory history(kChat);
    // The page's newest messages share the oldest shown day: its separator moves up.
    history.addDay(daysAgo(1), c.older + 20);
    // Together with 20 of yesterday's messages these make the 200 first shown; exactly c.older
    // remain for the page.
    history.addDay(QDate::currentDate(), 180, QTime(0, 30));
    auto served = std::make_shared<testkit::FakeMessageHistory>();
    history.serveFrom(*served);
    testkit::FakeMessageHistory::serve(server, served);
    // Stores the messages from index c.older on, so the oldest ones are known to the server alone.
    if (c.fromServer)
        testkit::await(history.storeInto(main(), c.older, history.messages().size()));
    else
        store(history);
    open(kChat);
    ASSERT_EQ(realMessages().size(), 200);

    // The top-most row comes within 8 of the end while moving towards older messages.
    const int size = int(chat->messageList.size());
    // Ends 12 rows before the end, outside the border of 8, so it only gives the next report
    // something to be compared with.
    list.showRange(size - 20, size - 12);
    const int before = changes();
    // Both edges are now further towards the old end, and the last row is in reach: this report
    // starts the page.
    list.showRange(size - 10, size - 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return changes() > before; }));
    EXPECT_EQ(realMessages().size(), 200 + c.older);
    EXPECT_EQ(chat->hasMore, c.hasMore);
    EXPECT_FALSE(chat->isLoadingMore);
    // Still one separator each for yesterday and today: yesterday's was moved above the page's
    // messages, not doubled.
    EXPECT_EQ(shape().count(QLatin1Char('T')), 2);
    expectSeparatorsAboveEachDay(chat->messageList.value());
    // The server is not asked when the store can fill the page by itself.
    EXPECT_EQ(server.count(fendal::MessageApi::listPath), c.fromServer ? 1 : 0);

    // A reload keeps the pages read (as many as the list holds) and allows paging again.
    reload(kChat);
    EXPECT_EQ(realMessages().size(), 200 + c.older);
    // True even after the short page of 29 had ended paging: a reload starts that question afresh.
    EXPECT_TRUE(chat->hasMore);
    expectSeparatorsAboveEachDay(chat->messageList.value());
}

INSTANTIATE_TEST_SUITE_P(Cases, PagingTest,
                         ::testing::Values(PageCase{"thirtyStored", 30, false, true}, PageCase{"twentyNineServed", 29, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatTest, MovingTowardsNewerRowsNeverLoadsAPage)
{
    testkit::ChatHistory history(kChat);
    // 230 messages are the first 200 plus one full page of 30, so paging is still allowed
    // afterwards and only the direction can hold it back.
    history.addDay(QDate::currentDate(), 230, QTime(0, 10));
    store(history);
    open(kChat);
    const int size = int(chat->messageList.size());
    list.showRange(size - 10, size - 1); // the first report counts as moving up: one page
    ASSERT_TRUE(testkit::waitUntil([&] { return realMessages().size() == 230; }));
    const int after = int(chat->messageList.size());

    list.showRange(after - 12, after - 3); // downwards, still within 8 of the end
    list.showRange(after - 13, after - 4);
    // A page that must not start gives nothing to wait for, so a pause comes before the check.
    testkit::settle(50);
    EXPECT_EQ(chat->messageList.size(), after);
    EXPECT_FALSE(chat->isLoadingMore);
}

// A page the server fails or answers with the wrong kind of data: the list stays as it was.
struct BadPageCase {
    const char *name;
    testkit::ApiReply reply;
    bool hasMore; // an answer without a message list is an empty page: paging ends
};

// Lets the one page request go wrong and checks that neither the rows nor the loading state
// suffer.
class BadPageTest : public ChatTest, public ::testing::WithParamInterface<BadPageCase> {};

TEST_P(BadPageTest, LeavesTheListAndGoesOn)
{
    testkit::ChatHistory history(kChat);
    history.addDay(QDate::currentDate(), 40, QTime(0, 10));
    testkit::await(history.storeInto(main(), 10, 40)); // 30 stored, 10 only on the server
    // Registered before opening; the 30 stored messages need no answer from the server until the
    // view nears the old end.
    server.on(fendal::MessageApi::listPath, GetParam().reply);
    open(kChat);
    const int size = int(chat->messageList.size());
    list.showRange(size - 5, size - 1);
    // Both conditions are needed: isLoadingMore is also false before the page has started, so
    // alone it could pass too early.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::MessageApi::listPath) == 1 && !chat->isLoadingMore; }));
    testkit::settle(20);
    EXPECT_EQ(chat->hasMore, GetParam().hasMore);
    EXPECT_EQ(realMessages().size(), 30);
    // The size counts separators too, so a failed page may not leave one behind.
    EXPECT_EQ(chat->messageList.size(), size);
}

// A failure or an unreadable item leaves paging open for another try. "msgs" as the text "[]" is
// not a list, counts as an empty page and so ends paging.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPageTest,
    ::testing::Values(BadPageCase{"failed", testkit::ApiReply::status(500, QStringLiteral("boom")), true},
                      BadPageCase{"itemOfTheWrongKind",
                                  testkit::ApiReply::ok(QJsonObject{{QStringLiteral("msgs"),
                                                                     QJsonArray{QJsonObject{{QStringLiteral("_p"), QStringLiteral("x")}}}}}),
                                  true},
                      BadPageCase{"notAList", testkit::ApiReply::ok(QJsonObject{{QStringLiteral("msgs"), QStringLiteral("[]")}}), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatTest, AOneToOneChatShowsItsPeer)
{
    QJsonObject peer = testkit::FakeApiCatalogue::user(3001, QStringLiteral("Alice"));
    peer.insert(QStringLiteral("user_uuid"), kPeer);
    // With this value isTempChat() answers true at the end.
    peer.insert(QStringLiteral("friend_type"), 2);
    // The answer has to be in the catalogue before the chat opens, because opening is what asks
    // for the peer.
    catalogue->setData(QStringLiteral("core/channel/friend/account_find"), QJsonObject{{QStringLiteral("friend"), peer}});
    open(kChat);
    // open returns before the peer's data is in, so the title is waited for.
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->title.value() == QStringLiteral("Alice"); }));
    ASSERT_TRUE(chat->userInfo.has_value());
    EXPECT_EQ(chat->userInfo->userUUid, kPeer);
    // The peer is also put into the shared users, where other code can find it by its uuid.
    EXPECT_TRUE(users->users.contains(kPeer));
    EXPECT_TRUE(chat->isTempChat());
}

// --- message updates ---

struct UpdateCase {
    const char *name;
    // An empty channel and no channel at all are different cases: the empty one reloads the chat,
    // the missing one does not.
    std::optional<QString> channel;
    bool reloads;
};

// Announces one changed message on the event bus and sees whether the open chat reloads.
class UpdateTest : public ChatTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateTest, ReloadsOnlyForItsChannelOrNone)
{
    testkit::ChatHistory history(kChat);
    history.addDay(QDate::currentDate(), 3);
    store(history);
    open(kChat);
    const int before = changes();
    // Through the instance's bus, as the library announces it.
    main().eventBus().emitMessageUpdate(MessageModel::create(QStringLiteral("x"), fendal::MessageFields{.channel = GetParam().channel}));
    // Reloading and non-reloading cases wait the same fixed time, as the latter have no event to
    // wait for.
    testkit::settle(100);
    EXPECT_EQ(changes() > before, GetParam().reloads);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateTest,
                         ::testing::Values(UpdateCase{"same", kChat, true}, UpdateCase{"empty", QString(), true},
                                           UpdateCase{"other", kOther, false}, UpdateCase{"none", std::nullopt, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- jumps ---

TEST_F(ChatTest, JumpsOnlyToLoadedMessagesAndHighlightsForASecond)
{
    // The highlight's one second is measured on this clock, which allows checking its very last
    // millisecond.
    fendal::ManualClock clock;
    testkit::ChatHistory history(kChat);
    history.addDay(QDate::currentDate(), 20);
    store(history);
    open(kChat);

    // Neither a token that is not loaded nor 0 may scroll the list or leave a highlight.
    chat->jumpToMessageByTime(123);
    chat->jumpToMessageByTime(0);
    EXPECT_TRUE(list.jumps.isEmpty());
    EXPECT_EQ(chat->highlightIndex.value(), -1);

    // Index 5 of the history is also row 5 of the list: the only separator stands behind the 20
    // messages and there is no unread line.
    const MessageModelPtr target = history.newestFirst().at(5);
    chat->jumpToMessageByTime(*target->pubTimeServer);
    ASSERT_EQ(list.jumps.size(), 1);
    EXPECT_EQ(list.jumps.first(), std::pair(5, 0.1));
    EXPECT_EQ(chat->highlightIndex.value(), 5);
    // At 999 ms the row is still marked; the next millisecond completes the second and sets the
    // index back to -1.
    clock.advanceMs(999);
    EXPECT_EQ(chat->highlightIndex.value(), 5);
    clock.advanceMs(1);
    EXPECT_EQ(chat->highlightIndex.value(), -1);

    // Opened at a message: the jump follows the first load.
    chat->setupChannel(kChat, QStringLiteral("Chat"), kPeer, *history.newestFirst().at(7)->pubTimeServer);
    ASSERT_TRUE(testkit::waitUntil([&] { return list.jumps.size() == 2; }));
    EXPECT_EQ(list.jumps.last(), std::pair(7, 0.1));
    // The target is used up by the jump, so it does not stay behind for a later load.
    EXPECT_FALSE(chat->targetMsgPubTime.has_value());
}

// --- late answers ---

TEST_F(ChatTest, LateAnswersNeverReachTheNextChat)
{
    testkit::ChatHistory a(kChat);
    a.addDay(QDate::currentDate(), 40, QTime(0, 10));
    // Keeps the ten oldest messages out of the store, so scrolling up has to ask the server.
    testkit::await(a.storeInto(main(), 10, 40));
    auto served = std::make_shared<testkit::FakeMessageHistory>();
    a.serveFrom(*served);
    server.on(fendal::MessageApi::listPath, [served](const testkit::ApiRequest &request) {
        // The delay of 300 ms leaves room to switch chats while the page is under way.
        return testkit::ApiReply::ok(served->page(request.jsonObject())).after(300);
    });
    testkit::ChatHistory b(kOther);
    b.addDay(QDate::currentDate(), 5, QTime(1, 0));
    store(b);

    open(kChat);
    const int size = int(chat->messageList.size());
    list.showRange(size - 5, size - 1); // a page from the server, answered late
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->isLoadingMore; }));
    // A reload of A started right before the switch.
    chat->handleMessageUpdate(MessageModel::create(QStringLiteral("x"), fendal::MessageFields{.channel = kChat}));
    // Now both a page and a reload of the first chat are unfinished while the second one opens.
    open(kOther);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::MessageApi::listPath) == 1; }));
    // Longer than the 300 ms delay, so the late page has arrived by the time the list is checked.
    testkit::settle(400);

    EXPECT_EQ(realMessages().size(), 5);
    for (const MessageModelPtr &m : realMessages())
        EXPECT_EQ(m->channel, kOther);
    // The flags have to be those of the new chat: the abandoned page may not leave it loading, nor
    // end its paging.
    EXPECT_FALSE(chat->isLoadingMore);
    EXPECT_TRUE(chat->hasMore);
}

TEST_F(ChatTest, AControllerRemovedWhileAPageLoadsIsUntouched)
{
    testkit::ChatHistory a(kChat);
    a.addDay(QDate::currentDate(), 40, QTime(0, 10));
    testkit::await(a.storeInto(main(), 10, 40));
    auto served = std::make_shared<testkit::FakeMessageHistory>();
    a.serveFrom(*served);
    server.on(fendal::MessageApi::listPath, [served](const testkit::ApiRequest &request) {
        return testkit::ApiReply::ok(served->page(request.jsonObject())).after(200);
    });
    open(kChat);
    const int size = int(chat->messageList.size());
    list.showRange(size - 5, size - 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->isLoadingMore; }));
    // A QPointer turns null when the object is destroyed, so it does not keep the controller alive
    // or dangle.
    const QPointer<TestChat> removed = chat.data();
    int changed = 0;
    // Counts changes from here on; destroying messageList ends the connection by itself.
    QObject::connect(&removed->messageList, &fendal::ObservableBase::changed, [&] { ++changed; });
    // Removes the chat while its request is still open; the answer, 200 ms after the request, then
    // finds no controller.
    engine->registry().remove<ChatPaneController>();
    testkit::settle(400);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(ChatBaseController::getController(engine->registry()), nullptr);
}

// --- translation ---

class TranslateTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // Answers with one result per token in the request. The delay is read on each request, so
        // a test may still set replyDelayMs after the set-up.
        server.on(fendal::MessageApi::translatePath, [this](const testkit::ApiRequest &request) {
            QJsonArray results;
            for (const QJsonValue &token : request.jsonObject().value(QStringLiteral("msg_pub")).toArray())
                results.append(QJsonObject{{QStringLiteral("msg_pub"), token}, {QStringLiteral("target_text"), QStringLiteral("translated")}});
            return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("results"), results}}).after(replyDelayMs);
        });
    }
    // Joins the tokens of all translate requests, so a token asked for twice shows up twice,
    // however the requests were split.
    QList<qint64> asked() const
    {
        QList<qint64> tokens;
        for (const testkit::ApiRequest &r : server.requests(fendal::MessageApi::translatePath)) {
            for (const QJsonValue &t : r.jsonObject().value(QStringLiteral("msg_pub")).toArray())
                tokens << t.toInteger();
        }
        return tokens;
    }
    int replyDelayMs = 0;
};

TEST_F(TranslateTest, AsksOnlyForForeignReceivedRowsOnScreen)
{
    const QString foreign = QStringLiteral("你好世界");
    testkit::ChatHistory history(kChat);
    const QTime t(9, 0);
    const auto candidate = history.add({.time = t, .text = foreign});
    // A reply counts by its own text, which is foreign here, so it is expected to be translated
    // like a plain message.
    const auto reply = history.add({.type = 7, .time = t.addSecs(1), .text = foreign, .subType = 1});
    // Ties the reply to the quoted message both as an object and by the token in refPubToken.
    reply->replyMsg = candidate;
    reply->refPubToken = QString::number(*candidate->pubTimeServer);
    history.add({.sender = kMe, .time = t.addSecs(2), .text = foreign});                       // own
    history.add({.time = t.addSecs(3), .text = foreign, .isBurn = 1});                         // unopened burn
    history.add({.time = t.addSecs(4), .text = QStringLiteral("plain English")});              // current language
    history.add({.type = 2, .time = t.addSecs(5), .text = QString()});                         // picture, no caption
    const auto translated = history.add({.time = t.addSecs(6), .text = foreign});
    store(history);
    // Automatic translation is switched on per conversation, so the row has to be saved before the
    // chat opens.
    saveRow([] {
        fendal::ConversationModel row(kChat);
        row.isAutoTranslate = 1;
        return row;
    }());
    // Gives this message a finished translation into English, so it must not be asked for again
    // although its text is foreign.
    testkit::await(main().message().updateMessageTranslate(kChat, *translated->pubTimeServer, QStringLiteral("en"),
                                                           QStringLiteral("done")));
    // Holds the answer back long enough for the second translateMessage below to meet requests
    // still in flight.
    replyDelayMs = 200;
    open(kChat);
    // The list comes to rest with every row on screen.
    list.showRange(0, int(chat->messageList.size()) - 1);

    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::MessageApi::translatePath) == 1; }));
    const QList<qint64> tokens = asked();
    // Compared as sets, because the order in which the rows are asked for does not matter.
    EXPECT_EQ(QSet<qint64>(tokens.begin(), tokens.end()), (QSet<qint64>{*candidate->pubTimeServer, *reply->pubTimeServer}));
    // While those are in flight, rest on the list again: nothing is asked twice.
    EXPECT_TRUE(chat->translatingPubTimes.contains(*candidate->pubTimeServer));
    // Started without waiting, as the view would do it. The tokens in translatingPubTimes are what
    // keeps this second run from asking again.
    fendal::runDetached(chat->translateMessage(), chat);
    // A token leaves the set when its answer has been handled, so an empty set means the texts can
    // be checked.
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->translatingPubTimes.isEmpty(); }));
    EXPECT_EQ(server.count(fendal::MessageApi::translatePath), 1);
    for (const MessageModelPtr &m : realMessages()) {
        if (m->id == candidate->id || m->id == reply->id) {
            EXPECT_EQ(m->translatedText, QStringLiteral("translated"));
        }
    }
}

TEST_F(TranslateTest, NothingIsTranslatedWithAutoTranslateOff)
{
    testkit::ChatHistory history(kChat);
    history.add({.text = QStringLiteral("你好世界")});
    store(history);
    open(kChat);
    list.showRange(0, 1);
    // Calling it directly as well shows that the setting is checked inside translateMessage and
    // not only where the view reports its rows.
    fendal::runDetached(chat->translateMessage(), chat);
    testkit::settle(100);
    EXPECT_EQ(server.count(fendal::MessageApi::translatePath), 0);
}

// --- the group's data ---

struct MemberTypeCase {
    const char *name;
    // An empty optional here and in the next two fields leaves the key out of the group's data,
    // which is not the same as sending 0.
    std::optional<qint64> memberType;
    // Going by the table, 2 grants plain members the right to set the self-destruct time and 1
    // denies it; timedManager does the same for managers.
    std::optional<qint64> timedMember;
    std::optional<qint64> timedManager;
    int currentMemberType;
    bool canChangeBurnTimer;
};

// Serves a group with the given fields and checks the role and the right worked out from them.
class MemberTypeTest : public ChatTest, public ::testing::WithParamInterface<MemberTypeCase> {};

TEST_P(MemberTypeTest, RoleAndSelfDestructRight)
{
    const MemberTypeCase &c = GetParam();
    QJsonObject group = testkit::FakeApiCatalogue::group(77);
    // Takes out whatever the ready-made group holds, so that a case without a member type really
    // sends none.
    group.remove(QStringLiteral("current_member_type"));
    if (c.memberType)
        group.insert(QStringLiteral("current_member_type"), *c.memberType);
    if (c.timedMember)
        group.insert(QStringLiteral("is_timed_member"), *c.timedMember);
    if (c.timedManager)
        group.insert(QStringLiteral("is_timed_manager"), *c.timedManager);
    catalogue->setData(fendal::GroupChatApi::groupInfoPath, group);
    openController();
    chat->setupChannel(QStringLiteral("g77"), QStringLiteral("Group"), QStringLiteral("77"), 0);
    // Role and right are filled from the group's answer, which comes after setupChannel has
    // returned.
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->groupInfo.value().has_value(); }));
    EXPECT_EQ(chat->currentMemberType(), c.currentMemberType);
    EXPECT_EQ(chat->canChangeBurnTimer, c.canChangeBurnTimer);
}

// Without a type the role is 0 and the member's switch applies. The owner needs no switch, and a
// manager goes by the manager's one: 2 allows, 1 denies even though members are allowed. Type 5 is
// denied with both at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemberTypeTest,
    ::testing::Values(MemberTypeCase{"missingCountsAsMember", std::nullopt, 2, std::nullopt, 0, true},
                      MemberTypeCase{"missingMemberNotTimed", std::nullopt, 1, 2, 0, false},
                      MemberTypeCase{"owner", 1, std::nullopt, std::nullopt, 1, true},
                      MemberTypeCase{"manager", 3, 2, 2, 3, true}, MemberTypeCase{"managerNotTimed", 3, 2, 1, 3, false},
                      MemberTypeCase{"other", 5, 2, 2, 5, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatTest, AOneToOneChatCountsAsTypeOne)
{
    open(kChat);
    // A chat without a group answers with the same number as a group's owner, so code that checks
    // for 1 lets both through.
    EXPECT_EQ(chat->currentMemberType(), 1);
    EXPECT_FALSE(chat->isGroupChat());
    EXPECT_EQ(chat->groupId(), 0);
}

TEST_F(ChatTest, AGroupLoadsTitlePinsAndMembersASecondAfterOpening)
{
    // Keeps the one-second delay of the member list in the test's hands.
    fendal::ManualClock clock;
    QJsonObject group = testkit::FakeApiCatalogue::group(77);
    group.insert(QStringLiteral("name"), QStringLiteral("Hikers"));
    group.insert(QStringLiteral("member_count"), 3);
    catalogue->setData(fendal::GroupChatApi::groupInfoPath, group);
    openController();
    chat->setupChannel(QStringLiteral("g77"), QStringLiteral("Group"), QStringLiteral("77"), 0);
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->groupInfo.value().has_value(); }));
    // Built from the group's name and member_count, in place of the title given to setupChannel.
    EXPECT_EQ(chat->title.value(), QStringLiteral("Hikers (3)"));
    EXPECT_EQ(chat->groupId(), 77);
    // The group's data has arrived, yet the members are not asked for until the clock moves.
    EXPECT_EQ(server.count(fendal::GroupChatApi::memberListPath), 0);
    clock.advanceMs(1000);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::GroupChatApi::memberListPath) == 1; }));
    EXPECT_EQ(server.requests(fendal::GroupChatApi::memberListPath).first().jsonObject().value(QStringLiteral("limit")).toInteger(), 100);
}

// --- multi-select ---

TEST_F(ChatTest, NineMessagesAtMostAreChecked)
{
    // The messages below are ticked directly, so no channel has to be loaded.
    openController();
    QList<MessageModelPtr> messages;
    for (int i = 0; i < 10; ++i)
        messages << MessageModel::create(QStringLiteral("id%1").arg(i));
    for (int i = 0; i < 9; ++i)
        chat->addMessageCheckItem(messages.at(i));
    EXPECT_EQ(chat->checkedMessages.size(), 9);

    // The tenth tick is turned down with a toast and changes nothing in the selection.
    chat->addMessageCheckItem(messages.at(9));
    auto *toast = qobject_cast<TextToast *>(engine->overlay().toasts().current());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), QStringLiteral("最多选择9条消息"));
    EXPECT_EQ(chat->checkedMessages.size(), 9);
    EXPECT_FALSE(chat->getMessageCheckStatus(*messages.at(9)));

    // Adding a message that is already ticked unticks it. That leaves 8, so the message refused
    // before now fits as the ninth.
    chat->addMessageCheckItem(messages.at(4));
    EXPECT_FALSE(chat->getMessageCheckStatus(*messages.at(4)));
    chat->addMessageCheckItem(messages.at(9));
    EXPECT_TRUE(chat->getMessageCheckStatus(*messages.at(9)));
    // Newly ticked messages go to the end: the selection keeps the order of ticking, not that of
    // the list.
    EXPECT_EQ(chat->checkedMessages.last()->id, QStringLiteral("id9"));
    EXPECT_EQ(chat->checkedMessages.size(), 9);
}

// --- bad input ---

TEST_F(ChatTest, ExtraInformationOfTheWrongKindNeverStopsTheLoad)
{
    testkit::ChatHistory history(kChat);
    // The three extras are valid JSON that is no object, no JSON at all, and an object whose
    // expiry time is text instead of a number.
    history.add({.time = QTime(9, 0), .isBurn = 1, .extraInfo = QStringLiteral("[1, 2]")});
    history.add({.time = QTime(9, 1), .isBurn = 1, .extraInfo = QStringLiteral("not json")});
    history.add({.time = QTime(9, 2), .extraInfo = QStringLiteral("{\"burnExpireTime\": \"soon\"}")});
    store(history);
    open(kChat);
    EXPECT_EQ(realMessages().size(), 3);
    // No usable expiry time could be read, so no countdown may have been started, not even for the
    // two burn messages.
    EXPECT_EQ(timers->countingSize(), 0);
}

TEST_F(ChatTest, TheShellFindsTheChatAndHandsItVoiceCallsAndPins)
{
    // Before the controller exists the lookup gives nullptr, so callers have to expect that.
    EXPECT_EQ(ChatBaseController::getController(engine->registry()), nullptr);
    openController();
    EXPECT_EQ(ChatBaseController::getController(engine->registry()), chat.data());
    // Sets the channel by hand instead of through setupChannel, so the voice list has a channel to
    // ask about without loading a chat.
    chat->channel = kChat;
    // The shell reaches the chat through the ChatPaneController type; what is called on pane below
    // shows up in chat.
    auto *pane = engine->registry().find<ChatPaneController>();
    pane->setVoiceCallPermission(true);
    EXPECT_TRUE(chat->voiceCallPermission.value());
    catalogue->setData(QStringLiteral("agora/v1/channel/room/user/list"),
                       QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("user_id"), 5},
                                                                                   {QStringLiteral("avatar"), QStringLiteral("a.png")}}}}});
    pane->requestVoiceUserList();
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->voiceUserList.size() == 1; }));
    EXPECT_EQ(chat->voiceUserList.at(0).avatar, QStringLiteral("a.png"));
    // Puts one pin in first, so that the empty list at the end shows that getPinList cleared it.
    chat->pinList.assign({fendal::PinMessageModel{}});
    pane->getPinList(); // not a group: no pins
    ASSERT_TRUE(testkit::waitUntil([&] { return chat->pinList.isEmpty(); }));
}

} // namespace
} // namespace chattest
