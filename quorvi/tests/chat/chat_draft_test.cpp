/*
 * Checks how a chat's input text and its mentions become a stored draft and come back. The first
 * half works on ChatDraft alone: encode() writes a JSON object, and decode() gives either a draft
 * with its usable mentions or nothing, in which case the stored string counts as plain text. The
 * second half goes through the store and the chat controller, with a fake input that counts how
 * often it was restored. Store writes are not awaited there, so a short settle stands between a
 * write and whatever reads it.
 */
#include "chat_test.h"

#include "conversation/conversation_service.h"
#include "features/chat/chat_draft.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace chattest {
namespace {

// Built anew at each call, so the comparisons of whole ranges below rest on AtFriendRange
// comparing by value.
fendal::UserModel bob()
{
    fendal::UserModel user;
    user.userId = 42;
    user.userUUid = QStringLiteral("bob-uuid");
    user.nickName = QStringLiteral("Bob");
    user.randomNo = QStringLiteral("42042");
    return user;
}

// The offsets are taken as given, so a negative or reversed range still has the right JSON shape
// and can be turned down for its numbers alone.
QJsonObject mention(int start, int end)
{
    return AtFriendRange{bob(), start, end}.toJson();
}

// Built by hand and not with encode(), so that atFriends can hold elements that no AtFriendRange
// would write, such as a bare 7. In the default text the two mentions stand at 3-7 and 12-16.
QString draftOf(const QJsonArray &atFriends, const QString &text = QStringLiteral("hi @Bob and @Bob"))
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("atFriends"), atFriends}})
                                 .toJson(QJsonDocument::Compact));
}

TEST(ChatDraft, EncodesTextAndMentionsOnlyWhenThere)
{
    // A draft with neither text nor mentions encodes to the empty string, not to an empty JSON
    // object.
    EXPECT_EQ(ChatDraft{}.encode(), QString());
    // The whole object is compared, so even an empty atFriends array beside the text would fail.
    EXPECT_EQ(QJsonDocument::fromJson(ChatDraft{QStringLiteral("hello"), {}}.encode().toUtf8()).object(),
              (QJsonObject{{QStringLiteral("text"), QStringLiteral("hello")}}));

    // "hi " takes offsets 0 to 2 and "@Bob" 3 to 6, so the range is 3-7 with its end one past the
    // last character.
    const ChatDraft draft{QStringLiteral("hi @Bob "), {AtFriendRange{bob(), 3, 7}}};
    const QJsonObject object = QJsonDocument::fromJson(draft.encode().toUtf8()).object();
    const QJsonObject range = object.value(QStringLiteral("atFriends")).toArray().first().toObject();
    EXPECT_EQ(range.value(QStringLiteral("start")).toInt(), 3);
    EXPECT_EQ(range.value(QStringLiteral("end")).toInt(), 7);
    EXPECT_EQ(range.value(QStringLiteral("friend")).toObject().value(QStringLiteral("nick_name")).toString(), QStringLiteral("Bob"));

    const std::optional<ChatDraft> back = ChatDraft::decode(draft.encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->text, draft.text);
    EXPECT_EQ(back->atFriends, draft.atFriends);
    EXPECT_EQ(back->atFriends.first().toString(), QStringLiteral("[@Bob (3-7)]"));
    // contains() is about caret positions: just behind the mention (7) belongs to it, just before
    // it (3) does not.
    EXPECT_TRUE(back->atFriends.first().contains(7));
    EXPECT_FALSE(back->atFriends.first().contains(3));
}

// Drafts restored as text unchanged (decode gives none).
class DraftAsTextTest : public ::testing::TestWithParam<QString> {};

// No value, as opposed to an empty draft, is what lets the caller tell plain text from a draft and
// keep the string.
TEST_P(DraftAsTextTest, IsNoDraftObject)
{
    EXPECT_FALSE(ChatDraft::decode(GetParam()).has_value());
}

