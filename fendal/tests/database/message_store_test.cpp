/*
 * Drives the message store through its calls and checks what each leaves behind: the stored rows,
 * the conversation row of the chat, and the events sent out. Tests that count events call
 * resetEvents() before the step under test, and then settle() or a wait before they look. Two time
 * tokens run through the code: the server's, by which messages are looked up, and the local one,
 * which ties the copies of an own message together. Pages, bulk storing, deletion with its files,
 * search and translations follow, and the conversion tests at the end work without the store
 * fixture.
 */
#include "store_fixture.h"

#include "database/database_converter.h"
#include "util/safe_path.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace storetest;

namespace {

// A message without a text shows as "<null>", which keeps it apart from one whose text is empty.
QStringList textsOf(const QList<MessageModelPtr> &list)
{
    QStringList out;
    for (const auto &m : list)
        out << m->text.value_or(QStringLiteral("<null>"));
    return out;
}

// A message without a server token shows as -1 instead of dropping out, so the length still tells
// how many were found.
QList<qint64> tokensOf(const QList<MessageModelPtr> &list)
{
    QList<qint64> out;
    for (const auto &m : list)
        out << m->pubTimeServer.value_or(-1);
    return out;
}

// extraInfo and the like are held as text, so the tests build them as objects and turn them into
// compact JSON here.
QString jsonText(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

using MessageStoreTest = StoreTest;

// ---- duplicates and own messages ----

TEST_F(MessageStoreTest, SameMessageReceivedTwiceIsStoredAndAnnouncedOnce)
{
    auto first = msg(kChannel, 1000, QStringLiteral("once"));
    auto again = msg(kChannel, 1000, QStringLiteral("once")); // another delivery: new local id
    run(messages().save(first));
    resetEvents();
    run(messages().save(again));
    // An event that must not come gives nothing to wait for; settle() gives a stray one time to
    // arrive before the lists are checked.
    settle();

    EXPECT_EQ(page(kChannel).size(), 1);
    EXPECT_TRUE(messageEvents.isEmpty());
    EXPECT_TRUE(conversationEvents.isEmpty());
    EXPECT_EQ(row(kChannel)->unreadCount, 1);
}

TEST_F(MessageStoreTest, OverlappingSavesOfOneMessageStoreItOnce)
{
    auto a = msg(kChannel, 1000, QStringLiteral("race"));
    auto b = msg(kChannel, 1000, QStringLiteral("race"));
    // Both saves are started before either is awaited, so looking for a duplicate and inserting
    // have to act as one step. If both looked before either wrote, there would be two rows and an
    // unread count of 2.
    auto ta = messages().save(a);
    auto tb = messages().save(b);
    run(std::move(ta));
    run(std::move(tb));
    EXPECT_EQ(page(kChannel).size(), 1);
    EXPECT_EQ(row(kChannel)->unreadCount, 1);
}

// Saves started while the store is still opening keep their order: one started just after the
// opening must not overtake one that waited for it (a message's "sending" save would otherwise
// overwrite its sent copy).
TEST_F(MessageStoreTest, SavesStartedWhileTheStoreOpensKeepTheirOrder)
{
    // The test stands on this: with the database already open, none of the saves below would have
    // to wait and their order would prove nothing.
    ASSERT_EQ(messages().handle(), nullptr);
    auto other = msg(kChannel, std::nullopt, QStringLiteral("other"), kMe);
    auto sending = msg(kChannel, std::nullopt, QStringLiteral("sending"), kMe);
    auto sent = MessageModel::fromJson(sending->toJson());
    // The id is set by hand after the copy through JSON, so that both models name the same row and
    // the later write wins.
    sent->id = sending->id;
    sent->text = QStringLiteral("sent");
    std::optional<QCoro::Task<>> later;
    // Waits for the opening too, ahead of the "sending" save, and starts the "sent" save the moment
    // it has passed: the "sending" save is still waiting then.
    auto before = [](MessageDatabase &store, MessageModelPtr message, std::optional<QCoro::Task<>> &started) -> QCoro::Task<> {
        // The coroutine stops here until the database is open. It then starts the save without
        // awaiting it and hands the task out through the reference, to be completed at the end of
        // the test.
        co_await store.checkDatabase();
        started = store.save(std::move(message));
    };
    // The order of these three calls is the point. The first sets off the opening, the waiter
    // queues second and "sending" third. Once the store is open the waiter resumes first and
    // starts "sent" while "sending" has still to be written, yet "sent" must end up as the stored
    // text.
    auto opening = messages().save(other);
    auto waiter = before(messages(), sent, later);
    auto waiting = messages().save(sending);
    run(std::move(opening));
    run(std::move(waiter));
    run(std::move(waiting));
    ASSERT_TRUE(later.has_value());
    run(std::move(*later));
    // "other" is in the page too, so only rows with the shared id are gathered; one entry also
    // shows that no second row was made.
    QStringList texts;
    for (const auto &m : page(kChannel))
        if (m->id == sending->id)
            texts << m->text.value_or(QString());
    EXPECT_EQ(texts, QStringList{QStringLiteral("sent")});
}

TEST_F(MessageStoreTest, ServerCopyOfOwnMessageReplacesTheLocalOneAndTheEchoIsNotStoredAgain)
{
    // The send pipeline stores the local copy, then the server's answer under the same id.
    auto local = msg(kChannel, std::nullopt, QStringLiteral("mine"), kMe);
    local->pubTimeLocal = 7770;
    local->sendStatus = 3;
    run(messages().save(local));
    auto answer = std::make_shared<MessageModel>(*local);
    // The id stays and the server token is new, so this write replaces the local row instead of
    // adding one.
    answer->pubTimeServer = 7777;
    answer->sendStatus = 1;
    run(messages().save(answer));

    auto rows = page(kChannel);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->id, local->id);
    EXPECT_EQ(rows[0]->pubTimeServer, 7777);
    EXPECT_EQ(rows[0]->sendStatus, 1);

    // The same message reaches our own subscription with a fresh local id.
    auto echo = std::make_shared<MessageModel>(*answer);
    // The echo has both tokens of the stored row but another id and no send status. It must
    // neither add a row nor wipe the status, and it sends no event.
    echo->id = freshId();
    echo->sendStatus = std::nullopt;
    resetEvents();
    run(messages().save(echo));
    settle();
    EXPECT_EQ(page(kChannel).size(), 1);
    EXPECT_TRUE(messageEvents.isEmpty());
    // An own message never counts as unread.
    EXPECT_EQ(row(kChannel)->unreadCount, 0);
}

TEST_F(MessageStoreTest, EchoArrivingBeforeTheSendAnswerIsNotStoredAndTheAnswerStillReplaces)
{
    auto local = msg(kChannel, std::nullopt, QStringLiteral("mine"), kMe);
    local->pubTimeLocal = 7770;
    run(messages().save(local));
    auto echo = std::make_shared<MessageModel>(*local);
    echo->id = freshId();
    // The stored row has no server token yet, so the echo's 7777 matches nothing; the shared local
    // token 7770 is what gives it away.
    echo->pubTimeServer = 7777;
    run(messages().save(echo));
    auto answer = std::make_shared<MessageModel>(*local);
    answer->pubTimeServer = 7777;
    // Carries the id of the local row and so replaces it. Had the echo been stored, the page would
    // now hold two rows with the token 7777.
    run(messages().save(answer));

    const auto rows = page(kChannel);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->id, local->id);
    EXPECT_EQ(rows[0]->pubTimeServer, 7777);
}

