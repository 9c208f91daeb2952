/*
 * Exercises MessageModel through its JSON and protobuf forms, its derived getters, its observable
 * view state and the local files it may name. Most cases build a model from a MessageFields
 * initialiser and check one getter against a table, while the round trips start from fullModel.
 * Absence matters throughout: JSON leaves a missing field without a value, whereas protobuf fills
 * in defaults. Time-dependent tests create a ManualClock first. The file tests redirect TMPDIR for
 * the process and restore it afterwards, so that paths inside and outside the model's own folders
 * both exist.
 */
#include "exception/im_error.h"
#include "model/message_model.h"
#include "model/proto_json.h"
#include "testkit/await.h"
#include "testkit/test_env.h"
#include "util/clock.h"
#include "util/json_reader.h"
#include "util/safe_path.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fendal;
namespace pb = im::message::pb;

namespace {

// Uses the project's own parser, which must hand over 17-digit tokens as exact integers; the
// msg_pub test below depends on that.
QJsonObject messageObject(const char *json) { return JsonReader::parseObject(QByteArray(json)); }

const qint64 kServerToken = 17184093123456789LL; // 17 digits: beyond a double's exact range
// Both tokens are odd and lie between 2^53 and 2^54, where a double holds only even integers, so
// either would change if it passed through one. They differ from each other so that swapping the
// server and local fields is noticed.
const qint64 kLocalToken = 17184093120000001LL;

// Every JSON field set, each to a distinct value.
MessageModel fullModel()
{
    // Designated initialisers must follow the declaration order of MessageFields, so a new field
    // has to be inserted at its place. The file size exceeds 32 bits to expose narrowing.
    // sendStatus and translatedText are filled as well, so the round trip can show that JSON drops
    // them.
    return MessageModel(QStringLiteral("local"),
                        {.channel = QStringLiteral("g123"),
                         .text = QStringLiteral("hello 你好"),
                         .url = QStringLiteral("https://cdn/x.png"),
                         .fileName = QStringLiteral("x.png"),
                         .fileSize = 5'000'000'000LL,
                         .duration = 12,
                         .cardID = QStringLiteral("card"),
                         .cardName = QStringLiteral("Card Name"),
                         .cardAvatar = QStringLiteral("https://cdn/card.png"),
                         .userIDs = QStringLiteral("1,2"),
                         .usersInfos = QStringLiteral(R"(["{\"userId\":\"-1\"}"])"),
                         .refPubToken = QStringLiteral("17184093000000000"),
                         .thumbUrl = QStringLiteral("https://cdn/t.png"),
                         .extraInfo = QStringLiteral(R"({"width":10})"),
                         .version = 1,
                         .type = 7,
                         .sequence = 99,
                         .pubTimeLocal = kLocalToken,
                         .pubTimeServer = kServerToken,
                         .userID = 9007199254740993LL,
                         .status = 1,
                         .expireTime = 3,
                         .isKeep = 1,
                         .keepUserID = 4,
                         .isBurn = 0,
                         .userUUID = QStringLiteral("uuid-1"),
                         .userNickName = QStringLiteral("Nick"),
                         .userAvatar = QStringLiteral("https://cdn/a.png"),
                         .unread = 1,
                         .isEdit = 1,
                         .subType = 2,
                         .sendStatus = 1,
                         .extraId = 77,
                         .translatedText = QStringLiteral("hola")});
}

bool isObjectId(const QString &id)
{
    // Static, so the pattern is compiled once. It accepts lowercase hex only, 24 digits for 12
    // bytes.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{24}$"));
    return pattern.match(id).hasMatch();
}

} // namespace

// ---- JSON form ----

TEST(MessageModelJsonTest, FreshModelWritesTheEightKeysAsNull)
{
    // These eight keys are written even without a value; the remaining ones are left out when
    // absent.
    EXPECT_EQ(MessageModel(QStringLiteral("a")).toJson(),
              messageObject(R"({"c":null,"txt":null,"v":null,"t":null,"s":null,"p":null,"_p":null,"st":null})"));
}

TEST(MessageModelJsonTest, RoundTripKeepsEveryJsonFieldThroughText)
{
    const MessageModel original = fullModel();
    const QByteArray text = QJsonDocument(original.toJson()).toJson(QJsonDocument::Compact);
    // The number must appear as plain digits. Exponent notation or rounding in the writer would
    // fail here, before the reader is involved.
    EXPECT_TRUE(text.contains("\"_p\":17184093123456789")) << text.constData();

    const MessageModelPtr copy = MessageModel::fromJson(JsonReader::parseObject(text));
    EXPECT_EQ(copy->toJson(), original.toJson());
    EXPECT_EQ(copy->pubTimeServer, kServerToken);
    EXPECT_EQ(copy->pubTimeLocal, kLocalToken);
    EXPECT_EQ(copy->userID, 9007199254740993LL);
    EXPECT_EQ(copy->text, QStringLiteral("hello 你好"));
    EXPECT_TRUE(isObjectId(copy->id));
    // The id does not travel in the JSON, so the copy is given a new one instead of "local".
    EXPECT_NE(copy->id, original.id);
    // Not part of the JSON form.
    EXPECT_EQ(copy->sendStatus, std::nullopt);
    EXPECT_EQ(copy->translatedText, std::nullopt);
    EXPECT_EQ(copy->replyMsg, nullptr);
}

