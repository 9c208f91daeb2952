// Every operation of the ten endpoint classes posts its exact path and JSON body.
#include "api_fixture.h"

#include "util/device_info_helper.h"

#include <QJsonDocument>
#include <QSet>

using namespace apitest;

namespace {

using Call = std::function<QCoro::Task<>(Fendal &)>;

// One row of the table: a call to make and the request it must lead to. The paths are written out
// as literals and do not come from the path constants of the API classes, so a changed constant
// shows up as a failing row.
struct EndpointCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores. The pointer is kept as it is, which suits string literals
    // because they live as long as the program.
    const char *name;
    // Receives the instance as an argument because the table is built before a test, and with it
    // an instance, exists. The returned task has to be finished while that instance is alive.
    Call call;
    // Written without a leading slash. It is also the key by which the recorded requests are
    // looked up after the call.
    QString path;
    // The body as the server must receive it; undefined for a request without a body.
    QJsonValue body;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndpointCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const EndpointCase &c, std::ostream *os) { *os << c.name; }

// Builds both expected bodies and the argument objects of some calls from JSON text. Text that
// does not parse, or that is not an object, silently gives an empty object, so a typing slip in an
// expected body appears as a mismatch against {} and not as a parse error.
QJsonObject obj(const char *json)
{
    // Whole numbers must keep all 64 bits on this way. The sendMessageRead row uses
    // 17000000000000001, which lies above 2^53, where neighbouring doubles are 2 apart; held as a
    // double it would lose its last digit.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Undefined is neither null nor an empty object. The getNewFriendsApplyAccount row expects {} to
// be posted, while inviteCodeSwitchSate expects no bytes at all, and the test tells the two apart
// by isUndefined.
const QJsonValue kNoBody(QJsonValue::Undefined);

// Names the element type, so that a row can write plain literals such as ids({2, 3}) and still
// pass a list of qint64.
QList<qint64> ids(std::initializer_list<qint64> list) { return QList<qint64>(list); }

// The list is a function-local static handed out by reference. The suite below takes cbegin and
// cend from two separate calls, and both iterators must point into the same list; returning a copy
// each time would break that. The coverage test walks the same list, so a row added here counts
// for both.
const QList<EndpointCase> &cases()
{
    // Several rows may call one operation where an argument changes the body. Paging is fixed by
    // example: getFriendList(2) must send offset 200 with limit 100, so its argument is a page
    // counted from 0, while getGroupMember with 20 and 40 sends limit 20 and offset 40 unchanged.
    // The FirstSync rows save no timestamp beforehand; the channel lists then send from as 0,
    // whereas the friend and group lists leave that key out, and since bodies are compared whole,
    // an added from would fail.
    static const QList<EndpointCase> list = {
        // UserApi: login and account.
        {"getPCApplyLoginInfo", [](Fendal &f) { return discard(f.userApi().getPCApplyLoginInfo(1001)); },
         QStringLiteral("usercenter/user/pc/apply_login"), obj(R"({"userid":1001})")},
        {"rollPolingPcLoginState", [](Fendal &f) { return discard(f.userApi().rollPolingPcLoginState(QStringLiteral("temp-1"))); },
         QStringLiteral("usercenter/user/pc/login/token"), obj(R"({"temp_login_id":"temp-1"})")},
        {"logoutRequest", [](Fendal &f) { return discard(f.userApi().logoutRequest()); },
         QStringLiteral("usercenter/user/logout"), obj(R"({"token":"tok-1001"})")},
        {"deleteAccount", [](Fendal &f) { return discard(f.userApi().deleteAccount()); },
         QStringLiteral("usercenter/user/cancel"), obj(R"({"token":"tok-1001"})")},
        {"deleteAccountWithoutToken",
         [](Fendal &f) {
             // The fixture signs in with kToken, so the row has to remove it first. This must
             // happen before the call, because a QCoro task starts running as soon as it is
             // created and may already have read the token. The token key stays in the expected
             // body even though no token is set.
             f.user().loginUser().setToken(std::nullopt);
             return discard(f.userApi().deleteAccount());
         },
         QStringLiteral("usercenter/user/cancel"), obj(R"({"token":""})")},
        {"sendPhoneCode", [](Fendal &f) { return discard(f.userApi().sendPhoneCode(QStringLiteral("84"), QStringLiteral("912345"))); },
         QStringLiteral("usercenter/user/send_code"), obj(R"({"area":"84","phone":"912345","devicetype":3})")},
        {"sendEmailCode", [](Fendal &f) { return discard(f.userApi().sendEmailCode(QStringLiteral("a@b.example"))); },
         QStringLiteral("usercenter/user/send_email_code"), obj(R"({"email":"a@b.example","devicetype":3})")},
        {"updatePassword", [](Fendal &f) { return discard(f.userApi().updatePassword(QStringLiteral("old"), QStringLiteral("new"))); },
         QStringLiteral("usercenter/user/update_password"),
         obj(R"({"userId":1001,"oldPassword":"old","newPassword":"new","confirmPassword":"new"})")},
        {"updateNickname", [](Fendal &f) { return discard(f.userApi().updateNickname(7, QStringLiteral("Nick"))); },
         QStringLiteral("usercenter/user/update_user_info"), obj(R"({"userId":7,"nickname":"Nick"})")},
        {"updateUserIM", [](Fendal &f) { return discard(f.userApi().updateUserIM(7, QStringLiteral("R-9"))); },
         QStringLiteral("usercenter/user/update_user_info"), obj(R"({"userId":7,"nickname":"Neo","randomId":"R-9"})")},
        {"requestUserInfo", [](Fendal &f) { return discard(f.userApi().requestUserInfo(nullptr)); },
         QStringLiteral("usercenter/user/user_info"), obj(R"({"userId":1001})")},
        {"getChildAccountInfo", [](Fendal &f) { return discard(f.userApi().getChildAccountInfo(2001)); },
         QStringLiteral("usercenter/user/child/info"), obj(R"({"child_user_id":2001})")},
        {"inviteCodeSwitchSate", [](Fendal &f) { return discard(f.userApi().inviteCodeSwitchSate()); },
         QStringLiteral("usercenter/user/config/invite_code_switch"), kNoBody},
        // UserApi: users, friends and searches.
        {"getUserInfoByUuid", [](Fendal &f) { return discard(f.userApi().getUserInfo(0, QStringLiteral("u-5"))); },
         QStringLiteral("core/channel/friend/account_find"), obj(R"({"user_uuid":"u-5","random_no":"","user_id":0})")},
        {"getUserInfoById", [](Fendal &f) { return discard(f.userApi().getUserInfo(5)); },
         QStringLiteral("core/channel/friend/account_find"), obj(R"({"user_uuid":"","random_no":"","user_id":5})")},
        {"searchAccount", [](Fendal &f) { return discard(f.userApi().searchAccount(QStringLiteral("R-1"))); },
         QStringLiteral("core/channel/friend/account_find"), obj(R"({"random_no":"R-1"})")},
        {"searchAccountReply", [](Fendal &f) { return discard(f.userApi().searchAccountReply(QStringLiteral("more"))); },
         QStringLiteral("core/search_count/add/apply"), obj(R"({"remark":"more"})")},
        {"getFriendListFirstSyncPage2", [](Fendal &f) { return discard(f.userApi().getFriendList(2)); },
         QStringLiteral("core/channel/friend/list"), obj(R"({"limit":100,"offset":200})")},
        {"applyAddFriendsEmptyRemark",
         [](Fendal &f) { return discard(f.userApi().applyAddFriends(QStringLiteral("R-1"), QStringLiteral("hello"), QString(), nullptr)); },
         QStringLiteral("core/channel/friend/request"), obj(R"({"user_rno":"R-1","content":"hello","remark":null})")},
        {"applyAddFriendsRemark",
         [](Fendal &f) {
             // A remark with text is sent as it is, while the row before passes an empty QString
             // and expects null under the same key. The key itself is present both times. The
             // friend remark operation further down reaches the same null from std::nullopt.
             return discard(f.userApi().applyAddFriends(QStringLiteral("R-1"), QStringLiteral("hello"), QStringLiteral("Bob"), nullptr));
         },
         QStringLiteral("core/channel/friend/request"), obj(R"({"user_rno":"R-1","content":"hello","remark":"Bob"})")},
        {"auditFriendsEmptyRemark", [](Fendal &f) { return discard(f.userApi().auditFriends(9, 1, QString(), nullptr)); },
         QStringLiteral("core/channel/friend/request_audit"), obj(R"({"cid":9,"status":1,"remark":null})")},
        {"auditFriendsRemark", [](Fendal &f) { return discard(f.userApi().auditFriends(9, 2, QStringLiteral("Al"), nullptr)); },
         QStringLiteral("core/channel/friend/request_audit"), obj(R"({"cid":9,"status":2,"remark":"Al"})")},
        {"getNewFriendsList", [](Fendal &f) { return discard(f.userApi().getNewFriendsList(20, nullptr)); },
         QStringLiteral("core/channel/friend/request_list"), obj(R"({"offset":0,"limit":20,"search":null,"status_all":true})")},
        {"getNewFriendsApplyAccount", [](Fendal &f) { return discard(f.userApi().getNewFriendsApplyAccount(nullptr)); },
         QStringLiteral("core/channel/friend/request_count"), obj("{}")},
        {"updateFriendRemark", [](Fendal &f) { return discard(f.userApi().updateFriendRemark(nullptr, 7, QStringLiteral("Bo"))); },
         QStringLiteral("core/channel/friend/remark"), obj(R"({"user_id":7,"remark":"Bo"})")},
        {"updateFriendRemarkNone", [](Fendal &f) { return discard(f.userApi().updateFriendRemark(nullptr, 7, std::nullopt)); },
         QStringLiteral("core/channel/friend/remark"), obj(R"({"user_id":7,"remark":null})")},
        {"deleteFriend", [](Fendal &f) { return discard(f.userApi().deleteFriend(7, nullptr)); },
         QStringLiteral("core/channel/friend/remove"), obj(R"({"user_id":7})")},
        {"addUserToBlackList", [](Fendal &f) { return discard(f.userApi().addUserToBlackList(7, nullptr)); },
         QStringLiteral("core/channel/friend/add_block"), obj(R"({"user_id":7,"reason":""})")},
        {"removeUserFromBlackList", [](Fendal &f) { return discard(f.userApi().removeUserFromBlackList(7, nullptr)); },
         QStringLiteral("core/channel/friend/unblock"), obj(R"({"user_id":7,"reason":""})")},
        // ConversationApi.
        {"queryChannelInfo", [](Fendal &f) { return discard(f.conversationApi().queryChannelInfo(QStringLiteral("c1"))); },
         QStringLiteral("core/channel/info"), obj(R"({"channel":"c1"})")},
        {"queryTopChannelsFirstSync", [](Fendal &f) { return discard(f.conversationApi().queryTopChannels()); },
         QStringLiteral("core/channel/top/list"), obj(R"({"from":0,"limit":100,"offset":0})")},
        {"queryAllChannelStateFirstSync", [](Fendal &f) { return discard(f.conversationApi().queryAllChannelState(nullptr)); },
         QStringLiteral("core/channel/state"), obj(R"({"limit":100,"offset":0,"from":0})")},
        {"setupChannelTopPin",
         [](Fendal &f) { return discard(f.conversationApi().setupChannelTop(QStringLiteral("c1"), QStringLiteral("Chat"), true, nullptr)); },
         QStringLiteral("core/channel/top/add"), obj(R"({"channel":"c1","channel_name":"Chat"})")},
        {"setupChannelTopUnpin",
         [](Fendal &f) { return discard(f.conversationApi().setupChannelTop(QStringLiteral("c1"), QStringLiteral("Chat"), false, nullptr)); },
         QStringLiteral("core/channel/top/remove"), obj(R"({"channel":"c1","channel_name":"Chat"})")},
        // GroupChatApi.
        {"getGroupInfo", [](Fendal &f) { return discard(f.groupChatApi().getGroupInfo(QStringLiteral("12"), nullptr)); },
         QStringLiteral("core/channel/group/info"), obj(R"({"group_id":12})")},
        {"getGroupMemberDefaults",
         [](Fendal &f) { return discard(f.groupChatApi().getGroupMember(1001, 12, nullptr, 50, 0, std::nullopt, std::nullopt)); },
         QStringLiteral("core/channel/group/member_list"),
         obj(R"({"userId":1001,"group_id":12,"offset":0,"limit":50,"search":"","query_type":0})")},
        {"getGroupMemberFiltered",
         [](Fendal &f) { return discard(f.groupChatApi().getGroupMember(1001, 12, nullptr, 20, 40, 3, QStringLiteral("ab"))); },
         QStringLiteral("core/channel/group/member_list"),
         obj(R"({"userId":1001,"group_id":12,"offset":40,"limit":20,"search":"ab","query_type":3})")},
        {"getJoinedGroupListFirstSync", [](Fendal &f) { return discard(f.groupChatApi().getJoinedGroupList(50)); },
         QStringLiteral("core/channel/group/list"), obj(R"({"limit":50,"offset":50})")},
        {"createGroupChat",
         [](Fendal &f) { return discard(f.groupChatApi().createGroupChat(obj(R"({"userId":1001,"name":"G","type":1,"user_ids":[2,3]})"))); },
         QStringLiteral("core/channel/group/create"), obj(R"({"userId":1001,"name":"G","type":1,"user_ids":[2,3]})")},
        {"modifyGroupInfo", [](Fendal &f) { return discard(f.groupChatApi().modifyGroupInfo(obj(R"({"group_id":12,"is_voice":2})"))); },
         QStringLiteral("core/channel/group/update"), obj(R"({"group_id":12,"is_voice":2})")},
        {"deleteGroup", [](Fendal &f) { return discard(f.groupChatApi().deleteGroup(12)); },
         QStringLiteral("core/channel/group/quit"), obj(R"({"group_id":12})")},
        {"addGroupMembers", [](Fendal &f) { return discard(f.groupChatApi().addGroupMembers(12, ids({2, 3}))); },
         QStringLiteral("core/channel/group/join_in"), obj(R"({"group_id":12,"user_ids":[2,3]})")},
        {"deleteGroupMembers", [](Fendal &f) { return discard(f.groupChatApi().deleteGroupMembers(12, ids({3}))); },
         QStringLiteral("core/channel/group/kick_out"), obj(R"({"group_id":12,"user_ids":[3]})")},
        {"addGroupManager", [](Fendal &f) { return discard(f.groupChatApi().addGroupManager(obj(R"({"group_id":12,"user_ids":[2]})"))); },
         QStringLiteral("core/channel/group/add/manager"), obj(R"({"group_id":12,"user_ids":[2]})")},
        {"deleteGroupManager",
         [](Fendal &f) { return discard(f.groupChatApi().deleteGroupManager(obj(R"({"group_id":12,"user_ids":[2]})"))); },
         QStringLiteral("core/channel/group/remove/manager"), obj(R"({"group_id":12,"user_ids":[2]})")},
        // ClubApi and ServiceAccountApi.
        {"getClubMemberList", [](Fendal &f) { return discard(f.clubApi().getClubMemberList(50, nullptr, QStringLiteral("bo"))); },
         QStringLiteral("core/support/club/users"), obj(R"({"offset":50,"limit":50,"search":"bo"})")},
        {"getClubFriendInfo", [](Fendal &f) { return discard(f.clubApi().getClubFriendInfo(778899, nullptr)); },
         QStringLiteral("core/support/friend_info"), obj(R"({"third_user_rid":778899})")},
        {"sendToAll", [](Fendal &f) { return discard(f.clubApi().sendToAll(obj(R"({"content":{"t":1,"txt":"hi"}})"), nullptr)); },
         QStringLiteral("core/support/club/message/send"), obj(R"({"content":{"t":1,"txt":"hi"}})")},
        {"requestServiceAccountInfo",
         [](Fendal &f) { return discard(f.serviceAccountApi().requestServiceAccountInfo(QStringLiteral("svc-1"))); },
         QStringLiteral("seracc/service/info/randomid"), obj(R"({"user_id":1001,"service_uuid":"svc-1"})")},
        // MessageApi.
        {"sendMessage", [](Fendal &f) { return discard(f.messageApi().sendMessage(obj(R"({"channel":"c1","content":{"t":1}})"))); },
         QStringLiteral("core/message/send"), obj(R"({"channel":"c1","content":{"t":1}})")},
        {"editMessage",
         [](Fendal &f) { return discard(f.messageApi().editMessage(obj(R"({"channel":"c1","content":{"t":1},"msg_pub":0})"))); },
         QStringLiteral("core/message/edit"), obj(R"({"channel":"c1","content":{"t":1},"msg_pub":0})")},
        {"sendMessageRead", [](Fendal &f) { return discard(f.messageApi().sendMessageRead(QStringLiteral("c1"), 17000000000000001LL)); },
         QStringLiteral("core/message/read"), obj(R"({"channel":"c1","msg_pub":17000000000000001})")},
        {"deleteChannelMessages",
         [](Fendal &f) { return discard(f.messageApi().deleteChannelMessages(QStringLiteral("c1"), nullptr, ids({1, 2}))); },
         QStringLiteral("core/message/remove"), obj(R"({"channel":"c1","msg_pub":[1,2]})")},
        {"queryOfflineMessages",
         [](Fendal &f) {
             // Passes a real handle, which nothing cancels, where other rows pass nullptr; the
             // request must go out all the same. The query object is forwarded untouched, so the
             // same JSON appears as argument and as expected body.
             return discard(f.messageApi().queryOfflineMessages(std::make_shared<CancelHandle>(),
                                                                obj(R"({"from":5,"channel":"c1","limit":50,"offset":0,"asc":true})")));
         },
         QStringLiteral("core/message/list"), obj(R"({"from":5,"channel":"c1","limit":50,"offset":0,"asc":true})")},
        {"getPinMessageListFirstSync", [](Fendal &f) { return discard(f.messageApi().getPinMessageList(QStringLiteral("c1"), 100, nullptr)); },
         QStringLiteral("core/message/pin/list"), obj(R"({"channel":"c1","from":0,"limit":100,"offset":100})")},
        {"addPinMessage", [](Fendal &f) { return discard(f.messageApi().addPinMessage(QStringLiteral("c1"), 5, nullptr)); },
         QStringLiteral("core/message/pin/add"), obj(R"({"channel":"c1","msg_pub":5})")},
        {"deletePinMessage", [](Fendal &f) { return discard(f.messageApi().deletePinMessage(QStringLiteral("c1"), 5, nullptr)); },
         QStringLiteral("core/message/pin/remove"), obj(R"({"channel":"c1","msg_pub":5})")},
        {"translateMessagesDefaultLanguage",
         [](Fendal &f) { return discard(f.messageApi().translateMessages(QStringLiteral("c1"), ids({5, 6}), QString(), nullptr)); },
         QStringLiteral("core/message/translate"), obj(R"({"channel":"c1","msg_pub":[5,6],"target_lang":"en"})")},
        {"translateMessages",
         [](Fendal &f) { return discard(f.messageApi().translateMessages(QStringLiteral("c1"), ids({5}), QStringLiteral("vi"), nullptr)); },
         QStringLiteral("core/message/translate"), obj(R"({"channel":"c1","msg_pub":[5],"target_lang":"vi"})")},
        {"requestUsefulExpressionsList", [](Fendal &f) { return discard(f.messageApi().requestUsefulExpressionsList(nullptr)); },
         QStringLiteral("core/config/often/message/list"), obj(R"({"pageNum":0,"pageSize":50})")},
        {"requestAddUsefulExpressions", [](Fendal &f) { return discard(f.messageApi().requestAddUsefulExpressions(QStringLiteral("hi"))); },
         QStringLiteral("core/config/often/message/add"), obj(R"({"often_message":"hi"})")},
        {"requestEditUsefulExpressionsSortOnly",
         [](Fendal &f) { return discard(f.messageApi().requestEditUsefulExpressions(3, std::nullopt, std::nullopt, 1700)); },
         QStringLiteral("core/config/often/message/update"), obj(R"({"often_message_id":3,"status":1,"sort_time":1700})")},
        {"requestEditUsefulExpressionsFractionalSort",
         [](Fendal &f) { return discard(f.messageApi().requestEditUsefulExpressions(3, std::nullopt, std::nullopt, 3.5)); },
         QStringLiteral("core/config/often/message/update"), obj(R"({"often_message_id":3,"status":1,"sort_time":3.5})")},
        {"requestEditUsefulExpressionsText",
         [](Fendal &f) {
             // The three edit rows together show which keys depend on the arguments. A sort value
             // alone sends sort_time and neither text key; texts without a sort value send
             // often_message and msg_keyboard and no sort_time; the id and status 1 are there each
             // time. The second argument ends up as msg_keyboard and the third as often_message.
             // Both are strings, so swapping them would still compile, and of the three rows only
             // this one would notice.
             return discard(f.messageApi().requestEditUsefulExpressions(3, QStringLiteral("/h"), QStringLiteral("hello"), std::nullopt));
         },
         QStringLiteral("core/config/often/message/update"),
         obj(R"({"often_message_id":3,"status":1,"often_message":"hello","msg_keyboard":"/h"})")},
        // SystemApi.
        {"getNetworkList", [](Fendal &f) { return discard(f.systemApi().getNetworkList(QStringLiteral("1001"), nullptr)); },
         QStringLiteral("core/config/networklink"), obj(R"({"userId":1001})")},
        {"getAppVersionInfo", [](Fendal &f) { return discard(f.systemApi().getAppVersionInfo(obj(R"({"app_env":1,"device_type":3})"))); },
         QStringLiteral("core/config/app/version"), obj(R"({"app_env":1,"device_type":3})")},
        {"feedback",
         [](Fendal &f) {
             // The user id stays text here and is expected as "1001" in quotes, while
             // getNetworkList turns the same text into the number 1001. JSON equality keeps the
             // two apart. No argument holds fileUrl, so the operation itself has to supply that
             // value.
             return discard(f.systemApi().feedback(nullptr, QStringLiteral("log"), QStringLiteral("desc"), QStringLiteral("1001")));
         },
         QStringLiteral("core/config/app/report"), obj(R"({"user_id":"1001","description":"desc","log_url":"fileUrl","content":"log"})")},
        {"requestCustomEmojiList", [](Fendal &f) { return discard(f.systemApi().requestCustomEmojiList(55, 100)); },
         QStringLiteral("core/config/custom_emoji/list"), obj(R"({"limit":100,"offset":100,"from":55})")},
        {"addEmoji",
         [](Fendal &f) { return discard(f.systemApi().addEmoji(QStringLiteral("u"), QStringLiteral("t"), 10, 20)); },
         QStringLiteral("core/config/custom_emoji/add"), obj(R"({"url":"u","thumb_url":"t","width":10,"height":20})")},
        {"getUserConfig",
         [](Fendal &f) { return discard(f.systemApi().getUserConfig(obj(R"({"key":"forbid_group_friend","user_uuid":"u-2"})"))); },
         QStringLiteral("usercenter/user/config_key/get"), obj(R"({"key":"forbid_group_friend","user_uuid":"u-2"})")},
        {"queryExpandMessageGroupMsgList", [](Fendal &f) { return discard(f.systemApi().queryExpandMessageGroupMsgList()); },
         QStringLiteral("expand/message/group/msg/list"),
         QJsonObject{{QStringLiteral("lang"), SystemApi::notifyListLang(LocaleUtil::localeFromPlatform())}}},
        {"expandMessageProcess", [](Fendal &f) { return discard(f.systemApi().expandMessageProcess(9, 1)); },
         QStringLiteral("expand/message/process"), obj(R"({"message_id":9,"process":1})")},
        // PaymentApi.
        {"getWalletOrderUnreadCount", [](Fendal &f) { return discard(f.paymentApi().getWalletOrderUnreadCount()); },
         QStringLiteral("payment/exchange/transaction_noread_count"), kNoBody},
        {"getWalletMessages", [](Fendal &f) { return discard(f.paymentApi().getWalletMessages(1001)); },
         QStringLiteral("payment/msg/message_list"), obj(R"({"user_id":1001,"message_type":0,"pageNum":1,"pageSize":20})")},
        // VoiceCallApi: rooms.
        {"createVideoRoom", [](Fendal &f) { return discard(f.voiceCallApi().createVideoRoom(QStringLiteral("c1"), nullptr)); },
         QStringLiteral("agora/v1/channel/create/room"), obj(R"({"channel_name":"c1"})")},
        {"getAgoraTokenInvited", [](Fendal &f) { return discard(f.voiceCallApi().getAgoraToken(QStringLiteral("c1"), true)); },
         QStringLiteral("agora/v2/agora/token"), obj(R"({"channel_name":"c1","role":2})")},
        {"getAgoraTokenOwn", [](Fendal &f) { return discard(f.voiceCallApi().getAgoraToken(QStringLiteral("c1"), false)); },
         QStringLiteral("agora/v2/agora/token"), obj(R"({"channel_name":"c1","role":1})")},
        {"joinVideoRoomInvited", [](Fendal &f) { return discard(f.voiceCallApi().joinVideoRoom(QStringLiteral("c1"), true)); },
         QStringLiteral("agora/v1/channel/join/room"), obj(R"({"channel_name":"c1","operate_type":1,"device_type":3})")},
        {"joinVideoRoomOwn", [](Fendal &f) { return discard(f.voiceCallApi().joinVideoRoom(QStringLiteral("c1"), false)); },
         QStringLiteral("agora/v1/channel/join/room"),
         obj(R"({"channel_name":"c1","operate_type":5,"device_type":3,
                 "active_user":{"user_id":1001,"user_random_uid":5001,"is_stranger":1}})")},
        {"refuseJoinVideoRoom", [](Fendal &f) { return discard(f.voiceCallApi().refuseJoinVideoRoom(QStringLiteral("c1"))); },
         QStringLiteral("agora/v1/channel/cancel/join/room"), obj(R"({"channel_name":"c1","operate_type":2})")},
        {"leaveVideoRoom", [](Fendal &f) { return discard(f.voiceCallApi().leaveVideoRoom(QStringLiteral("c1"))); },
         QStringLiteral("agora/v1/channel/leave/room"), obj(R"({"channel_name":"c1"})")},
        {"getVideoRoomUserList", [](Fendal &f) { return discard(f.voiceCallApi().getVideoRoomUserList(nullptr, QStringLiteral("c1"))); },
         QStringLiteral("agora/v1/channel/room/user/list"), obj(R"({"channel_name":"c1","limit":100,"offset":0})")},
        {"inviteMemberJoinRoomOneToOne",
         [](Fendal &f) {
             // Flags turn into numbers in the voice call rows. Here false gives chat_type 1 and
             // the group row's true gives 2; for getAgoraToken true gives role 2 and false role 1.
             // For joinVideoRoom true gives operate_type 1, and false gives 5 together with an
             // active_user built from the signed-in user's ids, 1001 and 5001. The invite list is
             // passed through as it is, and the group row's empty array is sent as [] and not left
             // out.
             return discard(f.voiceCallApi().inviteMemberJoinRoom(nullptr, QStringLiteral("c1"), false,
                                                                  QJsonArray{QJsonObject{{QStringLiteral("user_id"), 7}}}));
         },
         QStringLiteral("agora/v1/channel/invite/users"),
         obj(R"({"channel_name":"c1","chat_type":1,"invite_user_list":[{"user_id":7}],"time_out":60})")},
        {"inviteMemberJoinRoomGroup",
         [](Fendal &f) { return discard(f.voiceCallApi().inviteMemberJoinRoom(nullptr, QStringLiteral("g1"), true, QJsonArray())); },
         QStringLiteral("agora/v1/channel/invite/users"),
         obj(R"({"channel_name":"g1","chat_type":2,"invite_user_list":[],"time_out":60})")},
        {"applyShareScreen", [](Fendal &f) { return discard(f.voiceCallApi().applyShareScreen(QStringLiteral("c1"), nullptr)); },
         QStringLiteral("agora/v1/channel/create/share/screen"), obj(R"({"channel_name":"c1"})")},
        {"stopShareScreen", [](Fendal &f) { return discard(f.voiceCallApi().stopShareScreen(QStringLiteral("c1"))); },
         QStringLiteral("agora/v1/channel/close/share/screen"), obj(R"({"channel_name":"c1"})")},
        {"openMicrophoneStatus", [](Fendal &f) { return discard(f.voiceCallApi().openMicrophoneStatus(QStringLiteral("c1"))); },
         QStringLiteral("agora/v1/channel/open/voice/status"), obj(R"({"channel_name":"c1"})")},
        {"closeMicrophone", [](Fendal &f) { return discard(f.voiceCallApi().closeMicrophone(QStringLiteral("c1"), 0)); },
         QStringLiteral("agora/v1/channel/close/voice/status"), obj(R"({"channel_name":"c1","other_user_id":0})")},
        // VoiceCallApi: meeting records.
        {"getMeetingRecordList", [](Fendal &f) { return discard(f.voiceCallApi().getMeetingRecordList(8, nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/list"), obj(R"({"room_id":8,"limit":100,"offset":0})")},
        {"getAllMeetingList", [](Fendal &f) { return discard(f.voiceCallApi().getAllMeetingList(10, 0)); },
         QStringLiteral("agora/v1/meeting/summary/all_list"), obj(R"({"asc":false,"limit":10,"offset":0})")},
        {"createMeetingRecord", [](Fendal &f) { return discard(f.voiceCallApi().createMeetingRecord(8, QStringLiteral("T"), nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/create"), obj(R"({"room_id":8,"title":"T"})")},
        {"updateMeetingRecord", [](Fendal &f) { return discard(f.voiceCallApi().updateMeetingRecord(4, QStringLiteral("T2"), nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/update"), obj(R"({"summary_id":4,"title":"T2"})")},
        {"deleteMeetingRecord", [](Fendal &f) { return discard(f.voiceCallApi().deleteMeetingRecord(4, nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/del"), obj(R"({"summary_id":4})")},
        {"getMeetingContentList", [](Fendal &f) { return discard(f.voiceCallApi().getMeetingContentList(4, 100, nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/item/list"), obj(R"({"summary_id":4,"limit":100,"offset":100})")},
        {"createMeetingContent", [](Fendal &f) { return discard(f.voiceCallApi().createMeetingContent(4, QStringLiteral("x"), nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/item/create"), obj(R"({"summary_id":4,"content":"x"})")},
        {"updateMeetingContent", [](Fendal &f) { return discard(f.voiceCallApi().updateMeetingContent(6, QStringLiteral("y"), nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/item/update"), obj(R"({"item_id":6,"content":"y"})")},
        {"deleteMeetingContent", [](Fendal &f) { return discard(f.voiceCallApi().deleteMeetingContent(6, nullptr)); },
         QStringLiteral("agora/v1/meeting/summary/item/del"), obj(R"({"item_id":6})")},
    };
    return list;
}

// GoogleTest builds a new fixture object for each row, with its own server, catalogue and
// instance. That is why one row may clear the login token without disturbing the rows after it.
class EndpointTableTest : public ApiTest, public ::testing::WithParamInterface<EndpointCase> {};

} // namespace

// Runs the row's call to its end and then looks at what the server recorded. The result of the
// call has been dropped by discard, so a row says nothing about how replies are read; that is
// checked by the tests further down. A call that throws fails its row before a request is
// compared.
TEST_P(EndpointTableTest, PostsItsPathAndBody)
{
    const EndpointCase &c = GetParam();
    // Dereferencing is fine at this point: when SetUp fails fatally, GoogleTest skips the test
    // body. The call returns a temporary task, which binds to the rvalue parameter of run.
    run(c.call(*fendal));

    // The lookup uses the expected path, so an operation that posts somewhere else shows up here
    // as an empty list.
    const auto sent = server.requests(c.path);
    // Has to be fatal, because first() needs a list that is not empty. More than one request is
    // accepted, so a repeated post to the same path does not fail the row.
    ASSERT_GE(sent.size(), 1) << "nothing posted to " << c.path.toStdString();
    // Refers into sent, which therefore has to stay in scope for the checks below. Only the first
    // recorded request is compared; an earlier post to the same path by something else would be
    // the one examined.
    const ApiRequest &request = sent.first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    // For kNoBody the raw bytes are examined instead of the parsed JSON, so that even a posted {}
    // fails.
    if (c.body.isUndefined()) {
        EXPECT_TRUE(request.body.isEmpty()) << request.body.toStdString();
    } else {
        // Parsed values are compared, so key order and spacing play no part. An additional key, a
        // missing key, or a number sent as text does fail. The raw body is added to the message so
        // that the difference can be read from the log.
        EXPECT_EQ(request.json, c.body) << request.body.toStdString();
    }
    // Every request names the device type of the desktop client.
    EXPECT_EQ(request.header(QStringLiteral("Device-Type")), QStringLiteral("3"));
}

// The last argument names each case after its row, for example
// Catalogue/EndpointTableTest.PostsItsPathAndBody/logoutRequest, so a single row can be picked
// with a test filter. Without it the cases would be numbered, and a row inserted in the middle
// would shift the names of all rows after it.
INSTANTIATE_TEST_SUITE_P(Catalogue, EndpointTableTest, ::testing::ValuesIn(cases().cbegin(), cases().cend()),
                         [](const ::testing::TestParamInfo<EndpointCase> &info) { return std::string(info.param.name); });

// The table and the fake server's catalogue name the same paths, so neither misses an operation.
TEST(EndpointCatalogue, TableCoversEveryPathOfTheCatalogue)
{
    // A set, because rows may share a path: the three account_find rows count once here.
    QSet<QString> tablePaths;
    for (const EndpointCase &c : cases())
        tablePaths.insert(c.path);
    // Uploads are multipart forms and the token login carries this machine's description: both
    // are checked on their own.
    tablePaths << QStringLiteral("usercenter/user/auto_login") << QStringLiteral("imoss/upload/avatar") << QStringLiteral("imoss/upload/image")
               << QStringLiteral("imoss/upload/big/video") << QStringLiteral("imoss/upload/big/file");
    // Kept in a local variable so that both iterators of the next line come from one list that is
    // still alive.
    const QStringList catalogued = FakeApiCatalogue::paths();
    const QSet<QString> cataloguePaths(catalogued.cbegin(), catalogued.cend());
    // Finds paths that the table has and the catalogue lacks. subtract changes the set it is
    // called on, so it works on a copy and tablePaths is still complete for the next check. The
    // leftovers are joined into one string, which makes a failure print the stray paths themselves
    // and not just a count.
    EXPECT_EQ(QStringList(QSet<QString>(tablePaths).subtract(cataloguePaths).values()).join(QLatin1Char(' ')).toStdString(), "");
    // The opposite direction: a path known to the catalogue for which there is neither a row nor
    // an entry in the list of exceptions above. A new operation with a new path therefore needs
    // both a catalogue entry and a row.
    EXPECT_EQ(QStringList(QSet<QString>(cataloguePaths).subtract(tablePaths).values()).join(QLatin1Char(' ')).toStdString(), "");
}

// The expected body is assembled at run time from the same helper that describes the device, so
// the test does not depend on the machine it runs on. It shows that the description is sent
// complete and unchanged, not that its individual values are correct.
TEST_F(ApiTest, TokenLoginSendsTheTokenAndTheDeviceDescription)
{
    // Three different tokens keep the directions apart: qr-token is sent, token-1001 comes back in
    // the reply, and the fixture's own session holds tok-1001. Mixing up any two of them makes a
    // check fail.
    const LoginModel login = run(fendal->userApi().getTokenLoginInfo(QStringLiteral("qr-token")));
    EXPECT_EQ(login.userId, 1001);
    EXPECT_EQ(login.token, QStringLiteral("token-1001"));

    QJsonObject expected{{QStringLiteral("token"), QStringLiteral("qr-token")}};
    // run returns the description by value, and the range expression keeps it alive for the whole
    // loop. Each entry is added at the top level beside token, and insert would replace an
    // existing key of the same name.
    for (const auto &[key, value] : run(DeviceInfoHelper::getAllDeviceInfo()))
        expected.insert(key, value);
    // Compares the whole object of the first request to this path, so an unexpected additional key
    // fails as well. If nothing was sent, body reports that itself and returns an empty object.
    EXPECT_EQ(body(UserApi::autoLoginPath), expected);
}

// These operations take an id as text but send it as a number, so the conversion happens on the
// client and can fail there. The table shows the good case, where the text 12 becomes the number
// 12 in group_id; here the conversion has to end the call with an Exception.
TEST_F(ApiTest, IdTextsThatAreNoNumbersFailBeforeAnythingIsSent)
{
    // failureOf hands the exception back as a value, so its message can be examined. The message
    // must contain the rejected text, 12a, which also shows that the leading digits are not
    // quietly taken as 12.
    const Exception group = failureOf<Exception>(fendal->groupChatApi().getGroupInfo(QStringLiteral("12a"), nullptr));
    EXPECT_TRUE(group.message.contains(QStringLiteral("12a")));
    // The returned exception is ignored on purpose: failureOf already fails the test if the call
    // succeeds or throws another type.
    failureOf<Exception>(fendal->systemApi().getNetworkList(QStringLiteral(""), nullptr));
    // An error alone could also stem from a reply. A count of 0 on both paths shows that the
    // failure arose before a request left the client.
    EXPECT_EQ(server.count(GroupChatApi::groupInfoPath), 0);
    EXPECT_EQ(server.count(SystemApi::networkLinkPath), 0);
}

// With no message ids there is nothing to ask for, so the operation must finish normally with an
// empty result and leave the server alone.
TEST_F(ApiTest, TranslatingNothingSendsNothing)
{
    // The braces are the empty id list. The channel and the language are ordinary values, which
    // leaves the missing ids as the sole reason for the empty result. An exception would leave run
    // and fail the test.
    EXPECT_TRUE(run(fendal->messageApi().translateMessages(QStringLiteral("c1"), {}, QStringLiteral("vi"), nullptr)).isEmpty());
    // Needed beside the check above, since an empty result could just as well come from a reply
    // without translations.
    EXPECT_EQ(server.count(MessageApi::translatePath), 0);
}

// The table row for the notification list computes its expected value with notifyListLang itself,
// because it depends on the locale of the machine. The mapping is therefore checked here, with
// fixed locale names. Only the region reaches the result; the language part is left out.
TEST_F(ApiTest, NotificationLanguageReplacesOutdatedRegions)
{
    // The outdated region BU has to become MM.
    EXPECT_EQ(SystemApi::notifyListLang(LocaleUtil::localeFromName(QStringLiteral("my_BU"))), QJsonValue(QStringLiteral("MM")));
    // The same for DD, which has to become DE.
    EXPECT_EQ(SystemApi::notifyListLang(LocaleUtil::localeFromName(QStringLiteral("de_DD"))), QJsonValue(QStringLiteral("DE")));
    // A current region passes through unchanged, so en_GB gives GB.
    EXPECT_EQ(SystemApi::notifyListLang(LocaleUtil::localeFromName(QStringLiteral("en_GB"))), QJsonValue(QStringLiteral("GB")));
    // A locale without a region gives JSON null. An undefined value would not do, because
    // inserting one into a QJsonObject removes the key and lang would be missing from the body.
    EXPECT_EQ(SystemApi::notifyListLang(LocaleUtil::localeFromName(QStringLiteral("en"))), QJsonValue(QJsonValue::Null));
}

// Covers the direction the table leaves out: a reply is prepared in the catalogue, the call is
// made, and the decoded result is compared. setData has to come before the call it is meant for.
// Operations without it are answered from the catalogue's standing replies, and since each test
// has its own catalogue, changes made here do not reach other tests.
TEST_F(ApiTest, ReplyResultsAreReadFromTheData)
{
    // Data without a count field has to read as 0 and must not be treated as an error.
    catalogue->setData(UserApi::friendRequestCountPath, QJsonObject{});
    EXPECT_EQ(run(fendal->userApi().getNewFriendsApplyAccount(nullptr)), 0);
    // Setting the same path again replaces the earlier data, so the second call has to see 4. This
    // also rules out that the 0 before was a fixed answer or that the first result is kept.
    catalogue->setData(UserApi::friendRequestCountPath, QJsonObject{{QStringLiteral("count"), 4}});
    EXPECT_EQ(run(fendal->userApi().getNewFriendsApplyAccount(nullptr)), 4);

    // Null data is a valid answer while polling: the call has to return an empty optional and not
    // throw.
    catalogue->setData(UserApi::pcLoginTokenPath, QJsonValue::Null);
    EXPECT_FALSE(run(fendal->userApi().rollPolingPcLoginState(QStringLiteral("t"))).has_value());

    // Here the sign for no result is an object without fields, not null. It also has to give an
    // empty optional, and not a user whose members are all defaults.
    catalogue->setData(UserApi::accountFindPath, QJsonObject{});
    EXPECT_FALSE(run(fendal->userApi().getUserInfo(5)).has_value());

    // The two tokens of the reply have different texts, so reading them into the wrong members
    // would be noticed. The random id is the number 5001, the same value as kRandomUid.
    const AgoraToken token = run(fendal->voiceCallApi().getAgoraToken(QStringLiteral("c1"), true));
    EXPECT_EQ(token.token, QStringLiteral("voice-token"));
    EXPECT_EQ(token.shareToken, QStringLiteral("share-token"));
    EXPECT_EQ(token.userRandomId, 5001);

    const auto service = run(fendal->serviceAccountApi().requestServiceAccountInfo(QStringLiteral("svc")));
    // Fatal, because the checks below read through the result, which may be empty.
    ASSERT_TRUE(service);
    EXPECT_EQ(service->isFollowed, false);
    EXPECT_EQ(service->serviceName, QStringLiteral("Service"));

    // The translations are listed as 6 and then 5, the reverse of the ids requested below. With
    // equal orders the test could not tell whether the result follows the reply or the request.
    catalogue->setData(MessageApi::translatePath,
                       QJsonObject{{QStringLiteral("results"),
                                    QJsonArray{QJsonObject{{QStringLiteral("msg_pub"), 6}, {QStringLiteral("target_text"), QStringLiteral("b")}},
                                               QJsonObject{{QStringLiteral("msg_pub"), 5}, {QStringLiteral("target_text"), QStringLiteral("a")}}}}});
    // The language is an empty QString, for which the table expects en to be sent; this test looks
    // only at the reply.
    const auto translated = run(fendal->messageApi().translateMessages(QStringLiteral("c1"), {5, 6}, QString(), nullptr));
    // Fatal, because indexes 0 and 1 are read next and a shorter list would be accessed out of
    // range.
    ASSERT_EQ(translated.size(), 2);
    EXPECT_EQ(translated[0].msgPub, 6); // in the order received
    // The first id requested was 5, yet it stands second in the result. Callers therefore have to
    // match translations by msgPub and not by their position in the request.
    EXPECT_EQ(translated[1].msgPub, 5);
}