// The server's copy of an own message, arriving after the send was confirmed: the first row of the
// channel with the same local token decides. Stored: 'mine' (local token 7770, confirmed as 7777).
struct OwnCopyCase {
    const char *name;
    // The copy's pubTimeLocal; 7770 is the one that the stored message has.
    qint64 localToken;
    qint64 serverToken;
    int type;
    // False gives the copy a fresh id, as an echo has; true makes it a rewrite of the stored row.
    bool sameId;
    bool stored;
};

class OwnCopyTest : public StoreTest, public ::testing::WithParamInterface<OwnCopyCase> {};

// A copy with local token 7770 and a fresh id is refused even when its server token is 7790. Under
// the row's own id the same tokens are a rewrite and go in. With 7780 no row matches, so it counts
// as another send. The last case has those same tokens and is refused for its type, 9.
TEST_P(OwnCopyTest, FirstRowWithTheSameLocalTokenDecides)
{
    auto local = msg(kChannel, std::nullopt, QStringLiteral("mine"), kMe);
    local->pubTimeLocal = 7770;
    run(messages().save(local));
    auto confirmed = std::make_shared<MessageModel>(*local);
    confirmed->pubTimeServer = 7777;
    run(messages().save(confirmed));

    const OwnCopyCase &c = GetParam();
    auto copy = std::make_shared<MessageModel>(*local);
    if (!c.sameId)
        copy->id = freshId();
    copy->pubTimeLocal = c.localToken;
    copy->pubTimeServer = c.serverToken;
    copy->type = c.type;
    copy->text = QStringLiteral("copy");
    run(messages().save(copy));

    // Both tokens are asked for, since a stored copy carries the case's own: for AnotherSend, 7790
    // finds the copy and 7777 still finds 'mine'.
    const QStringList texts = textsOf(run(messages().selectMessageWithTimeToken(kChannel, {7777, c.serverToken})));
    EXPECT_EQ(texts.contains(QStringLiteral("copy")), c.stored) << texts.join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnCopyTest,
    ::testing::Values(OwnCopyCase{"EchoOfTheConfirmedSend", 7770, 7777, 1, false, false},
                      // Another server token, the same send: still the confirmed row's copy.
                      OwnCopyCase{"SameLocalTokenAsAConfirmedRow", 7770, 7790, 1, false, false},
                      OwnCopyCase{"ItsOwnRowUnderItsId", 7770, 7790, 1, true, true},
                      OwnCopyCase{"AnotherSend", 7780, 7790, 1, false, true},
                      OwnCopyCase{"AnEditIsNeverStored", 7780, 7790, 9, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessageStoreTest, ReplyGetsItsTargetFromTheStore)
{
    run(messages().save(msg(kChannel, 1000, QStringLiteral("target"))));
    auto reply = msg(kChannel, 2000, QStringLiteral("answer"));
    reply->type = 7;
    // The target is named by its server token, written as text. The store has to turn it into a
    // number to find the message at 1000.
    reply->refPubToken = QStringLiteral("1000");
    // Stored with a message of another chat, whose conversation row is made while the writes run.
    const auto plain = msg(QStringLiteral("elsewhere"), 2100, QStringLiteral("plain"));
    EXPECT_EQ(run(messages().saveMany({reply, plain})), (QList<bool>{true, true}));
    // The caller's own model is filled in by the save, not just the stored row.
    ASSERT_TRUE(reply->replyMsg);
    EXPECT_EQ(reply->replyMsg->text, QStringLiteral("target"));
    const auto stored = page(kChannel);
    ASSERT_TRUE(stored[0]->replyMsg);
    EXPECT_EQ(stored[0]->replyMsg->text, QStringLiteral("target"));
    // Each chat's row shows its message as it is once stored.
    const auto conversation = row(kChannel);
    ASSERT_TRUE(conversation && conversation->lastMessage);
    // Compared with the reply as it stands after the save. A conversation row made from the model
    // before the target was looked up would lack it.
    EXPECT_EQ(QJsonDocument::fromJson(conversation->lastMessage->toUtf8()).object(), reply->toJson());
    const auto other = row(QStringLiteral("elsewhere"));
    ASSERT_TRUE(other && other->lastMessage);
    EXPECT_EQ(QJsonDocument::fromJson(other->lastMessage->toUtf8()).object(), plain->toJson());

    auto badToken = msg(kChannel, 3000);
    badToken->refPubToken = QStringLiteral("not-a-number");
    run(messages().save(badToken));
    // A reference that is not a number finds no target, but the message is stored all the same:
    // target, reply and this one make three.
    EXPECT_FALSE(badToken->replyMsg);
    EXPECT_EQ(page(kChannel).size(), 3);
}

// ---- sequence numbers and the catch-up ----

struct SequenceCase {
    // In the order of saving. 5, 7, 6 ends below its largest, so a store that went by the last
    // saved number would answer wrongly.
    QList<qint64> stored;
    qint64 asked;
    bool continuous;
};

class SequenceTest : public StoreTest, public ::testing::WithParamInterface<SequenceCase> {};

// The asked number has to be the largest stored plus one: after 5, 7, 6 it is 8 that passes, while
// 7 and 9 fail. An empty channel counts as 0, so 1 passes and 2 does not. 0 and -3 pass although 7
// is stored.
TEST_P(SequenceTest, NextNumberAfterTheLargestStored)
{
    qint64 token = 100;
    for (qint64 s : GetParam().stored) {
        auto m = msg(kChannel, token += 10);
        m->sequence = s;
        // Keeps save() from running its own test for gaps, so these preparations start no
        // catch-up.
        m->isOfflineMessage = true;
        run(messages().save(m));
    }
    EXPECT_EQ(run(messages().isSequenceContinuous(GetParam().asked, kChannel)), GetParam().continuous);
}

INSTANTIATE_TEST_SUITE_P(Cases, SequenceTest,
                         ::testing::Values(SequenceCase{{}, 1, true}, SequenceCase{{}, 2, false},
                                           SequenceCase{{5, 7, 6}, 8, true}, SequenceCase{{5, 7, 6}, 7, false},
                                           SequenceCase{{5, 7, 6}, 9, false}, SequenceCase{{7}, 0, true},
                                           SequenceCase{{7}, -3, true}));

TEST_F(MessageStoreTest, LiveGapStartsTheCatchUpAndContinuityRecordsTheToken)
{
    auto first = msg(kChannel, 1000);
    first->sequence = 1;
    run(messages().save(first));
    // The token is reported apart from the save's own result, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(testkit::waitUntil([&] { return timestamps.size() == 1; }));
    EXPECT_EQ(timestamps[0], qMakePair(kChannel, qint64(1000)));
    EXPECT_EQ(catchUps, 0);

    auto skipped = msg(kChannel, 3000);
    skipped->sequence = 3;
    run(messages().save(skipped));
    // Sequence 3 after 1 leaves 2 out, which starts one catch-up. The token 3000 is not recorded
    // for it: timestamps still holds one entry at the end.
    ASSERT_TRUE(testkit::waitUntil([&] { return catchUps == 1; }));
    EXPECT_EQ(page(kChannel).size(), 2); // stored all the same

    // A message of the catch-up itself never runs the test.
    auto offline = msg(kChannel, 5000);
    offline->sequence = 9;
    // 9 after 3 would be a gap for a live message; this flag alone makes the difference.
    offline->isOfflineMessage = true;
    run(messages().save(offline));
    settle();
    EXPECT_EQ(catchUps, 1);
    EXPECT_EQ(timestamps.size(), 1);
}

// ---- page queries ----

class PageTest : public StoreTest {
protected:
    // 45 messages at 1000, 1010, ... with a deleted one, a NULL-status one and reactions.
    void SetUp() override
    {
        // Has to come first, since the save at the end needs the store that the base fixture
        // provides.
        StoreTest::SetUp();
        QList<MessageModelPtr> list;
        for (int i = 0; i < 45; ++i) {
            auto m = msg(kChannel, 1000 + 10 * i, QStringLiteral("m%1").arg(i));
            if (i == 44)
                m->status = 2; // deleted: never in a page
            if (i == 43)
                m->status = std::nullopt; // no status: kept by "status != 2"
            list << m;
        }
        // A reaction is a message of type 16 that names its target by server token: 1420 is m42,
        // from 1000 + 10 * 42, and 1000 is m0. The list is captured by reference, so each call
        // appends to it.
        auto reaction = [&](qint64 token, const QString &target, std::optional<qint64> status) {
            auto r = msg(kChannel, token, QStringLiteral("👍"));
            r->type = 16;
            r->refPubToken = target;
            r->status = status;
            list << r;
        };
        reaction(5000, QStringLiteral("1420"), 1);
        reaction(5010, QStringLiteral("1420"), std::nullopt);
        reaction(5020, QStringLiteral("1420"), 2); // deleted reaction: not attached
        reaction(5030, QStringLiteral("1000"), 1);
        run(messages().saveList(list, false, false));
    }
};

TEST_F(PageTest, LimitKeepsTheNewestEligibleMessages)
{
    // Newest first from m43, thirty messages end at m14, as 43 - 29 = 14. The reactions have newer
    // tokens than all of them and must not use up any of the thirty places.
    const auto thirty = page(kChannel, std::nullopt, 30);
    ASSERT_EQ(thirty.size(), 30);
    EXPECT_EQ(thirty.first()->text, QStringLiteral("m43")); // m44 is deleted
    EXPECT_EQ(thirty.last()->text, QStringLiteral("m14"));
    EXPECT_EQ(thirty.first()->status, 0); // a NULL status reads as 0

    // 45 messages less the deleted m44. The four reactions are in the same table and do not show
    // up as messages of their own.
    EXPECT_EQ(page(kChannel).size(), 44); // no limit: every eligible message, no reaction
    EXPECT_EQ(page(kChannel, std::nullopt, 100).size(), 44);
}

TEST_F(PageTest, ReactionsAreAttachedToTheirTargetsInStoreOrder)
{
    const auto all = page(kChannel);
    // Gives a null pointer when no message has the text, which the assert for m42 catches before
    // the pointer is used.
    auto find = [&](const QString &text) {
        for (const auto &m : all)
            if (m->text == text)
                return m;
        return MessageModelPtr();
    };
    const auto target = find(QStringLiteral("m42"));
    ASSERT_TRUE(target && target->emojiReplies);
    // Three reactions name m42. The one with status 2 is dropped, and the one with no status
    // stays, just as such messages stay in a page.
    ASSERT_EQ(target->emojiReplies->size(), 2);
    EXPECT_EQ((*target->emojiReplies)[0]->pubTimeServer, 5000);
    EXPECT_EQ((*target->emojiReplies)[1]->pubTimeServer, 5010);
    EXPECT_FALSE(find(QStringLiteral("m41"))->emojiReplies);

    // The window of the page does not restrict the reactions: those of m0 come along although
    // they are newer than the window's end.
    const auto old = page(kChannel, 1005);
    ASSERT_EQ(old.size(), 1);
    ASSERT_TRUE(old[0]->emojiReplies);
    EXPECT_EQ(old[0]->emojiReplies->size(), 1);
}

TEST_F(PageTest, TimeWindowTakesEitherTokenBelowTheStart)
{
    // Server token above the start, local token below it: included.
    auto skewed = msg(kChannel, 9000, QStringLiteral("skewed"));
    skewed->pubTimeLocal = 1;
    run(messages().save(skewed));
    // Rests on msg() giving a local token slightly below the server's: far enough to bring in m10
    // at 1100, but by no more than 10, or m11 at 1110 would come in as well. "skewed" leads the
    // result because its server token 9000 still decides its place.
    const auto window = page(kChannel, 1100);
    // m10's server token equals the start, its local token lies below it.
    EXPECT_EQ(textsOf(window), (QStringList{QStringLiteral("skewed"), QStringLiteral("m10"), QStringLiteral("m9"), QStringLiteral("m8"),
                                            QStringLiteral("m7"), QStringLiteral("m6"), QStringLiteral("m5"), QStringLiteral("m4"),
                                            QStringLiteral("m3"), QStringLiteral("m2"), QStringLiteral("m1"), QStringLiteral("m0")}));
    // Without either token, never in a window.
    auto tokenless = msg(kChannel, std::nullopt, QStringLiteral("tokenless"));
    // update() also writes a row that is not there yet.
    run(messages().update(tokenless));
    EXPECT_FALSE(textsOf(page(kChannel, 99999)).contains(QStringLiteral("tokenless")));
    EXPECT_TRUE(textsOf(page(kChannel)).contains(QStringLiteral("tokenless")));
}

TEST_F(PageTest, LastMessageAndUnreadCountSkipDeletedAndReactions)
{
    EXPECT_EQ(run(messages().queryLastMessageByChannel(kChannel))->text, QStringLiteral("m43"));
    // Strictly above the token: 1400 belongs to m40, which is not counted.
    EXPECT_EQ(run(messages().queryUnreadCountByChannel(kChannel, 1400)), 3); // m41, m42, m43
    EXPECT_EQ(run(messages().queryUnreadCountByChannel(kChannel, 0)), 44);
    // A channel without messages gives a null pointer, not an error.
    EXPECT_FALSE(run(messages().queryLastMessageByChannel(QStringLiteral("elsewhere"))));
}

TEST_F(PageTest, SelectByTokensIncludesDeletedAndReactions)
{
    // A lookup by token passes over status and type: 1440 is the deleted m44 and 5020 a deleted
    // reaction. The result is newest first whatever the order asked, and 424242, which nobody has,
    // leaves no gap.
    const auto found = run(messages().selectMessageWithTimeToken(kChannel, {1440, 5020, 1000, 424242}));
    EXPECT_EQ(tokensOf(found), (QList<qint64>{5020, 1440, 1000}));
}

TEST_F(MessageStoreTest, ServerTokensThatAreNotPositiveAreFoundToo)
{
    // Rows whose server token is absent, zero or negative: their message time is the local token.
    auto store = [&](std::optional<qint64> server, qint64 local, const QString &text) {
        auto m = msg(kChannel, server, text);
        m->pubTimeLocal = local;
        run(messages().update(m));
    };
    store(std::nullopt, 500, QStringLiteral("none"));
    store(0, 600, QStringLiteral("zero"));
    store(-5, 700, QStringLiteral("negative"));
    // Two orders meet here. The last message goes by the server token, where 0 is above -5 and
    // above none at all. The list below goes by the message time, which for these rows is the
    // local token, so 700 comes before 600.
    EXPECT_EQ(run(messages().queryLastMessageByChannel(kChannel))->text, QStringLiteral("zero"));
    EXPECT_EQ(textsOf(run(messages().selectMessageWithTimeToken(kChannel, {-5, 0}))),
              (QStringList{QStringLiteral("negative"), QStringLiteral("zero")}));

    run(messages().updateMessageTranslate(kChannel, -5, QStringLiteral("en"), QStringLiteral("NEG")));
    // -5 works as a key like any other token, for the translation as well as for the lookup.
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {-5}))[0]->translatedText, QStringLiteral("NEG"));
    // Deleting the token 0 must not catch the row that has no server token: "none" is still in the
    // page afterwards.
    run(messages().deleteMessageByTimeTokens(kChannel, {0}));
    EXPECT_EQ(textsOf(page(kChannel)), (QStringList{QStringLiteral("negative"), QStringLiteral("none")}));

    // A positive token outranks them all, whatever the local tokens.
    store(100, 50, QStringLiteral("positive"));
    EXPECT_EQ(run(messages().queryLastMessageByChannel(kChannel))->text, QStringLiteral("positive"));
    // Above -10 lie -5 and 100. The row with 0 has been deleted, and the one without a server
    // token is not counted.
    EXPECT_EQ(run(messages().queryUnreadCountByChannel(kChannel, -10)), 2); // -5 and 100
}