TEST(MessageModelJsonTest, NullAndMissingKeysLeaveFieldsAbsent)
{
    // The literal mixes a key set to null with keys left out. Both read as absent, and both are
    // written back as null below.
    const auto m = MessageModel::fromJson(messageObject(R"({"c":"u1","txt":null,"t":1})"));
    EXPECT_EQ(m->channel, QStringLiteral("u1"));
    EXPECT_EQ(m->text, std::nullopt);
    EXPECT_EQ(m->type, 1);
    EXPECT_EQ(m->url, std::nullopt);
    EXPECT_EQ(m->toJson(), messageObject(R"({"c":"u1","txt":null,"v":null,"t":1,"s":null,"p":null,"_p":null,"st":null})"));
}

class MessageModelJsonRejectsTest : public ::testing::TestWithParam<const char *> {};

TEST_P(MessageModelJsonRejectsTest, WrongKindFailsTheConversion)
{
    EXPECT_THROW(MessageModel::fromJson(messageObject(GetParam())), JsonTypeError);
}

// Nothing is converted: numeric text, a fraction for an integer, or a nested object where it does
// not belong each fail the whole message.
INSTANTIATE_TEST_SUITE_P(Values, MessageModelJsonRejectsTest,
                         ::testing::Values(R"({"c":5})", R"({"txt":true})", R"({"t":"1"})", R"({"_p":1.5})",
                                           R"({"fs":"12"})", R"({"ei":{"width":1}})", R"({"uid":[1]})"));

TEST(MessageModelIdTest, EveryConversionMakesAFreshObjectId)
{
    // The clock counts microseconds, so this sets it to 0x65000000 seconds. Ids begin with the
    // seconds as eight hex digits, which gives the prefix checked below. The clock is never passed
    // on, so it must be alive before the conversions run.
    ManualClock clock(qint64(0x65000000) * 1'000'000);
    const auto a = MessageModel::fromJson({});
    const auto b = MessageModel::fromProtoBuf(pb::ChannelMessage());
    ASSERT_TRUE(isObjectId(a->id));
    ASSERT_TRUE(isObjectId(b->id));
    EXPECT_NE(a->id, b->id);
    EXPECT_TRUE(a->id.startsWith("65000000"));
    EXPECT_EQ(a->id.mid(8, 10), b->id.mid(8, 10)); // per-process random part
    // The last six digits are a three-byte counter shared by both conversions. The mask allows for
    // wrapping from ffffff to 000000. Creating another id between the two calls would break the
    // expected step of one.
    const quint32 counterA = a->id.right(6).toUInt(nullptr, 16);
    const quint32 counterB = b->id.right(6).toUInt(nullptr, 16);
    EXPECT_EQ(counterB, (counterA + 1) & 0xFFFFFF);
}

// ---- protobuf form ----

TEST(MessageModelProtoTest, EmptyMessageGivesDefaultsNotAbsence)
{
    const auto m = MessageModel::fromProtoBuf(pb::ChannelMessage());
    // An optional without a value never equals a plain value, so these comparisons prove that the
    // fields are present and empty or zero.
    EXPECT_EQ(m->text, QString());
    EXPECT_EQ(m->channel, QString());
    EXPECT_EQ(m->fileSize, 0);
    EXPECT_EQ(m->type, 0);
    EXPECT_EQ(m->pubTimeServer, 0);
    EXPECT_EQ(m->userUUID, QString());
    // From here on the fields stay absent even though the message object was supplied, so code
    // must not expect a zero in them after a delivery.
    EXPECT_EQ(m->expireTime, std::nullopt);
    EXPECT_EQ(m->isKeep, std::nullopt);
    EXPECT_EQ(m->unread, std::nullopt);
    EXPECT_EQ(m->isEdit, std::nullopt);
    EXPECT_EQ(m->sendStatus, std::nullopt);
    EXPECT_EQ(m->translatedText, std::nullopt);
}