// The array and the quoted string are valid JSON but no objects; the next two have a text of the
// wrong kind or none. The last two are nested 1000 deep with matching brackets (999 inner objects
// and the outer one), so they are not turned down for being cut.
INSTANTIATE_TEST_SUITE_P(Cases, DraftAsTextTest,
                         ::testing::Values(QString(), QStringLiteral("not json"), QStringLiteral("[1,2]"), QStringLiteral("\"text\""),
                                           QStringLiteral("{\"text\": 5}"), QStringLiteral("{\"atFriends\": []}"),
                                           QStringLiteral("{\"text\": \"a\"") /* cut */,
                                           QStringLiteral("[").repeated(1000) + QStringLiteral("]").repeated(1000),
                                           QStringLiteral("{\"text\":") + QStringLiteral("{\"a\":").repeated(999) +
                                               QStringLiteral("1") + QStringLiteral("}").repeated(1000)));

// kept lists the start and end pairs in the order in which decode() must return them.
struct MentionCase {
    const char *name;
    QJsonValue atFriends;
    QList<std::pair<int, int>> kept;
};

class DraftMentionsTest : public ::testing::TestWithParam<MentionCase> {};

// Bad mentions cost only themselves: the draft still decodes and its text is whole.
TEST_P(DraftMentionsTest, KeepsOnlyRangesOfTheText)
{
    const QString text = QStringLiteral("hi @Bob and @Bob"); // 16 code units
    const QString draft = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("atFriends"), GetParam().atFriends}})
            .toJson(QJsonDocument::Compact));
    const std::optional<ChatDraft> decoded = ChatDraft::decode(draft);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->text, text);
    QList<std::pair<int, int>> kept;
    for (const AtFriendRange &r : decoded->atFriends)
        kept << std::pair(r.start, r.end);
    EXPECT_EQ(kept, GetParam().kept);
}