// ---- bulk storing ----

struct TypeCase {
    const char *name;
    qint64 type;
    std::optional<qint64> subType;
    // Part of the rule: type 12 with subtype 1 is refused in "chsf-me" and stored in the ordinary
    // channel.
    QString channel;
    // True sets both the reference and the target message, which is what a reply of type 7 needs
    // in order to be stored.
    bool withReply;
    bool stored;
};

class SaveListTypeTest : public StoreTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(SaveListTypeTest, TypeFilter)
{
    const TypeCase &c = GetParam();
    auto m = msg(c.channel, 100);
    m->type = c.type;
    m->subType = c.subType;
    if (c.withReply) {
        // The target at 50 is not in the store. A type 7 message passes because the target is
        // attached to it.
        m->refPubToken = QStringLiteral("50");
        m->replyMsg = msg(c.channel, 50);
    }
    // The rule is checked on its own and then through saveList(), so the bulk path cannot drift
    // away from it unseen.
    EXPECT_EQ(MessageDatabase::isNeedSaveForMessageType(*m), c.stored);
    run(messages().saveList({m}, false, false));
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(c.channel, {100})).size(), c.stored ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, SaveListTypeTest,
    ::testing::Values(TypeCase{"keepDuration", 10, 15, kChannel, false, true}, TypeCase{"joinGroup", 10, 3, kChannel, false, false},
                      TypeCase{"createGroup", 10, 2, kChannel, false, true}, TypeCase{"edit", 9, 1, kChannel, false, false},
                      TypeCase{"inviteInSelfChannel", 12, 1, QStringLiteral("chsf-me"), false, false},
                      TypeCase{"inviteElsewhere", 12, 1, kChannel, false, true}, TypeCase{"callJoin", 12, 7, kChannel, false, false},
                      TypeCase{"clubTransfer", 15, std::nullopt, kChannel, false, false},
                      TypeCase{"replyWithoutTarget", 7, 1, kChannel, false, false},
                      TypeCase{"replyWithTarget", 7, 1, kChannel, true, true}, TypeCase{"text", 1, std::nullopt, kChannel, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MessageStoreTest, SaveListKeepsStoredRowsAndReturnsTheChannelUpToItsNewest)
{
    auto kept = msg(kChannel, 1000, QStringLiteral("stored first"));
    run(messages().save(kept));
    // Same token as the stored row but another id and text. The stored row wins, so the result
    // shows "stored first" at that place.
    auto rewrite = msg(kChannel, 1000, QStringLiteral("would overwrite"));
    QList<MessageModelPtr> list{rewrite, msg(kChannel, 3000, QStringLiteral("newest")), msg(kChannel, 2000, QStringLiteral("middle"))};
    run(messages().save(msg(kChannel, 4000, QStringLiteral("after the list"))));
    resetEvents();

    const auto result = run(messages().saveList(list));
    // The list arrives unsorted and the answer comes newest first. It is read from the channel up
    // to the newest token of the list, 3000, so the message at 4000 is left out although it was
    // stored before.
    EXPECT_EQ(textsOf(result), (QStringList{QStringLiteral("newest"), QStringLiteral("middle"), QStringLiteral("stored first")}));
    settle();
    // One event stands for the whole list and carries its newest message.
    ASSERT_EQ(messageEvents.size(), 1);
    EXPECT_EQ(messageEvents[0]->text, QStringLiteral("newest"));
    // The conversation row is recomputed from the newest stored message.
    EXPECT_EQ(row(kChannel)->content, QStringLiteral("after the list"));
    // 1000, 2000, 3000 and 4000: the recount takes in the whole channel, not just the messages of
    // this list.
    EXPECT_EQ(row(kChannel)->unreadCount, 4);
}

TEST_F(MessageStoreTest, SaveListOfNothingLogsAndGivesNothing)
{
    // An empty list has no newest message that could bound the result, so the answer is empty as
    // well.
    EXPECT_TRUE(run(messages().saveList({})).isEmpty());
}

// ---- club transfers ----

TEST_F(MessageStoreTest, ClubTransferKeepsOneRowPerTransaction)
{
    // Every transfer starts with an empty text, so any text found in the stored row was put there
    // by the store.
    auto transfer = [&](qint64 token, const QJsonObject &extra) {
        auto m = msg(kChannel, token, QString());
        m->type = 15;
        m->extraInfo = jsonText(extra);
        return m;
    };
    // A plain text that reads like the transaction id is not a transfer.
    run(messages().save(msg(kChannel, 900, QStringLiteral("77"))));
    auto first = transfer(1000, {{QStringLiteral("transaction_id"), 77}, {QStringLiteral("status"), 1}, {QStringLiteral("th_user_infos"), QJsonArray()}});
    // Left unset so that the column check below can tell the rewrite from the first write: it
    // finds 0 and not NULL.
    first->status = std::nullopt;
    run(messages().saveOrUpdateTransactionMessage(first));
    // Taken before the second call to show later that neither the text nor the order of the
    // conversation has changed.
    const auto before = row(kChannel);
    resetEvents();
    run(messages().saveOrUpdateTransactionMessage(
        transfer(2000, {{QStringLiteral("transaction_id"), 77}, {QStringLiteral("status"), 3}, {QStringLiteral("th_user_infos"), QJsonArray{QStringLiteral("u")}}})));
    settle();

    // Asks for both tokens, so a single hit proves a single row whichever of the two it carries.
    const auto transfers = run(messages().selectMessageWithTimeToken(kChannel, {1000, 2000}));
    ASSERT_EQ(transfers.size(), 1);
    // The store has put the transaction id into the text. The plain message "77" from the start
    // therefore looks alike, and its type has to keep it apart; it is still type 1 below.
    EXPECT_EQ(transfers[0]->text, QStringLiteral("77"));
    const QJsonObject info = transfers[0]->extraInfoMap();
    EXPECT_EQ(info.value(QLatin1String("status")).toInt(), 3);
    EXPECT_EQ(info.value(QLatin1String("th_user_infos")).toArray().size(), 1);
    // Stored again from its model: the stored row's empty status is the model's 0 now.
    auto status = [](sqlite::Connection &db) { return db.queryInt64(QStringLiteral("SELECT status FROM DBMessage WHERE type = 15")); };
    EXPECT_EQ(run(messages().handle()->run(status)), std::optional<qint64>(0));
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {900}))[0]->type, 1);
    EXPECT_EQ(messageEvents.size(), 1);
    EXPECT_TRUE(conversationEvents.isEmpty());
    EXPECT_EQ(row(kChannel), before); // the conversation row is not moved

    // Without a transaction id nothing happens.
    run(messages().saveOrUpdateTransactionMessage(transfer(3000, {})));
    EXPECT_TRUE(run(messages().selectMessageWithTimeToken(kChannel, {3000})).isEmpty());
}