TEST(MessageModelProtoTest, RoundTripThroughSendAndReceiveForms)
{
    const MessageModel original = fullModel();
    // What a post carries, read back as a delivered payload.
    const QByteArray payload = QJsonDocument(toCustomJsonMap(original.toProtoBuf())).toJson(QJsonDocument::Compact);
    // The send form and the receive form are different functions, so this step checks that the
    // payload written by toCustomJsonMap is readable as proto3 JSON.
    const auto back = MessageModel::fromProtoBuf(parseProto3Json<pb::ChannelMessage>(payload));

    QJsonObject expected = original.toJson();
    // These keys are lost on the way through protobuf, so they are taken out of the expectation. A
    // field that becomes part of the message must also leave this list.
    for (const char *notCarried : {"c", "exp", "keep", "kuid", "unread", "ise"})
        expected.remove(QLatin1String(notCarried));
    QJsonObject actual = back->toJson();
    // "c" is one of the keys that is always written, so it is still there after the trip, holding
    // an empty string. It is removed from both sides and checked separately below.
    actual.remove(QStringLiteral("c"));
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(back->channel, QString());
}

TEST(MessageModelProtoTest, AbsentFieldsAreSentAsDefaults)
{
    // Fields without a value are set explicitly to their defaults, so the has_ checks are true for
    // a model that holds nothing. The original_send_info part is the exception and stays unset.
    const pb::ChannelMessage message = MessageModel(QStringLiteral("a")).toProtoBuf();
    EXPECT_TRUE(message.has_text());
    EXPECT_EQ(message.text(), "");
    EXPECT_TRUE(message.meta_data().has_is_burn());
    EXPECT_EQ(message.meta_data().type(), pb::MSG_UNKNOWN);
    EXPECT_FALSE(message.has_original_send_info());
}

TEST(MessageModelProtoTest, OutOfRangeTypeOrStatusFails)
{
    // The highest accepted numbers are 19 for type and 2 for status; one more throws. This is
    // stricter than messageType(), which reads the same 20 as unknown, so a model may hold a type
    // that it cannot send.
    EXPECT_THROW(MessageModel(QStringLiteral("a"), {.type = 20}).toProtoBuf(), Exception);
    EXPECT_THROW(MessageModel(QStringLiteral("a"), {.type = -1}).toProtoBuf(), Exception);
    EXPECT_THROW(MessageModel(QStringLiteral("a"), {.status = 3}).toProtoBuf(), Exception);
    EXPECT_NO_THROW(MessageModel(QStringLiteral("a"), {.type = 19, .status = 2}).toProtoBuf());
}

// ---- derived getters ----

struct TypeCase {
    // Absent is a case of its own, separate from 0, though both are expected to give unknown.
    std::optional<qint64> number;
    MessageType expected;
};
class MessageTypeTest : public ::testing::TestWithParam<TypeCase> {};
// Runs every row through both getters, since type and subType must map to the same enumeration by
// the same rule.
TEST_P(MessageTypeTest, IndexesTheEnumeration)
{
    EXPECT_EQ(MessageModel(QStringLiteral("a"), {.type = GetParam().number}).messageType(), GetParam().expected);
    EXPECT_EQ(MessageModel(QStringLiteral("a"), {.subType = GetParam().number}).replyMessageType(), GetParam().expected);
}
// 19 is the last enumerator, so 20 and -1 test both ends. They must fall back to unknown and never
// index out of range.
INSTANTIATE_TEST_SUITE_P(Table, MessageTypeTest,
                         ::testing::Values(TypeCase{std::nullopt, MessageType::unknown}, TypeCase{0, MessageType::unknown},
                                           TypeCase{1, MessageType::text}, TypeCase{13, MessageType::financeOrder},
                                           TypeCase{19, MessageType::gameSupport}, TypeCase{20, MessageType::unknown},
                                           TypeCase{-1, MessageType::unknown}));