// A range survives when 0 <= start < end <= 16, its offsets are whole numbers and its friend reads
// as a user. So 12-16 stays and 12-17 goes. The result is sorted by start, and of overlapping
// ranges the earlier wins: 5-9 begins before 3-7 has ended and is dropped, while 12-16 stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraftMentionsTest,
    ::testing::Values(
        MentionCase{"both", QJsonArray{mention(3, 7), mention(12, 16)}, {{3, 7}, {12, 16}}},
        MentionCase{"unordered", QJsonArray{mention(12, 16), mention(3, 7)}, {{3, 7}, {12, 16}}},
        MentionCase{"notAnArray", QJsonValue(QStringLiteral("[]")), {}},
        MentionCase{"objectInsteadOfArray", QJsonObject{{QStringLiteral("0"), mention(3, 7)}}, {}},
        MentionCase{"negative", QJsonArray{mention(-1, 7), mention(12, 16)}, {{12, 16}}},
        MentionCase{"reversed", QJsonArray{mention(7, 3)}, {}},
        MentionCase{"empty", QJsonArray{mention(3, 3)}, {}},
        MentionCase{"pastTheEnd", QJsonArray{mention(12, 17)}, {}},
        MentionCase{"overlapping", QJsonArray{mention(3, 7), mention(5, 9), mention(12, 16)}, {{3, 7}, {12, 16}}},
        MentionCase{"notObjects", QJsonArray{1, QStringLiteral("x"), QJsonArray{}, mention(3, 7)}, {{3, 7}}},
        MentionCase{"friendOfTheWrongKind",
                    QJsonArray{QJsonObject{{QStringLiteral("friend"), QStringLiteral("Bob")}, {QStringLiteral("start"), 3},
                                           {QStringLiteral("end"), 7}},
                               QJsonObject{{QStringLiteral("friend"), QJsonObject{{QStringLiteral("user_id"), QStringLiteral("x")}}},
                                           {QStringLiteral("start"), 3},
                                           {QStringLiteral("end"), 7}}},
                    {}},
        MentionCase{"fractionalOffsets",
                    QJsonArray{QJsonObject{{QStringLiteral("friend"), bob().toJson()}, {QStringLiteral("start"), 3.5},
                                           {QStringLiteral("end"), 7}}},
                    {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChatDraft, AMebibyteDraftDecodes)
{
    // 1 << 20 is 1048576 characters. Below, the sizes are compared and not the texts, so a failure
    // prints two numbers.
    const QString text(1 << 20, QLatin1Char('a'));
    const std::optional<ChatDraft> decoded = ChatDraft::decode(ChatDraft{text, {}}.encode());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->text.size(), text.size());
}

// --- saved from and restored into the chat's input ---

const QString kDraftChat = QStringLiteral("c-draft");

// text and mentions are what the input must hold after the restore, not what was stored.
struct RestoreCase {
    const char *name;
    QString stored;
    QString text;
    int mentions;
};

class DraftRestoreTest : public ChatTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(DraftRestoreTest, RestoresIntoTheInput)
{
    const RestoreCase &c = GetParam();
    main().conversation().updateDraft(kDraftChat, c.stored, 5);
    testkit::settle(20);
    // The restore must replace this. In the "empty" case that is the whole point: an empty draft
    // still has to clear the input.
    input.text = QStringLiteral("left over");
    open(kDraftChat);
    ASSERT_TRUE(testkit::waitUntil([&] { return input.restores == 1; }));
    EXPECT_EQ(input.text, c.text);
    EXPECT_EQ(input.mentions.size(), c.mentions);
    EXPECT_FALSE(chat->isReplyMode.value());
}

// "notJson" comes back as the very string that was stored. With mentions of the wrong kind the
// text is restored and the mention dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DraftRestoreTest,
    ::testing::Values(RestoreCase{"empty", QString(), QString(), 0},
                      RestoreCase{"textOnly", QStringLiteral("{\"text\":\"hello\"}"), QStringLiteral("hello"), 0},
                      RestoreCase{"notJson", QStringLiteral("not json"), QStringLiteral("not json"), 0},
                      RestoreCase{"withMention", draftOf(QJsonArray{mention(3, 7)}), QStringLiteral("hi @Bob and @Bob"), 1},
                      RestoreCase{"mentionsOfTheWrongKind", draftOf(QJsonArray{7}), QStringLiteral("hi @Bob and @Bob"), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChatTest, SavesTheInputAndItsReplyAsTheDraft)
{
    openController();
    // Saving and loading go by this channel, so it has to be set before saveDraft().
    chat->channel = kDraftChat;
    input.text = QStringLiteral("hi @Bob ");
    input.mentions = {AtFriendRange{bob(), 3, 7}};
    chat->replyMessage = MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                              fendal::MessageFields{.channel = kDraftChat, .text = QStringLiteral("quoted"),
                                                                    .type = 1, .pubTimeServer = 99});
    chat->saveDraft();
    testkit::settle(20);
    // The store gives a pair: the encoded draft, and the message being replied to, which is no
    // part of the JSON.
    const auto stored = testkit::await(main().conversation().fetchDraft(kDraftChat));
    const std::optional<ChatDraft> draft = ChatDraft::decode(stored.first);
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->text, QStringLiteral("hi @Bob "));
    EXPECT_EQ(draft->atFriends.size(), 1);
    ASSERT_TRUE(stored.second);
    EXPECT_EQ(stored.second->text, QStringLiteral("quoted"));

    // Opened again: the text, the mention and reply mode come back.
    input = FakeInput{};
    // Cleared so that the reply found after loading can only have come from the store.
    chat->replyMessage.reset();
    fendal::runDetached(chat->loadDraft(), chat);
    ASSERT_TRUE(testkit::waitUntil([&] { return input.restores == 1; }));
    EXPECT_EQ(input.text, QStringLiteral("hi @Bob "));
    EXPECT_EQ(input.mentions, (QList<AtFriendRange>{AtFriendRange{bob(), 3, 7}}));
    EXPECT_TRUE(chat->isReplyMode.value());
    ASSERT_TRUE(chat->replyMessage);
    EXPECT_EQ(chat->replyMessage->pubTimeServer, 99);

    // An empty input stores the empty draft.
    input.text.clear();
    // Text, mentions and reply all go, since each would be something to save.
    input.mentions.clear();
    chat->replyMessage.reset();
    chat->saveDraft();
    testkit::settle(20);
    EXPECT_EQ(testkit::await(main().conversation().fetchDraft(kDraftChat)).first, QString());
}

} // namespace
} // namespace chattest