// ---- read receipts, keep flags, deletions ----

TEST_F(MessageStoreTest, ReadReceiptClearsUnreadUpToTheToken)
{
    for (qint64 t : {1000, 2000, 3000}) {
        auto m = msg(kChannel, t, QStringLiteral("mine %1").arg(t), kMe);
        // On an own message this flag concerns the other side's reading. It is separate from the
        // conversation's unreadCount, where own messages do not count.
        m->unread = 1;
        run(messages().save(m));
    }
    resetEvents();
    run(messages().updateReadStatus(kChannel, 500)); // below every unread row
    settle();
    EXPECT_TRUE(messageEvents.isEmpty());

    run(messages().updateReadStatus(kChannel, 2000));
    settle();
    ASSERT_EQ(messageEvents.size(), 1);
    // One event covers the whole change: it names the channel, and its empty id says that no
    // single message is meant.
    EXPECT_EQ(messageEvents[0]->id, QString());
    EXPECT_EQ(messageEvents[0]->channel, kChannel);
    const auto rows = page(kChannel);
    // The page is newest first, so rows[0] is 3000 and still unread, while rows[1] is 2000 itself:
    // the token of the receipt is included.
    EXPECT_EQ(rows[0]->unread, 1);
    EXPECT_EQ(rows[1]->unread, 0);
    // An own message newer than the token is still unread: the conversation keeps its receipt.
    EXPECT_NE(row(kChannel)->isReadByOther, 1);

    run(messages().updateReadStatus(kChannel, 3000));
    // No own message is unread any more. The conversation row follows on its own time, hence the
    // wait.
    ASSERT_TRUE(testkit::waitUntil([&] { return row(kChannel)->isReadByOther == 1; }));
}