struct SendStatusCase {
    std::optional<qint64> number;
    MessageSendStatus expected;
};
class SendStatusTest : public ::testing::TestWithParam<SendStatusCase> {};
// The fallback differs from messageType(): a missing number means normal, but a number outside the
// enumeration means a failed send, so 7 and -1 give sendFailed.
TEST_P(SendStatusTest, OutOfRangeIsAFailedSend)
{
    EXPECT_EQ(MessageModel(QStringLiteral("a"), {.sendStatus = GetParam().number}).messageSendStatus(),
              GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Table, SendStatusTest,
                         ::testing::Values(SendStatusCase{std::nullopt, MessageSendStatus::normal},
                                           SendStatusCase{1, MessageSendStatus::sendSuccess},
                                           SendStatusCase{3, MessageSendStatus::sending},
                                           SendStatusCase{7, MessageSendStatus::sendFailed},
                                           SendStatusCase{-1, MessageSendStatus::sendFailed}));

TEST(MessageEnumsTest, SubTypesAndTextForms)
{
    // Pairs the last valid index with the one after it: 21 is sync, 22 falls back to unknown.
    // Reordering or inserting enumerators shifts these numbers, which are the stored form.
    EXPECT_EQ(enumAt<SystemType>(21), SystemType::sync);
    EXPECT_EQ(enumAt<SystemType>(22), SystemType::unknown);
    EXPECT_EQ(enumAt<VoiceCallSubType>(16), VoiceCallSubType::deleteMeetingContent);
    EXPECT_EQ(enumAt<PlatformNotifySubType>(5), PlatformNotifySubType::pokerBotWarningCritical);
    EXPECT_EQ(enumAt<GameSupportSubType>(std::nullopt), GameSupportSubType::unknown);
    EXPECT_EQ(enumAt<GameSupportSubType>(3), GameSupportSubType::unknown);
    // The text form carries the enumeration name before the enumerator, so equal enumerator names
    // in two enumerations stay distinct.
    EXPECT_EQ(enumText(MessageSendStatus::sending), QStringLiteral("MessageSendStatus.sending"));
    EXPECT_EQ(enumText(MessageType::financeOrder), QStringLiteral("MessageType.financeOrder"));
    EXPECT_EQ(enumText(SystemType::pcLogout), QStringLiteral("SystemType.pcLogout"));
}

struct TokenCase {
    std::optional<qint64> server;
    std::optional<qint64> local;
    qint64 expected;
};
class TimeTokenTest : public ::testing::TestWithParam<TokenCase> {};
// The condition is "greater than zero", not "has a value", because a model read from an empty
// protobuf message holds a server token of 0 and must still use the local one.
TEST_P(TimeTokenTest, ServerTokenWhenPositiveElseLocal)
{
    const MessageModel m(QStringLiteral("a"), {.pubTimeLocal = GetParam().local, .pubTimeServer = GetParam().server});
    EXPECT_EQ(m.timeToken().value(), GetParam().expected);
    EXPECT_EQ(m.showTime(), GetParam().expected);
}
// Zero, absent and -5 in the server column each select the local token. With neither token the
// result is 0, not an absent value.
INSTANTIATE_TEST_SUITE_P(Table, TimeTokenTest,
                         ::testing::Values(TokenCase{kServerToken, kLocalToken, kServerToken},
                                           TokenCase{0, kLocalToken, kLocalToken},
                                           TokenCase{std::nullopt, kLocalToken, kLocalToken},
                                           TokenCase{-5, kLocalToken, kLocalToken},
                                           TokenCase{std::nullopt, std::nullopt, 0}));

struct PreviewCase {
    qint64 type;
    std::optional<qint64> subType;
    // Optional, because a missing name and an empty name give different previews for type 4.
    std::optional<QString> fileName;
    const char *expected;
};
class MessageStrTest : public ::testing::TestWithParam<PreviewCase> {};
TEST_P(MessageStrTest, PreviewTable)
{
    const auto &c = GetParam();
    // The text is "caption" in every row, so a preview showing it proves that the text was used
    // and not a label.
    const MessageModel m(QStringLiteral("a"),
                         {.text = QStringLiteral("caption"), .fileName = c.fileName, .type = c.type, .subType = c.subType});
    EXPECT_EQ(m.messageStr(), QString::fromUtf8(c.expected));
}
// Type 7 looks up its subType instead: 7 with 2 gives the picture label, while 7 with 7 stops at
// unknown_msg. For type 4 a missing name gives the file label, but an empty one is shown as it is.
// The expected labels include the quotes and the .tr suffix as literal characters.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageStrTest,
    ::testing::Values(PreviewCase{1, {}, {}, "caption"}, PreviewCase{6, {}, {}, "caption"}, PreviewCase{8, {}, {}, "caption"},
                      PreviewCase{2, {}, {}, "'picture'.tr"}, PreviewCase{3, {}, {}, "'video'.tr"},
                      PreviewCase{4, {}, QStringLiteral("a.pdf"), "a.pdf"}, PreviewCase{4, {}, {}, "'file'.tr"},
                      PreviewCase{4, {}, QString(), ""}, PreviewCase{5, {}, {}, "'business_card'.tr"},
                      PreviewCase{11, {}, {}, "'voice'.tr"}, PreviewCase{13, {}, {}, "'top_up_withdraw_message'.tr"},
                      PreviewCase{7, 1, {}, "caption"}, PreviewCase{7, 2, {}, "'picture'.tr"},
                      PreviewCase{7, 11, {}, "'voice'.tr"}, PreviewCase{7, 7, {}, "unknown_msg"},
                      PreviewCase{7, {}, {}, "unknown_msg"}, PreviewCase{0, {}, {}, "unknown_msg"},
                      PreviewCase{9, {}, {}, "unknown_msg"}, PreviewCase{10, {}, {}, "unknown_msg"},
                      PreviewCase{16, {}, {}, "unknown_msg"}, PreviewCase{19, {}, {}, "unknown_msg"},
                      PreviewCase{42, {}, {}, "unknown_msg"}));

TEST(MessageModelGettersTest, TextPreviewOfAbsentTextIsEmpty)
{
    // A text message without text yields an empty preview, not the unknown_msg fallback.
    EXPECT_EQ(MessageModel(QStringLiteral("a"), {.type = 1}).messageStr(), QString());
}

