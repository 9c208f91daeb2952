// Data of the wrong kind in a successful reply: where the operation needs it, the operation fails
// with the type error (logged like the pipeline's own failures); where a list may be missing, it
// counts as missing. Never a crash.
#include "api_fixture.h"

using namespace apitest;

namespace {

// The task is taken by value, so the coroutine frame owns it until it has finished. A
// JsonTypeError thrown inside it passes through the co_await to whoever awaits the returned task,
// which is how the failing cases can use the same kind of callable as the others.
template<typename T>
QCoro::Task<bool> isEmptyList(QCoro::Task<QList<T>> task)
{
    const QList<T> list = co_await std::move(task);
    co_return list.isEmpty();
}

// Turns "no value" into true, so that calls with different result types fit the one bool signature
// of KindCase::call. A value that is present gives false and fails the case.
template<typename T>
QCoro::Task<bool> isNone(QCoro::Task<std::optional<T>> task)
{
    const std::optional<T> value = co_await std::move(task);
    co_return !value.has_value();
}

// Drops the result and reports only that the call ended without throwing. In a case with fails set
// to true the co_return is not reached, because the exception leaves at the co_await.
template<typename T>
QCoro::Task<bool> completes(QCoro::Task<T> task)
{
    co_await std::move(task);
    co_return true;
}

// One row of the table: the reply's data for one path, the operation that reads it, and which of
// the two outcomes is expected.
struct KindCase {
    // Also becomes the last part of the generated test's name, so it must be unique in the table
    // and hold only letters, digits and underscores.
    const char *name;
    QString path;
    QJsonValue data;
    // Takes the instance as an argument because the table is built without one; the test passes in
    // its fixture's instance when it runs the case.
    std::function<QCoro::Task<bool>(Fendal &)> call;
    bool fails; // with JsonTypeError; otherwise the call must report an empty result
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KindCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

// Builds an object with a single key, so the value under test is the only thing in the data that
// can cause the failure.
QJsonObject with(const char *key, const QJsonValue &value)
{
    return QJsonObject{{QString::fromLatin1(key), value}};
}

// The list is a function-local static, so it is built on first use and stays at one address. The
// suite below takes its begin and end in two separate calls, and both must refer to the same list.
const QList<KindCase> &kindCases()
{
    // The wrong value may sit at the top or deep inside: NotifyContentUserIdNumber puts the number
    // 5 in a user_id three objects below the list. One endpoint can appear on both sides: for
    // seracc/service/info/randomid, an array as data counts as no service, while an object whose
    // is_followed is 1 is a service with a bad member and fails. PinsNotAList uses completes(), so
    // it only requires that nothing is thrown and does not look at the result.
    static const QList<KindCase> list = {
        // The operation needs the value: it fails.
        {"ChannelStatesNotAList", QStringLiteral("core/channel/state"), with("states", QStringLiteral("x")),
         [](Fendal &f) { return completes(f.conversationApi().queryAllChannelState(nullptr)); }, true},
        {"ChannelStateEntryOfWrongKind", QStringLiteral("core/channel/state"), with("states", QJsonArray{QJsonObject{{"last_read", "1"}}}),
         [](Fendal &f) { return completes(f.conversationApi().queryAllChannelState(nullptr)); }, true},
        {"TopsNotAList", QStringLiteral("core/channel/top/list"), with("tops", 3),
         [](Fendal &f) { return completes(f.conversationApi().queryTopChannels()); }, true},
        {"FriendMoreNotABool", QStringLiteral("core/channel/friend/list"), with("more", QStringLiteral("yes")),
         [](Fendal &f) { return completes(f.userApi().getFriendList()); }, true},
        {"FriendOfWrongKind", QStringLiteral("core/channel/friend/list"), with("friends", QJsonArray{7}),
         [](Fendal &f) { return completes(f.userApi().getFriendList()); }, true},
        {"GroupDataNotAnObject", QStringLiteral("core/channel/group/info"), QStringLiteral("group"),
         [](Fendal &f) { return completes(f.groupChatApi().getGroupInfo(QStringLiteral("12"), nullptr)); }, true},
        {"GroupWithoutData", QStringLiteral("core/channel/group/info"), QJsonValue::Null,
         [](Fendal &f) { return completes(f.groupChatApi().getGroupInfo(QStringLiteral("12"), nullptr)); }, true},
        {"AgoraTokenOfWrongKind", QStringLiteral("agora/v2/agora/token"), with("token", 5),
         [](Fendal &f) { return completes(f.voiceCallApi().getAgoraToken(QStringLiteral("c1"), false)); }, true},
        {"EmojiListNotAList", QStringLiteral("core/config/custom_emoji/list"), with("list", QJsonObject{}),
         [](Fendal &f) { return completes(f.systemApi().requestCustomEmojiList(0, 0)); }, true},
        {"NotifyListNotAList", QStringLiteral("expand/message/group/msg/list"), with("list", QStringLiteral("x")),
         [](Fendal &f) { return completes(f.systemApi().queryExpandMessageGroupMsgList()); }, true},
        {"NotifyContentUserIdNumber", QStringLiteral("expand/message/group/msg/list"),
         with("list", QJsonArray{QJsonObject{{"messageg_info", QJsonArray{QJsonObject{{"message_content", QJsonObject{{"user_id", 5}}}}}}}}),
         [](Fendal &f) { return completes(f.systemApi().queryExpandMessageGroupMsgList()); }, true},
        {"MeetingListNotAList", QStringLiteral("agora/v1/meeting/summary/all_list"), with("list", 1),
         [](Fendal &f) { return completes(f.voiceCallApi().getAllMeetingList(10, 0)); }, true},
        {"MeetingItemOfWrongKind", QStringLiteral("agora/v1/meeting/summary/item/list"), with("list", QJsonArray{QJsonObject{{"item_id", "7"}}}),
         [](Fendal &f) { return completes(f.voiceCallApi().getMeetingContentList(1, 0, nullptr)); }, true},
        {"FoundUserOfWrongKind", QStringLiteral("core/channel/friend/account_find"), with("friend", QJsonObject{{"user_id", "x"}}),
         [](Fendal &f) { return completes(f.userApi().getUserInfo(5)); }, true},
        {"RequestCountText", QStringLiteral("core/channel/friend/request_count"), with("count", QStringLiteral("3")),
         [](Fendal &f) { return completes(f.userApi().getNewFriendsApplyAccount(nullptr)); }, true},
        {"LoginRecordNotAnObject", QStringLiteral("usercenter/user/auto_login"), QJsonArray{1},
         [](Fendal &f) { return completes(f.userApi().getTokenLoginInfo(QStringLiteral("t"))); }, true},
        {"ServiceFollowedAsNumber", QStringLiteral("seracc/service/info/randomid"), with("is_followed", 1),
         [](Fendal &f) { return completes(f.serviceAccountApi().requestServiceAccountInfo(QStringLiteral("s"))); }, true},
        {"PinTimeText", QStringLiteral("core/message/pin/list"), QJsonObject{{"pins", QJsonArray()}, {"time", "5"}},
         [](Fendal &f) { return completes(f.messageApi().getPinMessageList(QStringLiteral("c1"), 0, nullptr)); }, true},
        // A list that may be missing: another kind counts as missing.
        {"GroupListNotAList", QStringLiteral("core/channel/group/list"), with("list", 5),
         [](Fendal &f) { return isEmptyList(f.groupChatApi().getJoinedGroupList(0)); }, false},
        {"FriendRequestsNotAList", QStringLiteral("core/channel/friend/request_list"), with("list", QStringLiteral("x")),
         [](Fendal &f) { return isEmptyList(f.userApi().getNewFriendsList(20, nullptr)); }, false},
        {"ClubMembersNull", QStringLiteral("core/support/club/users"), with("list", QJsonValue::Null),
         [](Fendal &f) { return isEmptyList(f.clubApi().getClubMemberList(0, nullptr, QString())); }, false},
        {"TranslationsNotAList", QStringLiteral("core/message/translate"), with("results", QStringLiteral("x")),
         [](Fendal &f) { return isEmptyList(f.messageApi().translateMessages(QStringLiteral("c1"), {5}, QString(), nullptr)); }, false},
        {"ClubProfileNotAnObject", QStringLiteral("core/support/friend_info"), QStringLiteral("x"),
         [](Fendal &f) { return isNone(f.clubApi().getClubFriendInfo(1, nullptr)); }, false},
        {"ServiceNotAnObject", QStringLiteral("seracc/service/info/randomid"), QJsonArray{1},
         [](Fendal &f) { return isNone(f.serviceAccountApi().requestServiceAccountInfo(QStringLiteral("s"))); }, false},
        {"ChannelInfoMissing", QStringLiteral("core/channel/info"), QJsonObject{},
         [](Fendal &f) { return isNone(f.conversationApi().queryChannelInfo(QStringLiteral("c1"))); }, false},
        {"PinsNotAList", QStringLiteral("core/message/pin/list"), QJsonObject{{"pins", 5}, {"time", 9}},
         [](Fendal &f) { return completes(f.messageApi().getPinMessageList(QStringLiteral("c1"), 0, nullptr)); }, false},
    };
    return list;
}

// Joins the fixture that supplies the server, catalogue and instance with the table row as
// parameter.
class ReplyKindTest : public ApiTest, public ::testing::WithParamInterface<KindCase> {};

} // namespace

// Each row runs as a test of its own. The data is set before the call, the outcome is checked
// according to fails, and the sync times are looked at last.
TEST_P(ReplyKindTest, WrongKindFailsWithTheTypeErrorOrCountsAsMissing)
{
    const KindCase &c = GetParam();
    // Must come before the call is made, since c.call() already starts the request.
    catalogue->setData(c.path, c.data);
    if (c.fails) {
        // Expects the task to end with exactly this kind of error; another exception or a normal
        // end does not satisfy the row.
        failureOf<JsonTypeError>(c.call(*fendal));
        // The log text is polled for up to five seconds instead of being read once, so a line that
        // is written a little after the failure still counts.
        EXPECT_TRUE(testkit::waitUntil([] { return logText().contains(QStringLiteral("Throwing error from repository: >>>>>>> ")); },
                                       5000));
    } else {
        // A false result means that the call ended normally but reported data where the row
        // expects none.
        EXPECT_TRUE(run(c.call(*fendal)));
    }
    // The checks below look for something that must not happen, so late background work gets time
    // to run first. PinsNotAList shows why this matters: its reply carries a time of 9, yet no
    // sync time may appear for channel c1.
    settle();
    // Nothing of a failed or empty reply became a sync time.
    for (const QString &key : {ConversationApi::channelStatePath, ConversationApi::topListPath, UserApi::friendListPath,
                              GroupChatApi::groupListPath, SystemApi::customEmojiListPath, MessageApi::pinSyncKey(QStringLiteral("c1"))})
        EXPECT_FALSE(timestamp(key).has_value()) << key.toStdString();
}

// Uses the row's name in place of the default index, so a failure report names the case and a
// filter can pick it.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyKindTest, ::testing::ValuesIn(kindCases().cbegin(), kindCases().cend()),
                         [](const ::testing::TestParamInfo<KindCase> &info) { return std::string(info.param.name); });