TEST_F(MessageStoreTest, KeepMessageAppliesOnlyWhenNewerThanTheLastOne)
{
    run(messages().save(msg(kChannel, 1000, QStringLiteral("to keep"))));
    // The system message names its target in refPubToken and carries the new flag as its text. Its
    // own server token serves as the time of the change.
    auto keep = [&](const QString &flag, qint64 at) {
        auto k = msg(kChannel, at, flag);
        k->type = 10;
        k->subType = 16;
        k->refPubToken = QStringLiteral("1000");
        return k;
    };
    run(messages().updateKeepMessageBySystemMessage(keep(QStringLiteral("1"), 5000)));
    auto kept = run(messages().selectMessageWithTimeToken(kChannel, {1000}))[0];
    EXPECT_EQ(kept->isKeep, 1);
    // The time of the last change is kept inside extraInfo, and the next keep message is measured
    // against it: 4000 is older than 5000, so its "0" changes nothing.
    EXPECT_EQ(kept->extraInfoMap().value(QLatin1String("messageKeepUpdateTime")).toInteger(), 5000);

    resetEvents();
    run(messages().updateKeepMessageBySystemMessage(keep(QStringLiteral("0"), 4000))); // older
    settle();
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {1000}))[0]->isKeep, 1);
    ASSERT_EQ(messageEvents.size(), 1); // a placeholder all the same
    EXPECT_EQ(messageEvents[0]->id, QString());
}

TEST_F(MessageStoreTest, DeletingByChannelIsSoftAndRecomputesTheConversation)
{
    auto unsent = msg(kChannel, std::nullopt, QStringLiteral("unsent"), kMe);
    run(messages().save(msg(kChannel, 1000, QStringLiteral("old"))));
    run(messages().save(msg(kChannel, 2000, QStringLiteral("new"))));
    run(messages().update(unsent));

    // 1000 lies below the limit and goes, 2000 stays. The unsent message has no server token to
    // compare and stays as well, until the call with 0 takes everything.
    run(messages().deleteMessagesByChannel(kChannel, 1500));
    EXPECT_EQ(textsOf(page(kChannel)), (QStringList{QStringLiteral("new"), QStringLiteral("unsent")}));
    // Rows stay, marked deleted.
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {1000}))[0]->status, 2);

    run(messages().deleteMessagesByChannel(kChannel, 0)); // every row, the unsent one too
    EXPECT_TRUE(page(kChannel).isEmpty());
    // The row is emptied, not cleared to unset: an optional with no value would not equal the
    // empty string. The recount comes after the call has returned, so the test waits for it.
    ASSERT_TRUE(testkit::waitUntil([&] { return row(kChannel)->content == QString(""); }));
    const auto conversation = row(kChannel);
    EXPECT_EQ(conversation->lastMessage, QString(""));
    EXPECT_EQ(conversation->unreadCount, 0);
    EXPECT_NE(conversation->isHidden, 1); // still listed

    // Nothing matched: the conversation row is recomputed all the same.
    resetEvents();
    run(messages().deleteMessagesByChannel(QStringLiteral("empty-channel"), 0));
    ASSERT_TRUE(testkit::waitUntil([&] {
        settle();
        return conversationEvents.contains(QStringLiteral("empty-channel"));
    }));
    EXPECT_TRUE(messageEvents.isEmpty());
}

TEST_F(MessageStoreTest, RecountAfterDeletionNeverOverwritesANewerMessage)
{
    // The outcome depends on timing, so one round could pass by luck; ten make a wrong order
    // likely to show. Round 0 uses 10000 for the deleted message, 10500 for the one that stays and
    // 11000 for the fresh one, and each later round starts above all of these.
    for (int i = 0; i < 10; ++i) {
        const qint64 t = 10000 * (i + 1);
        run(messages().save(msg(kChannel, t, QStringLiteral("gone"))));
        run(messages().save(msg(kChannel, t + 500, QStringLiteral("stays"))));
        resetEvents();
        // The deletion's recount is on its way (it still reads "stays" as the newest message) when
        // a newer message arrives and updates the row first.
        run(messages().deleteMessagesByChannel(kChannel, t));
        run(messages().save(msg(kChannel, t + 1000, QStringLiteral("fresh %1").arg(i))));
        ASSERT_TRUE(testkit::waitUntil([&] {
            settle();
            return conversationEvents.count(kChannel) >= 2; // the new message's update and the recount
        }));
        // Checked once both updates have come in. Whichever was last, the row has to show the
        // fresh message and not "stays".
        EXPECT_EQ(row(kChannel)->content, QStringLiteral("fresh %1").arg(i));
    }
}