struct AtMeCase {
    qint64 type;
    std::optional<QString> usersInfos;
    // The user being asked about, passed to isAtMe, not the author of the message.
    qint64 userId;
    bool expected;
};
class IsAtMeTest : public ::testing::TestWithParam<AtMeCase> {};
TEST_P(IsAtMeTest, SubstringTestOnTextMessagesOnly)
{
    const auto &c = GetParam();
    EXPECT_EQ(MessageModel(QStringLiteral("a"), {.usersInfos = c.usersInfos, .type = c.type}).isAtMe(c.userId), c.expected);
}
// The id is matched as text, so 42 is found inside "420" and counts. An entry of -1 matches user 7
// as well. Only type 1 is examined: the same data under type 6 gives false.
INSTANTIATE_TEST_SUITE_P(
    Table, IsAtMeTest,
    ::testing::Values(AtMeCase{1, QStringLiteral(R"(["{\"userId\":\"420\"}"])"), 42, true},
                      AtMeCase{6, QStringLiteral(R"(["{\"userId\":\"420\"}"])"), 42, false},
                      AtMeCase{1, QStringLiteral(R"(["{\"userId\":\"-1\"}"])"), 7, true},
                      AtMeCase{1, QStringLiteral(R"(["{\"userId\":\"8\"}"])"), 7, false},
                      AtMeCase{1, std::nullopt, 7, false}));

TEST(MessageModelGettersTest, ChannelAndPseudoRowTests)
{
    EXPECT_TRUE(MessageModel(QStringLiteral("a"), {.channel = QStringLiteral("g1")}).isGroupChannel());
    EXPECT_FALSE(MessageModel(QStringLiteral("a"), {.channel = QStringLiteral("chsf1")}).isGroupChannel());
    EXPECT_TRUE(MessageModel(QStringLiteral("a"), {.channel = QStringLiteral("chsf1")}).isSelfChannel());
    // A missing channel belongs to neither kind, so callers need no check for absence first.
    EXPECT_FALSE(MessageModel(QStringLiteral("a")).isGroupChannel());
    EXPECT_FALSE(MessageModel(QStringLiteral("a")).isSelfChannel());
    // Pseudo rows are recognised by their id alone; ordinary models must not use these two strings
    // as ids.
    EXPECT_TRUE(MessageModel(QStringLiteral("timeMessage")).isTimeMessage());
    EXPECT_TRUE(MessageModel(QStringLiteral("unreadLine")).isUnReadLine());
    EXPECT_TRUE(MessageModel(QStringLiteral("a"), {.type = 7, .subType = 2}).isImage());
    // The subType decides here, since type 9 is not a video by itself. The image case above relies
    // on the same rule.
    EXPECT_TRUE(MessageModel(QStringLiteral("a"), {.type = 9, .subType = 3}).isVideo());
    EXPECT_FALSE(MessageModel(QStringLiteral("a"), {.type = 1}).isImage());
    EXPECT_TRUE(MessageModel(QStringLiteral("a"), {.userUUID = QStringLiteral("me")}).isFromMe(QStringLiteral("me")));
    // An absent sender does not equal an empty one, so an empty own uuid does not claim messages
    // that have no sender.
    EXPECT_FALSE(MessageModel(QStringLiteral("a")).isFromMe(QString()));
}

TEST(MessageModelGettersTest, ExtraInfoGetters)
{
    const MessageModel m(QStringLiteral("a"),
                         {.extraInfo = QStringLiteral(R"({"width":640.9,"height":480,"smallImageUrl":"s","videoThumbUrl":"v",
                                                          "forwardUserName":"Ann","isCustomEmoji":1})")});
    // The fraction is cut off, not rounded: 640.9 becomes 640.
    EXPECT_EQ(m.width(), 640);
    EXPECT_EQ(m.height(), 480);
    EXPECT_EQ(m.smallImageUrl(), QStringLiteral("s"));
    EXPECT_EQ(m.videoThumbUrl(), QStringLiteral("v"));
    EXPECT_TRUE(m.isForward());
    EXPECT_TRUE(m.isCustomEmoji());

    // Empty extra info counts as an empty object, so the getters return 0, false or an empty
    // string and do not throw.
    const MessageModel bare(QStringLiteral("a"), {.extraInfo = QString()});
    EXPECT_EQ(bare.extraInfoMap(), QJsonObject());
    EXPECT_EQ(bare.width(), 0);
    EXPECT_FALSE(bare.isForward());
    EXPECT_EQ(bare.smallImageUrl(), QString());

    // Text where a number belongs is treated in two ways: isCustomEmoji simply answers false for
    // "1", while width throws for "640". An empty forward name does not make a message forwarded.
    const MessageModel other(QStringLiteral("a"),
                             {.extraInfo = QStringLiteral(R"({"forwardUserName":"","isCustomEmoji":"1","width":"640"})")});
    EXPECT_FALSE(other.isForward());
    EXPECT_FALSE(other.isCustomEmoji());
    EXPECT_THROW(other.width(), JsonTypeError);

    // This is valid JSON but not an object. The error also comes out of a plain yes/no getter such
    // as isForward, so callers must be ready for it.
    const MessageModel broken(QStringLiteral("a"), {.extraInfo = QStringLiteral("[1,2]")});
    EXPECT_THROW(broken.extraInfoMap(), JsonTypeError);
    EXPECT_THROW(broken.isForward(), JsonTypeError);
}

TEST(MessageModelGettersTest, SelfReplyEmoji)
{
    MessageModel m(QStringLiteral("a"));
    EXPECT_EQ(m.getSelfReplyEmoji(QStringLiteral("me")), nullptr);
    // An empty list is tried separately from an absent one; both must give a null pointer.
    m.emojiReplies = std::vector<MessageModelPtr>{};
    EXPECT_EQ(m.getSelfReplyEmoji(QStringLiteral("me")), nullptr);
    // MessageFields has to be spelled out because make_shared cannot deduce a type from a bare
    // braced list.
    auto other = std::make_shared<MessageModel>(QStringLiteral("b"), MessageFields{.userUUID = QStringLiteral("you")});
    auto mine = std::make_shared<MessageModel>(QStringLiteral("c"), MessageFields{.userUUID = QStringLiteral("me")});
    m.emojiReplies = std::vector<MessageModelPtr>{other, mine};
    // Compares shared pointers, so the result must be the stored reply itself and not an equal
    // copy.
    EXPECT_EQ(m.getSelfReplyEmoji(QStringLiteral("me")), mine);
    EXPECT_EQ(m.getSelfReplyEmoji(QStringLiteral("nobody")), nullptr);
}

TEST(MessageModelGettersTest, BurningMessageExpiry)
{
    // The clock is set in microseconds, while the start and duration passed below are in seconds.
    ManualClock clock(1'700'000'000LL * 1'000'000);
    const MessageModel m(QStringLiteral("a"));
    // A start of 0 means that the countdown has not begun, so it never counts as expired, although
    // the elapsed time computed from it would be huge.
    EXPECT_FALSE(m.isBurningMessageExpired(0, 10));
    // Exactly 10 seconds elapsed is still alive; 11 is expired, so the limit itself is included in
    // the lifetime.
    EXPECT_FALSE(m.isBurningMessageExpired(1'700'000'000 - 10, 10));
    EXPECT_TRUE(m.isBurningMessageExpired(1'700'000'000 - 11, 10));
    EXPECT_TRUE(m.isBurningMessageExpired(1'700'000'000 + 5, 10)); // start in the future
}

struct EmojiCase {
    // UTF-16 text, so a character above U+FFFF such as U+1F600 takes two code units. The test for
    // emoji has to join such pairs.
    const char16_t *text;
    bool expected;
};
class IsEmojisTest : public ::testing::TestWithParam<EmojiCase> {};
TEST_P(IsEmojisTest, AnySingleMatchSuffices)
{
    EXPECT_EQ(isEmojis(QString::fromUtf16(GetParam().text)), GetParam().expected);
}
// One match anywhere is enough, as in the first row. U+1FBFF and U+1FC00 stand on either side of
// the upper bound, and the empty string gives false.
INSTANTIATE_TEST_SUITE_P(Table, IsEmojisTest,
                         ::testing::Values(EmojiCase{u"abc\U0001F600def", true}, EmojiCase{u"abc123", false},
                                           EmojiCase{u"\u00A9", true}, EmojiCase{u"\u00AE", true},
                                           EmojiCase{u"\u2764", true}, EmojiCase{u"\u3301", false},
                                           EmojiCase{u"\U0001FBFF", true}, EmojiCase{u"\U0001FC00", false},
                                           EmojiCase{u"你好", false}, EmojiCase{u"", false}));

TEST(MessageModelViewStateTest, ObservablesStartAtTheirDefaultsAndNotify)
{
    MessageModel m(QStringLiteral("a"));
    EXPECT_FALSE(m.isBurnCounting().value());
    // The countdown starts at 60 before anything sets it, so a view can show it without a check.
    EXPECT_EQ(m.burnSecondsLeft().value(), 60);
    EXPECT_FALSE(m.isDownloading().value());
    EXPECT_FALSE(m.isBurnStarted);
    EXPECT_FALSE(m.isOfflineMessage);

    int notified = 0;
    QObject context;
    m.burnSecondsLeft().subscribe(&context, [&](const qint64 &) { ++notified; });
    m.burnSecondsLeft().set(59);
    EXPECT_EQ(notified, 1);

    const MessageModel copy(m); // values travel, listeners do not
    EXPECT_EQ(copy.burnSecondsLeft().value(), 59);
    // The copy is const, yet its observables can still be set: view state is not part of the
    // model's constness. The count below stays at 1 because the listener belongs to the original.
    copy.burnSecondsLeft().set(10);
    EXPECT_EQ(notified, 1);
}

TEST(MessageTranslateModelTest, ReadsResultAndChecksKinds)
{
    const auto t = MessageTranslateModel::fromJson(
        messageObject(R"({"msg_pub":17184093123456789,"target_text":"hola","channel":"c","source_lang":"en","target_lang":"es"})"));
    EXPECT_EQ(t.msgPub, kServerToken);
    EXPECT_EQ(t.targetText, QStringLiteral("hola"));
    // A reply without msg_pub is accepted and leaves the token absent; only a value of the wrong
    // kind throws, as the next lines check.
    EXPECT_EQ(MessageTranslateModel::fromJson({}).msgPub, std::nullopt);
    EXPECT_THROW(MessageTranslateModel::fromJson(messageObject(R"({"msg_pub":"1"})")), JsonTypeError);
    EXPECT_THROW(MessageTranslateModel::fromJson(messageObject(R"({"target_lang":2})")), JsonTypeError);
}

TEST(TimetokenTest, LocalTokenAndDateTime)
{
    ManualClock clock(1'700'000'000'123'456LL);
    // A token counts in steps of 100 nanoseconds, so the clock's microseconds are multiplied by
    // ten.
    EXPECT_EQ(Timetoken::local().value(), 17'000'000'001'234'560LL);
    // Dividing by 10000 gives milliseconds: 17184093123456789 becomes 1718409312345, with the
    // remaining 6789 dropped.
    EXPECT_EQ(Timetoken(kServerToken).toDateTime().toMSecsSinceEpoch(), 1718409312345LL);
    EXPECT_EQ(Timetoken::parse(u"17184093123456789"), Timetoken(kServerToken));
    // One stray character rejects the whole text; the leading 12 is not used.
    EXPECT_EQ(Timetoken::parse(u"12a"), std::nullopt);
    EXPECT_LT(Timetoken(1), Timetoken(2));
}

// ---- local files ----

namespace {

// The documents folder lives under the system temporary folder in tests; point the temporary
// folder elsewhere so that "outside both" exists.
class LocalFileTest : public ::testing::Test {
protected:
    // Saves the old setting before replacing it and creates the three folders the tests write
    // into: two that the model accepts and one that it must refuse.
    void SetUp() override
    {
        m_oldTmp = qgetenv("TMPDIR");
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        QDir home(testkit::home());
        home.mkpath(QStringLiteral("tmp"));
        home.mkpath(QStringLiteral("file"));
        home.mkpath(QStringLiteral("outside"));
        qputenv("TMPDIR", home.filePath(QStringLiteral("tmp")).toUtf8());
    }
    // The environment belongs to the whole process, so leaving the changed value behind would
    // affect tests that run later.
    void TearDown() override
    {
        if (m_hadTmp)
            qputenv("TMPDIR", m_oldTmp);
        else
            qunsetenv("TMPDIR");
    }

    // Returns the canonical path, which is empty if the file does not exist, so that comparisons
    // hold even when the home folder is reached through a symbolic link. EXPECT is used because
    // ASSERT cannot appear in a function that returns a value.
    static QString write(const QString &relative)
    {
        const QString path = QDir(testkit::home()).filePath(relative);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("data");
        return QFileInfo(path).canonicalFilePath();
    }

    // A message that recorded `file` (and `thumb`) as its own.
    static MessageModel recording(const QString &file, const QString &thumb = {})
    {
        MessageModel m(QStringLiteral("a"));
        // The recorded paths are members set after construction, not part of MessageFields. An
        // empty argument is still recorded, as a present but empty path, and localPath must treat
        // that like no record.
        m.recordedLocalPath = file;
        m.recordedVideoThumbLocalPath = thumb;
        return m;
    }

private:
    QByteArray m_oldTmp;
    // Keeps an unset variable apart from one set to an empty string, which m_oldTmp alone would
    // not show clearly.
    bool m_hadTmp = false;
};

} // namespace

TEST_F(LocalFileTest, TheRecordedFileInsideOwnFoldersIsTheMessagesFile)
{
    // One file lies in the file folder and one in the temporary folder, because both count as the
    // message's own places.
    const QString inFolder = write("file/a.jpg");
    const QString inTemp = write("tmp/pasted.png");
    EXPECT_EQ(recording(inFolder).localPath(), inFolder);
    EXPECT_EQ(recording(inTemp).localPath(), inTemp);
    EXPECT_EQ(recording(QString(), inTemp).videoThumbLocalPath(), inTemp);
    EXPECT_EQ(MessageModel(QStringLiteral("a")).localPath(), QString());
    EXPECT_EQ(MessageModel(QStringLiteral("a")).videoThumbLocalPath(), QString());

    // Local records never travel: the JSON and protobuf forms are the sender's.
    const MessageModel m = recording(inFolder, inTemp);
    // Going through JSON must lose the record even though the file still exists, so a received
    // message starts without local files.
    const MessageModelPtr again = MessageModel::fromJson(m.toJson());
    EXPECT_FALSE(again->recordedLocalPath);
    EXPECT_EQ(again->localPath(), QString());
    EXPECT_FALSE(m.toJson().contains(QStringLiteral("recordedLocalPath")));
    // A copy of the model keeps them.
    EXPECT_EQ(MessageModel(m).localPath(), inFolder);
}

// What a sender writes (its "localPath", its file name) never names a file of this installation,
// not even one of the same name in the file folder; a recorded file that moved is not looked for
// by name either.
TEST_F(LocalFileTest, TheSendersPathsAndNamesNeverNameAFile)
{
    // Real files with the tempting names lie in the accepted folder, so any lookup by name would
    // find them and fail the test.
    const QString other = write("file/contract.pdf");
    const QString otherThumb = write("file/contractimage.png");
    struct Hostile {
        std::optional<QString> fileName;
        QJsonObject extra;
    };
    // Each row names a file in a different way: a plain name, a name with parent steps or a
    // control character, or paths inside extraInfo. One row gives the exact existing paths, and
    // even these must be ignored because nothing was recorded.
    for (const Hostile &h : {Hostile{QStringLiteral("contract.pdf"), {}},
                             Hostile{QStringLiteral("../../contract.pdf"), {}},
                             Hostile{QStringLiteral("contract.pdf\x01"), {}},
                             Hostile{std::nullopt, {{"localPath", "/nowhere/contract.pdf"}}},
                             Hostile{std::nullopt, {{"localPath", "relative/contract.pdf"}}},
                             Hostile{QStringLiteral("contract.pdf"), {{"localPath", other}, {"videoThumbLocalPath", otherThumb}}},
                             Hostile{std::nullopt, {{"videoThumbLocalPath", "/elsewhere/contractimage.png"}}}}) {
        const MessageModel m(QStringLiteral("a"), {.fileName = h.fileName,
                                                   .extraInfo = QString::fromUtf8(QJsonDocument(h.extra).toJson())});
        // Adds the row's inputs to any failure message, since the loop would otherwise not show
        // which row failed.
        SCOPED_TRACE(m.extraInfo->toStdString() + " " + m.fileName.value_or(QString()).toStdString());
        EXPECT_EQ(m.localPath(), QString());
        EXPECT_EQ(m.videoThumbLocalPath(), QString());
        // Deletion is run for every row as well, so the existence checks after the loop also cover
        // what deleteLocalFile would have removed.
        testkit::await(m.deleteLocalFile());
    }
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(QFile::exists(otherThumb));
    // The recorded path no longer exists, while file/contract.pdf does. The result must be empty,
    // not the file of the same name.
    EXPECT_EQ(recording(QStringLiteral("/gone/contract.pdf"), QStringLiteral("/gone/contractimage.png")).localPath(), QString());
    EXPECT_EQ(recording(QStringLiteral("/gone/contract.pdf"), QStringLiteral("/gone/contractimage.png")).videoThumbLocalPath(),
              QString());
    // A bare relative name is not resolved against the file folder.
    EXPECT_EQ(recording(QStringLiteral("contract.pdf")).localPath(), QString());
}

TEST_F(LocalFileTest, RecordedPathsOutsideOwnFoldersAreIgnoredAndNeverDeleted)
{
    const QString secret = write("outside/secret.txt");
    // As plain text this path begins inside the file folder, but the ".." leads out of it. A
    // prefix comparison on the unresolved path would accept it.
    const QString escape = QDir(testkit::home()).filePath("file/../outside/secret.txt");
    for (const QString &crafted : {secret, escape}) {
        const MessageModel m = recording(crafted, crafted);
        EXPECT_EQ(m.localPath(), QString()) << crafted.toStdString();
        EXPECT_EQ(m.videoThumbLocalPath(), QString());
        testkit::await(m.deleteLocalFile());
        // Checked inside the loop, so the failure points to the path whose deletion removed the
        // file.
        EXPECT_TRUE(QFile::exists(secret));
    }
}

TEST_F(LocalFileTest, DeleteLocalFileRemovesOwnFilesAndNeverFails)
{
    const QString file = write("file/clip.mp4");
    const QString thumb = write("tmp/clip_thumb.jpg");
    // The deletion has to be awaited before the existence checks. The temporary model lives until
    // the end of the full expression, so it outlasts the wait.
    testkit::await(recording(file, thumb).deleteLocalFile());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(thumb));

    // The getters throw on extra info that is not a JSON object, but deletion must still complete
    // without an exception, so a damaged message can be cleaned up.
    const MessageModel broken(QStringLiteral("a"), {.extraInfo = QStringLiteral("not json")});
    EXPECT_NO_THROW(testkit::await(broken.deleteLocalFile()));
}
