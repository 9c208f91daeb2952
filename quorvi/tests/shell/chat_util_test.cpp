/*
 * Checks the texts ChatUtil makes from messages and the way the main window opens and leaves a
 * chat. The text tests are tables: each row gives the raw message fields and the exact string
 * expected, spaces included, for previews, older mentions and system messages. The chat tests
 * replace the main window and the chat pane with fakes that write to a shared journal, so that the
 * order of their calls can be compared.
 */
#include "shell_fixture.h"

#include "i18n/translations.h"
#include "sub_window/sub_window_app.h"
#include "utils/chat_util.h"

#include <functional>

namespace shelltest {
namespace {

using fendal::MessageFields;
using fendal::MessageModel;

// Preview texts (English table); the account reading them is the main account (kMainUuid, 1001).
struct TextCase {
    const char *name;
    // Fields left out stay unset, and some rows rely on it: a burn message without userUUID reads
    // as received.
    MessageFields fields;
    QString expected;
};

// usersInfos is a JSON array of strings that each hold JSON themselves, so the quotes are escaped
// once more here: mention(1, "A") gives {\"index\":\"1\",\"name\":\"A\"}, ready to stand between
// quotes. The index is written as text, because a number is never matched.
QString mention(int index, const QString &name)
{
    return QStringLiteral("{\\\"index\\\":\\\"%1\\\",\\\"name\\\":\\\"%2\\\"}").arg(index).arg(name);
}

class PreviewTextTest : public ShellTest, public ::testing::WithParamInterface<TextCase> {};

// The account is passed in because the wording depends on who reads: a burn text whose userUUID is
// the account's own reads as sent, one from "peer" as received.
TEST_P(PreviewTextTest, Reads)
{
    const MessageModel message(QStringLiteral("0123456789abcdef01234567"), GetParam().fields);
    EXPECT_EQ(ChatUtil::getMessageToText(message, main(), engine->translations()), GetParam().expected);
}

// Expected for types without a preview, such as 9, 16 and 99, and for unknown subtypes of 18 and
// 19.
const QString kUnknown = QStringLiteral("unknown Messages");

// The burn text hides the content of types 1, 2, 3, 4 and 11, mentions included, but cards (5) and
// replies (7) keep their normal preview. A reply is read by its subType, as if that were the
// message type: 11 gives "[voice]". For type 17 the extra info names buyer and currency; "[1,2]"
// is valid JSON but no object, so the buyer falls back to Player and the currency stays empty,
// which leaves two spaces. Mentions stored with start and end are already in the text, which is
// left unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PreviewTextTest,
    ::testing::Values(
        TextCase{"Text", {.text = "hi", .type = 1}, "hi"},
        TextCase{"TextWithoutText", {.type = 1}, ""},
        TextCase{"BurnTextReceived", {.text = "hi", .type = 1, .isBurn = 1, .userUUID = QString("peer")}, "你收到一条消息"},
        TextCase{"BurnTextSent", {.text = "hi", .type = 1, .isBurn = 1, .userUUID = kMainUuid}, "你发送一条消息"},
        TextCase{"Link", {.text = "https://x", .type = 8}, "https://x"},
        TextCase{"Picture", {.type = 2}, "[Picture]"},
        TextCase{"BurnPicture", {.type = 2, .isBurn = 1}, "你收到一条消息"},
        TextCase{"Video", {.type = 3}, "[Video]"},
        TextCase{"BurnVideo", {.type = 3, .isBurn = 1}, "你收到一条消息"},
        TextCase{"File", {.type = 4}, "[File]"},
        TextCase{"BurnFile", {.type = 4, .isBurn = 1}, "你收到一条消息"},
        TextCase{"Voice", {.type = 11}, "[voice]"},
        TextCase{"BurnVoice", {.type = 11, .isBurn = 1}, "你收到一条消息"},
        TextCase{"BurnCardStaysACard", {.type = 5, .isBurn = 1}, "[Contact card]"},
        TextCase{"BurnReplyStaysAReply", {.text = "re", .type = 7, .isBurn = 1, .subType = 1}, "re"},
        TextCase{"ReplyToVoice", {.type = 7, .subType = 11}, "[voice]"},
        TextCase{"ReplyToPicture", {.type = 7, .subType = 2}, "[Picture]"},
        TextCase{"ReplyToSystem", {.text = "x", .type = 7, .subType = 10}, ""},
        TextCase{"SystemServiceKey", {.text = "/bind_tribe", .type = 10}, "查询联盟"},
        TextCase{"SystemOtherText", {.text = "whatever", .type = 10}, ""},
        TextCase{"ClubTransfer", {.type = 15}, "[Top-up/Withdrawal Messages]"},
        TextCase{"ServiceNoPlayerColoured", {.extraInfo = "{\"source_type\":2,\"gold_type\":5}", .type = 17},
                 "Player purchased Colored Diamond order reminder"},
        TextCase{"ServiceNoUnionDiamond", {.extraInfo = "{\"source_type\":1,\"gold_type\":4}", .type = 17},
                 "Union purchased Diamond order reminder"},
        TextCase{"ServiceNoBadExtraInfo", {.extraInfo = "[1,2]", .type = 17}, "Player purchased  order reminder"},
        TextCase{"SearchCountGranted", {.extraInfo = "{\"status\":2,\"add_count\":5}", .type = 18, .subType = 1},
                 "Friend search request approved. Your daily search limit has been increased by 5."},
        TextCase{"SearchCountRefused", {.extraInfo = "{\"status\":1}", .type = 18, .subType = 1},
                 "Friend request search was not approved"},
        TextCase{"OrderNotice", {.type = 18, .subType = 3}, "Order Notification"},
        TextCase{"UnknownNotice", {.type = 18, .subType = 9}, kUnknown},
        TextCase{"Recharge", {.type = 19, .subType = 1}, "Top-up Information"},
        TextCase{"UnknownGameSupport", {.type = 19, .subType = 7}, kUnknown},
        TextCase{"Edit", {.text = "x", .type = 9}, kUnknown},
        TextCase{"EmojiReply", {.type = 16}, kUnknown},
        TextCase{"TypeOutOfRange", {.type = 99}, kUnknown},
        TextCase{"MentionAtTheMarker", {.text = "hello~`world", .usersInfos = "[\"" + mention(1, "A") + "\"]", .type = 1},
                 "hello@A world"},
        TextCase{"BurnMentionShowsTheBurnText",
                 {.text = "hello~`world", .usersInfos = "[\"" + mention(1, "A") + "\"]", .type = 1, .isBurn = 1},
                 "你收到一条消息"},
        TextCase{"TwoMentionsBeforeTheText",
                 {.text = "text", .usersInfos = "[\"" + mention(0, "A") + "\",\"" + mention(0, "B") + "\"]", .type = 1},
                 "@A@B text"},
        TextCase{"CurrentMentionFormUnchanged",
                 {.text = "hi @A", .usersInfos = "[\"{\\\"start\\\":3,\\\"end\\\":5,\\\"userId\\\":\\\"7\\\"}\"]", .type = 1},
                 "hi @A"}),
    [](const auto &info) { return std::string(info.param.name); });

struct AtCase {
    const char *name;
    // Each "~`" marks a place for mentions and is taken out of the result, whether or not a
    // mention fits there.
    QString text;
    // Handed over as it is, so that rows can hold broken JSON or entries of the wrong kind.
    QString usersInfos;
    QString expected;
};

class AtUserTextTest : public ShellTest, public ::testing::WithParamInterface<AtCase> {};

// The markers cut the text into pieces, and place n lies before piece n, counted from 0. "x~`y~`z"
// has the pieces x, y and z; the entries C at 2, A at 0, D at 2 and B at 0 give "@A@B " before x,
// nothing before y and "@C@D " before z, so "@A@B xy@C@D z". Mentions at one place keep the order
// of the list and share a single space after the last.
TEST_P(AtUserTextTest, WritesTheOlderMentions)
{
    EXPECT_EQ(ChatUtil::atUserText(GetParam().text, GetParam().usersInfos, engine->translations()), GetParam().expected);
}

// The list is taken whole or not at all: one entry that is no object drops the valid ones too. An
// index must be the plain decimal text of its place, so 1 as a number, "01", " 1" and "+1" do not
// match. "a~`b" has two pieces, so place 2 is the end of the text and still valid, while 3 and -1
// are dropped. An entry without a name leaves a bare "@".
INSTANTIATE_TEST_SUITE_P(
    Table, AtUserTextTest,
    ::testing::Values(AtCase{"EmptyText", "", "[]", "text message"},
                      AtCase{"AtTheEnd", "a~`", "[\"" + mention(1, "Z") + "\"]", "a@Z "},
                      AtCase{"NumberIndexNeverMatches", "a~`b", "[\"{\\\"index\\\":1,\\\"name\\\":\\\"Z\\\"}\"]", "ab"},
                      AtCase{"NotJson", "a~`b", "{oops", "ab"},
                      AtCase{"NotAnArray", "a~`b", "{\"index\":\"1\"}", "ab"},
                      AtCase{"AnItemThatIsNoObjectDropsAll", "a~`b", "[\"" + mention(1, "Z") + "\",\"[1]\"]", "ab"},
                      AtCase{"MissingName", "a~`b", "[\"{\\\"index\\\":\\\"1\\\"}\"]", "a@ b"},
                      AtCase{"OnlyTheDecimalTextOfAPlaceMatches", "a~`b",
                             "[\"" + mention(1, "A") + "\",\"{\\\"index\\\":\\\"01\\\",\\\"name\\\":\\\"B\\\"}\","
                             "\"{\\\"index\\\":\\\" 1\\\",\\\"name\\\":\\\"C\\\"}\",\"{\\\"index\\\":\\\"+1\\\",\\\"name\\\":\\\"D\\\"}\"]",
                             "a@A b"},
                      AtCase{"PlacesBeyondTheTextAreDropped", "a~`b", "[\"" + mention(2, "A") + "\",\"" + mention(3, "B") + "\",\"" + mention(-1, "C") + "\"]",
                             "ab@A "},
                      AtCase{"EntriesInTheirOwnOrderAtEachPlace", "x~`y~`z",
                             "[\"" + mention(2, "C") + "\",\"" + mention(0, "A") + "\",\"" + mention(2, "D") + "\",\"" + mention(0, "B") + "\"]",
                             "@A@B xy@C@D z"}),
    [](const auto &info) { return std::string(info.param.name); });

// System-message texts; "me" is user 1001, the chat is named "Bob".
struct SystemTextCase {
    const char *name;
    // The type is left out of the rows because the test sets it.
    MessageFields fields;
    QString expected;
};

class SystemTextTest : public ShellTest, public ::testing::WithParamInterface<SystemTextCase> {};

TEST_P(SystemTextTest, Reads)
{
    MessageFields fields = GetParam().fields;
    // Each row is a system message; only the subType tells them apart.
    fields.type = 10;
    // Fills in a name only where the row has none at all, so the row with an empty name keeps it
    // and shows what happens then.
    if (!fields.userNickName)
        fields.userNickName = QStringLiteral("Alice");
    const MessageModel message(QStringLiteral("0123456789abcdef01234567"), fields);
    EXPECT_EQ(ChatUtil::systemMessageText(message, QStringLiteral("Bob"), main(), engine->translations()),
              GetParam().expected);
}

// Holds the acting user (42), the reading account (1001, without a name) and a third member. With
// 42 acting, the text is "Alice invited You, Carol to the group": the actor is not listed among
// the invited, and the reader becomes "You" without needing a name.
const QString kMembers = QStringLiteral(R"([{"uid":42,"unn":"Alice"},{"uid":1001},{"uid":7,"unn":"Carol"}])");

// The reader is recognised by userUUID in the friend and self-destruct rows (1, 15) and by userID
// in the group rows, so a new row must set the matching field. For a join (5) a missing list still
// gives a sentence, but a list that cannot be read or names nobody gives an empty text. Durations
// are in seconds: 604800 is 7 * 86400, so "7 days", and 180 is three minutes; 0 means turned off.
// A duration without a text of its own, such as 3600, leaves the end of the sentence blank.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemTextTest,
    ::testing::Values(
        SystemTextCase{"AgreeByMe", {.userUUID = kMainUuid, .subType = 1},
                       "You has accepted Bob's friend request, you can start chatting now~"},
        SystemTextCase{"AgreeByPeer", {.userUUID = QString("peer"), .subType = 1},
                       "Alice has accepted You's friend request, you can start chatting now~"},
        SystemTextCase{"CreateGroupNoList", {.subType = 2}, "Alice Create a group chat"},
        SystemTextCase{"CreateGroupByPeer", {.usersInfos = kMembers, .userID = 42, .subType = 2},
                       "Alice invited You, Carol to the group"},
        SystemTextCase{"RemoveByMe", {.usersInfos = R"([{"uid":7,"unn":"Carol"}])", .userID = 1001, .subType = 6},
                       "You Have Carol Remove"},
        SystemTextCase{"RemoveNoList", {.subType = 4}, "Alice Have Remove"},
        SystemTextCase{"JoinNoListNoNickName", {.userNickName = QString(""), .subType = 5},
                       " invited to the group"},
        SystemTextCase{"JoinMemberWithoutName", {.usersInfos = R"([{"uid":7}])", .userID = 42, .subType = 5}, ""},
        SystemTextCase{"JoinListNotAnArray", {.usersInfos = R"({"uid":7})", .userID = 42, .subType = 5}, ""},
        SystemTextCase{"JoinListNotJson", {.usersInfos = "nope", .userID = 42, .subType = 5}, ""},
        SystemTextCase{"Rename", {.text = "New", .userID = 42, .subType = 7},
                       "Alice The group name is changed to \"New\""},
        SystemTextCase{"RenameWithoutName", {.userID = 1001, .subType = 7}, "You The group name is changed to"},
        SystemTextCase{"AddManager", {.usersInfos = R"([{"uid":7,"unn":"Carol"}])", .userID = 42, .subType = 13},
                       "Alice Have Carol added as a group admin"},
        SystemTextCase{"RemoveManagerNoList", {.subType = 14}, "Alice Have Dismiss as admin"},
        SystemTextCase{"KeepClosed", {.duration = 0, .subType = 15}, "Alice turned off self-destructing messages"},
        SystemTextCase{"KeepSevenDays", {.duration = 604800, .userUUID = kMainUuid, .subType = 15},
                       "You turned on self-destructing messages: messages disappear after 7 days"},
        SystemTextCase{"KeepOddDuration", {.duration = 3600, .subType = 15},
                       "Alice turned on self-destructing messages: messages disappear after "},
        SystemTextCase{"KeepThreeMinutes", {.duration = 180, .subType = 15},
                       "Alice turned on self-destructing messages: messages disappear after 3分钟"},
        SystemTextCase{"OtherSubType", {.subType = 8}, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Keys are matched exactly: a single trailing space is enough to get an empty string.
TEST_F(ShellTest, ServiceKeys)
{
    EXPECT_EQ(ServiceNumberTextTransform::getTextByServiceKey(QStringLiteral("/init_follow")), QStringLiteral("hello"));
    EXPECT_EQ(ServiceNumberTextTransform::getTextByServiceKey(QStringLiteral("/bind_club")), QStringLiteral("查询俱乐部"));
    EXPECT_EQ(ServiceNumberTextTransform::getTextByServiceKey(QStringLiteral("/init_follow ")), QString());
}

// A window's owner that can open chats.
template<typename Owner>
concept OpensChats = requires(Owner &owner) { owner.chats().gotoChatRoom(QString(), QString(), QString()); };

// Puts a fake main window and a fake chat pane into the registry, both writing to the same
// journal, so that the order of calls across the two can be checked.
class GotoChatRoomTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Registered before any chat is opened, since the tab switch is recorded through it.
        engine->registry().put<MainWindowController>(std::make_unique<FakeMainWindow>(journal));
        // The main window registers the chat pane lazily: opening the first chat makes it.
        engine->registry().lazyPut<ChatPaneController>([this] {
            // Counts how often the pane is really built, which shows whether a later chat reuses
            // it.
            ++made;
            return std::make_unique<FakeChatPane>(journal, owner->pageContext());
        });
    }
    int made = 0;
};

TEST_F(GotoChatRoomTest, OpensRetargetsAndFocuses)
{
    // The last argument is optional; here it must arrive in the pane's setupChannel call as 77.
    owner->chats().gotoChatRoom(QStringLiteral("c1"), QStringLiteral("Bob"), QStringLiteral("uuid-b"), 77);
    EXPECT_EQ(owner->chats().currentChatChannel.value(), QStringLiteral("c1"));
    EXPECT_EQ(made, 1);
    // The pane gets its channel before the tab is switched. The focus is missing from the list
    // because it is put off to a later loop turn.
    EXPECT_EQ(journal.events, (QStringList{"setupChannel c1 uuid-b 77", "tab 0"}));
    settle(10); // the focus follows on the next loop turn
    EXPECT_EQ(journal.events.last(), QStringLiteral("focusInput"));

    // The open chat again: the tab and the focus, no re-targeting.
    journal.events.clear();
    owner->chats().gotoChatRoom(QStringLiteral("c1"), QStringLiteral("Bob"), QStringLiteral("uuid-b"));
    // No waiting here: the pane already exists, so the focus is set within the call itself.
    EXPECT_EQ(journal.events, (QStringList{"tab 0", "focusInput"}));

    owner->chats().gotoChatRoom(QStringLiteral("g5"), QStringLiteral("Team"), QStringLiteral("5"));
    // Another chat gives the existing pane a new target instead of building a second one.
    EXPECT_EQ(made, 1);
    EXPECT_EQ(owner->chats().currentChatChannel.value(), QStringLiteral("g5"));

    // Leaving a chat that is not the open one changes nothing, so a late exit from c1 cannot close
    // g5.
    owner->chats().exitChatRoom(QStringLiteral("c1"));
    EXPECT_EQ(owner->chats().currentChatChannel.value(), QStringLiteral("g5"));
    owner->chats().exitChatRoom(QStringLiteral("g5"));
    EXPECT_EQ(owner->chats().currentChatChannel.value(), QString());
}

TEST_F(GotoChatRoomTest, WithoutATargetOnlyTheDescriptionIsFetchedAgain)
{
    // Drops the requests of the setup, so that the one awaited below must come from these calls.
    server.clearRequests();
    // First the target is empty, then the channel; either is enough to keep the chat from opening,
    // so no pane is built and neither the tab nor the focus changes.
    owner->chats().gotoChatRoom(QStringLiteral("c1"), QStringLiteral("Bob"), QString());
    owner->chats().gotoChatRoom(QString(), QStringLiteral("Bob"), QStringLiteral("uuid-b"));
    EXPECT_EQ(owner->chats().currentChatChannel.value(), QString());
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(journal.events.isEmpty());
    EXPECT_TRUE(testkit::waitUntil([&] { return server.received() >= 1; }));

    // A sub-window has no chats to open.
    static_assert(!OpensChats<SubWindowApp>);
    // Guards the check above: if the signature of gotoChatRoom changed, the concept would be false
    // for both types and the first assertion alone would still hold.
    static_assert(OpensChats<MainWindowApp>);
}

} // namespace
} // namespace shelltest