TEST_F(MessageStoreTest, DeletingByTokensMarksOnlyThoseMessages)
{
    run(messages().save(msg(kChannel, 1000, QStringLiteral("a"))));
    run(messages().save(msg(kChannel, 2000, QStringLiteral("b"))));
    resetEvents();
    // 999 matches nothing and must not get in the way of deleting 2000.
    run(messages().deleteMessageByTimeTokens(kChannel, {2000, 999}));
    EXPECT_EQ(textsOf(page(kChannel)), QStringList{QStringLiteral("a")});
    ASSERT_TRUE(testkit::waitUntil([&] { return row(kChannel)->content == QStringLiteral("a"); }));

    resetEvents();
    run(messages().deleteMessageByTimeTokens(kChannel, {4242}));
    settle();
    // With no message deleted, no message event is sent.
    EXPECT_TRUE(messageEvents.isEmpty());
}

TEST_F(MessageStoreTest, DeletingRemovesOnlyRecordedFilesInsideOwnFolders)
{
    QDir().mkpath(fileFolderPath());
    const QString inside = fileFolderPath() + QStringLiteral("/photo.jpg");
    const QString named = fileFolderPath() + QStringLiteral("/named.jpg");
    // A folder apart from the store's own, removed again when the test ends.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("precious.txt"));
    for (const QString &path : {inside, named, outside}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Records the path in the column that makes a file the message's own. Both files go through
    // it, so for "inside" and "outside" the folder alone decides.
    auto recording = [&](qint64 token, const QString &path) {
        auto m = msg(kChannel, token);
        m->type = 2;
        m->recordedLocalPath = path;
        return m;
    };
    run(messages().save(recording(1000, inside)));
    run(messages().save(recording(2000, outside)));
    // A message that merely names a file (its sender's path, its file name) owns none.
    auto naming = msg(kChannel, 3000);
    naming->type = 2;
    naming->fileName = QStringLiteral("named.jpg");
    naming->extraInfo = jsonText({{QStringLiteral("localPath"), named}});
    run(messages().save(naming));
    run(messages().deleteMessagesByChannel(kChannel, 0));
    ASSERT_TRUE(testkit::waitUntil([&] { return !QFile::exists(inside); }));
    // The removal of "inside" can be waited for, but a file that stays gives no sign. Draining the
    // pool lets pending removals finish, so a wrong one would be seen by the two checks below.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(named));
}

// The recorded files live in columns of their own: a write of a model that does not know them
// (the server's copy, a copy through the JSON form) keeps them, and a file two messages record
// goes only with the last of them.
TEST_F(MessageStoreTest, RecordedFilesOutliveWritesThatDoNotKnowThemAndSharedOnesTheirLastMessage)
{
    QDir().mkpath(fileFolderPath());
    const QString shared = fileFolderPath() + QStringLiteral("/download.pdf");
    {
        // The block closes the file, so its content is written out before a message records it.
        QFile f(shared);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shared");
    }
    auto first = msg(kChannel, 1000);
    first->recordedLocalPath = shared;
    run(messages().save(first));
    // The recorded path does not go through the JSON form, so this model does not know the file.
    // Writing it must change the text and leave the column as it is.
    MessageModelPtr rewritten = MessageModel::fromJson(first->toJson());
    rewritten->id = first->id;
    rewritten->text = QStringLiteral("changed");
    run(messages().update(rewritten));
    MessageModelPtr back = run(messages().selectMessageWithTimeToken(kChannel, {1000})).value(0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, QStringLiteral("changed"));
    // localPath() gives the canonical path, which can differ from the recorded one, for instance
    // when a folder above it is a symbolic link.
    EXPECT_EQ(back->localPath(), QFileInfo(shared).canonicalFilePath());
    // "" records none.
    back->recordedLocalPath = QString();
    // The field is set this time, if to an empty string, and so the column is written. With the
    // field unset, as in the update before, the stored path would have stayed.
    run(messages().update(back));
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {1000})).value(0)->localPath(), QString());
    // Puts the record back by id, without writing the rest of the message, for the sharing part
    // that follows.
    run(messages().updateRecordedFiles(kChannel, first->id, shared, QString()));
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {1000})).value(0)->localPath(),
              QFileInfo(shared).canonicalFilePath());

    const QString other = QStringLiteral("c-other");
    auto second = msg(other, 2000);
    // The second message is in another chat and records the file in another column. A check that
    // looked at one chat or one column would miss it and remove the file too early.
    second->recordedVideoThumbLocalPath = shared;
    run(messages().save(second));
    run(messages().deleteMessageByTimeTokens(kChannel, {1000}));
    QThreadPool::globalInstance()->waitForDone();
    // The first message is gone, but the second still records the file, so it has to be there
    // after the pool has been drained.
    EXPECT_TRUE(QFile::exists(shared));
    run(messages().deleteMessagesByChannel(other, 0));
    EXPECT_TRUE(testkit::waitUntil([&] { return !QFile::exists(shared); }));
}

// ---- search ----

class SearchTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        const QStringList texts{QStringLiteral("Ärger im Büro"), QStringLiteral("ПРИВЕТ мир"), QStringLiteral("50% off"),
                                QStringLiteral("snake_case name"), QStringLiteral("snakeXcase"), QStringLiteral("今天开会")};
        qint64 token = 1000;
        for (const QString &t : texts)
            run(messages().save(msg(kChannel, token += 10, t)));
        auto file = msg(kChannel, token += 10, QString());
        // Without a text, a hit on this message can come only from its file name; textsOf() then
        // shows it as "<null>".
        file->text = std::nullopt;
        file->fileName = QStringLiteral("Report.PDF");
        run(messages().save(file));
        // Would match a search for "ärger" if deleted messages were not left out.
        auto deleted = msg(kChannel, token += 10, QStringLiteral("ärger deleted"));
        deleted->status = 2;
        run(messages().save(deleted));
    }
    QStringList search(const QString &keyword) { return textsOf(run(messages().searchMessageInChannel(kChannel, keyword))); }
};

TEST_F(SearchTest, IgnoresCaseInEveryScript)
{
    // Case has to fold for "Ä" as well, and the single result shows that the deleted message with
    // the same word stays out.
    EXPECT_EQ(search(QStringLiteral("äRGER")), QStringList{QStringLiteral("Ärger im Büro")});
    EXPECT_EQ(search(QStringLiteral("привет")), QStringList{QStringLiteral("ПРИВЕТ мир")});
    EXPECT_EQ(search(QStringLiteral("büro")), QStringList{QStringLiteral("Ärger im Büro")});
    EXPECT_EQ(search(QStringLiteral("report.pdf")), QStringList{QStringLiteral("<null>")});
    EXPECT_EQ(search(QStringLiteral("今天")), QStringList{QStringLiteral("今天开会")});
    // Letters of other scripts are no longer dropped from the keyword.
    EXPECT_EQ(search(QStringLiteral("ü")), QStringList{QStringLiteral("Ärger im Büro")});
}

TEST_F(SearchTest, AsciiKeywordFindsTextsWithLettersThatFoldToIt)
{
    // KELVIN SIGN folds to "k": a plain keyword still finds it in a text that is not plain ASCII.
    run(messages().save(msg(kChannel, 9000, QStringLiteral("\u212Aelvin scale"))));
    // The first letter of the text is not an ASCII letter, so comparing plain letters alone would
    // miss it although it folds to "k".
    EXPECT_EQ(search(QStringLiteral("KELVIN")), QStringList{QStringLiteral("\u212Aelvin scale")});
    // Here the match lies in the plain part of the same text.
    EXPECT_EQ(search(QStringLiteral("SCALE")), QStringList{QStringLiteral("\u212Aelvin scale")});
}

TEST_F(SearchTest, UnderscoreAndPercentAreOnlyThemselves)
{
    // As a LIKE wildcard the underscore would also find "snakeXcase".
    EXPECT_EQ(search(QStringLiteral("snake_case")), QStringList{QStringLiteral("snake_case name")});
    // "%" is removed by the cleaning: "0%o" looks for "0o", which nothing holds...
    EXPECT_EQ(search(QStringLiteral("0%o")), QStringList{});
    // ...and "50%" looks for "50".
    EXPECT_EQ(search(QStringLiteral("50%")), QStringList{QStringLiteral("50% off")});
}

TEST_F(SearchTest, KeywordOfRemovedCharactersFindsNothing)
{
    // Nothing is left to look for once the symbols are removed: no message matches.
    EXPECT_TRUE(search(QStringLiteral("%#@")).isEmpty());
    // An empty keyword is treated like one that the cleaning has emptied. Taken as a pattern it
    // would match every text.
    EXPECT_TRUE(search(QString()).isEmpty());
    EXPECT_TRUE(run(messages().searchMessagesInChannels({kChannel}, QStringLiteral("%#@"))).isEmpty());
    // Quote, semicolon and hyphens go, while letters, spaces and the full-width punctuation stay.
    // The cleaning looks at characters and not at words, so "DROP TABLE" is still there.
    EXPECT_EQ(MessageDatabase::cleanKeyword(QStringLiteral("a'; DROP TABLE x--，。！？")), QStringLiteral("a DROP TABLE x，。！？"));
    // Accented letters stay, the emoji and the currency sign go. The spaces around the emoji are
    // not trimmed, so the result ends in two of them.
    EXPECT_EQ(MessageDatabase::cleanKeyword(QStringLiteral("Tiếng Việt 😀 ₫")), QStringLiteral("Tiếng Việt  "));
}

TEST_F(SearchTest, ManyChannelsAtOnceFindWhatEachChannelFinds)
{
    const QString other = QStringLiteral("ch-other");
    const QString unlisted = QStringLiteral("ch-unlisted");
    run(messages().save(msg(other, 500, QStringLiteral("snake in the grass"))));
    run(messages().save(msg(other, 5000, QStringLiteral("SNAKE again"))));
    run(messages().save(msg(unlisted, 600, QStringLiteral("snake elsewhere"))));
    const auto found = run(messages().searchMessagesInChannels({kChannel, other, QStringLiteral("ch-empty")}, QStringLiteral("snake")));
    // Three channels are asked for and two have hits: "ch-empty" gets no entry of its own.
    EXPECT_EQ(found.keys().size(), 2);
    // This channel holds a matching text but was not asked for.
    EXPECT_FALSE(found.contains(unlisted));
    // The single-channel search serves as the measure, so both ways have to agree on the matches
    // and on their order.
    for (const QString &channel : {kChannel, other})
        EXPECT_EQ(textsOf(found.value(channel)), textsOf(run(messages().searchMessageInChannel(channel, QStringLiteral("snake")))));
    EXPECT_EQ(textsOf(found.value(other)), (QStringList{QStringLiteral("SNAKE again"), QStringLiteral("snake in the grass")}));
    // A wildcard of LIKE is only itself here too.
    EXPECT_EQ(textsOf(run(messages().searchMessagesInChannels({kChannel}, QStringLiteral("e_c"))).value(kChannel)),
              QStringList{QStringLiteral("snake_case name")});
}

// ---- translations and extra attributes ----

TEST_F(MessageStoreTest, TranslationsAreClearedByLanguageUnlessTheRowWasRewritten)
{
    auto a = msg(kChannel, 1000, QStringLiteral("a"));
    auto b = msg(kChannel, 2000, QStringLiteral("b"));
    run(messages().save(a));
    run(messages().save(b));
    run(messages().updateMessageTranslate(kChannel, 1000, QStringLiteral("en"), QStringLiteral("A!")));
    run(messages().updateMessageTranslate(kChannel, 2000, QStringLiteral("en"), QStringLiteral("B!")));
    // Rewritten from its model: the translation stays, its language is forgotten.
    auto rewritten = run(messages().selectMessageWithTimeToken(kChannel, {2000}))[0];
    EXPECT_EQ(rewritten->translatedText, QStringLiteral("B!"));
    // The model does not carry the language of a translation, so writing it back leaves that
    // column empty. Clearing "en" then no longer matches this row, and "B!" survives.
    run(messages().update(rewritten));

    resetEvents();
    run(messages().clearTranslateForLang(QStringLiteral("en")));
    settle();
    // The translation is unset, not made empty.
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {1000}))[0]->translatedText, std::nullopt);
    EXPECT_EQ(run(messages().selectMessageWithTimeToken(kChannel, {2000}))[0]->translatedText, QStringLiteral("B!"));
    ASSERT_EQ(messageEvents.size(), 1);
    // The change is not tied to one chat, so the one event for it names no channel.
    EXPECT_EQ(messageEvents[0]->channel, QString(""));
}

TEST_F(MessageStoreTest, ExtraAttributesAreMergedIntoTheStoredOnes)
{
    auto m = msg(kChannel, 1000);
    m->extraInfo = jsonText({{QStringLiteral("width"), 10}, {QStringLiteral("height"), 20}});
    run(messages().save(m));
    // Merged key by key: width goes from 10 to 30, height is not mentioned and stays 20, and seen
    // is added.
    run(messages().updateMessageExtraInfo(kChannel, {{QStringLiteral("width"), 30}, {QStringLiteral("seen"), true}}, 1000));
    const QJsonObject info = run(messages().selectMessageWithTimeToken(kChannel, {1000}))[0]->extraInfoMap();
    EXPECT_EQ(info, (QJsonObject{{QStringLiteral("width"), 30}, {QStringLiteral("height"), 20}, {QStringLiteral("seen"), true}}));
}

// ---- conversions ----

TEST(MessageConversionTest, RoundTripKeepsEveryFieldButTheDocumentedOnes)
{
    MessageFields f;
    f.channel = QStringLiteral("c");
    f.text = QStringLiteral("t");
    f.fileSize = 12;
    f.usersInfos = QStringLiteral("[]");
    f.pubTimeServer = 99;
    f.translatedText = QStringLiteral("tr");
    f.extraId = 5;
    auto m = MessageModel::create(QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaa"), f);
    m->replyMsg = MessageModel::create(QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbb"), MessageFields{.channel = QStringLiteral("c"), .text = QStringLiteral("target")});

    DBMessage row = DatabaseConverter::toDbMessage(*m);
    // The row and the model spell this field differently, so the conversion has to pair them by
    // hand.
    EXPECT_EQ(row.userInfos, QStringLiteral("[]"));
    // The model has a translation but no language for it, so the row gets none.
    EXPECT_EQ(row.translatedLanguage, std::nullopt);
    auto back = DatabaseConverter::toMessageModel(row);
    EXPECT_EQ(static_cast<const MessageFields &>(*back).text, m->text);
    EXPECT_EQ(back->fileSize, 12);
    EXPECT_EQ(back->usersInfos, QStringLiteral("[]"));
    EXPECT_EQ(back->translatedText, QStringLiteral("tr"));
    EXPECT_EQ(back->status, 0); // null -> 0
    // An unset type stays unset, unlike the status one line up.
    EXPECT_EQ(back->type, std::nullopt);
    ASSERT_TRUE(back->replyMsg);
    EXPECT_EQ(back->replyMsg->text, QStringLiteral("target"));

    auto noChannel = MessageModel::create(QStringLiteral("cccccccccccccccccccccccc"));
    EXPECT_EQ(DatabaseConverter::toDbMessage(*noChannel).channel, QString(""));

    // An empty text, broken JSON, an array, and an object without the fields of a message: each
    // leaves the message without a target instead of failing the conversion.
    for (const QString &bad : {QString(""), QStringLiteral("{oops"), QStringLiteral("[1,2]"), QStringLiteral("{\"t\":\"x\"}")}) {
        row.replyMsg = bad;
        EXPECT_FALSE(DatabaseConverter::toMessageModel(row)->replyMsg) << bad.toStdString();
    }
}

// Rows kept off the statement read back exactly as DBMessage::read gives them: NULL and empty
// texts apart, integers, texts other than ASCII, and texts repeated across rows (shared) among
// more distinct ones than the few it remembers, and texts of a long mention list's size beside
// short ones.
TEST(MessageConversionTest, KeptRowsReadAsTheStatementGaveThem)
{
    auto db = sqlite::Connection::open(QStringLiteral(":memory:"));
    StoreDescription description;
    description.tables = {DBMessage::schema()};
    updateSchema(db, description);
    QList<DBMessage> written;
    for (int i = 0; i < 12; ++i) {
        DBMessage row(QStringLiteral("id-%1").arg(i), QStringLiteral("c-peer"));
        // Rows 0, 3, 6 and 9 get NULL, rows 1, 4, 7 and 10 an empty text, and the others letters
        // beyond ASCII. The empty one is built from a literal so that the string is empty but not
        // null.
        row.text = i % 3 == 0 ? std::optional<QString>() : i % 3 == 1 ? QString(QLatin1String("")) : QStringLiteral("héllo ✓ %1").arg(i);
        row.userNickName = QStringLiteral("sender %1").arg(i % 6); // six names, repeating
        row.userUUID = i % 2 ? std::optional<QString>(QStringLiteral("peer-uuid")) : std::nullopt;
        // The shift binds tighter than the "|", so the value is 2 to the power of 40 plus i, too
        // large for 32 bits. Row 5 has none.
        row.pubTimeServer = i == 5 ? std::optional<qint64>() : std::optional<qint64>(qint64(1) << 40 | i);
        row.fileSize = i % 4 == 0 ? std::optional<qint64>(0) : std::optional<qint64>(-i);
        // "ü" with one digit takes three bytes in UTF-8, so a third of kMadeAtReadBytes in repeats
        // comes close to that size. Row 4 ends at it or up to two bytes below; row 9 has five
        // repeats more, 15 bytes, and ends above it.
        if (i % 5 == 4)
            // Rows 4 and 9: just below and just above the size made when the row is kept.
            row.userInfos = QStringLiteral("ü%1").arg(i).repeated(DBMessageRows::kMadeAtReadBytes / 3 + i - 4);
        else if (i % 5 == 3)
            row.userInfos = QStringLiteral("[\"%1\"]").arg(i);
        written << row;
        // One placeholder per column: all but the last come with a comma.
        auto insert = db.prepare(QStringLiteral("INSERT INTO DBMessage (") + DBMessage::columnList() + QStringLiteral(") VALUES (")
                                 + QStringLiteral("?,").repeated(int(DBMessage::schema().columns.size()) - 1) + QStringLiteral("?)"));
        row.bindAll(insert);
        insert.exec();
    }
    // The constant in front moves the columns along by one, so both readers have to respect the
    // start index 1 they are given. Ordering by rowid returns the rows as inserted, so index i
    // matches written[i].
    auto st = db.prepare(QStringLiteral("SELECT 7, ") + DBMessage::columnList() + QStringLiteral(" FROM DBMessage ORDER BY rowid"));
    QList<DBMessage> expected;
    DBMessageRows rows;
    while (st.step()) {
        // Both readers take the row before the next step, because SQLite keeps column values valid
        // only until then.
        expected << DBMessage::read(st, 1);
        rows.append(st.handle(), 1);
    }
    ASSERT_EQ(rows.size(), 12);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const DBMessage got = rows.read(i);
        EXPECT_EQ(got, expected[i]) << i;
        EXPECT_EQ(got, written[i]) << i;
        // QString compares null and empty as equal, so the checks above cannot tell them apart.
        // This goes through the text members and compares whether each is set and whether its
        // string is null.
        DBMessage::forEachProperty([&](const char *name, auto member) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(got.*member)>, dbrow::Text>) {
                ASSERT_EQ(bool(got.*member), bool(expected[i].*member)) << name << " " << i;
                if (got.*member) {
                    EXPECT_EQ((got.*member)->isNull(), (expected[i].*member)->isNull()) << name << " " << i;
                }
            }
        });
        EXPECT_EQ(rows.isNull(i, 0), false);
    }
    // A shared text changed in one row stays as it was in the others.
    DBMessage first = rows.read(1);
    DBMessage seventh = rows.read(7);
    // Rows 1 and 7 were both written with "sender 1" and may share one string. The change has to
    // stay with this copy: neither the other row nor a fresh read of row 1 may show the "!".
    first.userNickName->append(QLatin1Char('!'));
    EXPECT_EQ(seventh.userNickName, QStringLiteral("sender 1"));
    EXPECT_EQ(rows.read(1).userNickName, QStringLiteral("sender 1"));
}

TEST(MessageConversionTest, ExtendedJsonNeedsIdAndChannel)
{
    DBMessage row(QStringLiteral("x"), QStringLiteral("c"));
    row.type = 1;
    EXPECT_EQ(DBMessage::fromEJson(row.toEJson()), row);
    // An id without a channel is not enough, and the next line passes a value that is no object at
    // all; both throw, with the type of the exception left open.
    EXPECT_ANY_THROW(DBMessage::fromEJson(QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}));
    EXPECT_ANY_THROW(DBMessage::fromEJson(QJsonValue(3)));
}

} // namespace
