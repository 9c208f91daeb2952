/*
 * Keeps one table from API path to default answer data and installs it on a FakeApiServer as ready
 * replies. The constructor walks the table once; after that setData(), setStatus() and
 * servePages() replace the handler of a single path. The answers are fixed and keep no state
 * between requests, so a "create" call does not change what the matching "list" call returns. The
 * static record builders serve both the table and tests that need records of the same shape.
 */
#include "testkit/fake_api_catalogue.h"

#include <QHash>

namespace testkit {

namespace {

// The signed-in user, answered alike by auto_login and user_info. Its id, token and random id come
// back in other entries of the table (login/token, agora/token, the meeting records), so a change
// here has to be made there too.
QJsonObject loginRecord()
{
    return {{QStringLiteral("userId"), 1001},
            {QStringLiteral("random_uid"), 5001},
            {QStringLiteral("userUUid"), QStringLiteral("uuid-1001")},
            {QStringLiteral("nickName"), QStringLiteral("Tester")},
            {QStringLiteral("avatar"), QString()},
            {QStringLiteral("channelName"), QStringLiteral("chsf-1001")},
            {QStringLiteral("sex"), 1},
            {QStringLiteral("token"), QStringLiteral("token-1001")},
            {QStringLiteral("randomNo"), QStringLiteral("1001001")},
            {QStringLiteral("voice_call_on"), 1}};
}

// An answer with no entries under the key its caller reads: emptyList("results") gives
// {"results":[]}.
QJsonObject emptyList(const QString &key = QStringLiteral("list"))
{
    return {{key, QJsonArray()}};
}

// Like emptyList(), with a "time" beside the list: syncList("tops") gives {"tops":[],"time":1}.
QJsonObject syncList(const QString &key)
{
    return {{key, QJsonArray()}, {QStringLiteral("time"), 1}};
}

// The single source for paths() and defaultData(). A path added here is installed by the
// constructor without further changes.
const QHash<QString, QJsonValue> &catalogue()
{
    // Built on the first call and shared from then on; the function hands out a const reference,
    // so tests change answers on the server and not in this table.
    static const QHash<QString, QJsonValue> table = [] {
        QHash<QString, QJsonValue> t;
        // Null data still leaves the key in the reply: {"status":0,"data":null}.
        const QJsonValue none = QJsonValue::Null;
        // Accounts, login and friends.
        t.insert(QStringLiteral("usercenter/user/pc/apply_login"),
                 QJsonObject{{QStringLiteral("temp_login_id"), QStringLiteral("temp-1")},
                             {QStringLiteral("uuid"), QStringLiteral("qr-1")}});
        // The same token as in loginRecord(), so a login by this path and an automatic login lead
        // to the same account.
        t.insert(QStringLiteral("usercenter/user/pc/login/token"),
                 QJsonObject{{QStringLiteral("token"), QStringLiteral("token-1001")},
                             {QStringLiteral("status"), 1},
                             {QStringLiteral("avatar"), QString()}});
        t.insert(QStringLiteral("usercenter/user/auto_login"), loginRecord());
        t.insert(QStringLiteral("usercenter/user/logout"), none);
        t.insert(QStringLiteral("usercenter/user/cancel"), none);
        t.insert(QStringLiteral("usercenter/user/send_code"), none);
        t.insert(QStringLiteral("usercenter/user/send_email_code"), none);
        t.insert(QStringLiteral("usercenter/user/update_password"), none);
        t.insert(QStringLiteral("usercenter/user/update_user_info"), none);
        t.insert(QStringLiteral("usercenter/user/user_info"), loginRecord());
        // A child account with an id and token of its own, apart from the main user's 1001. Its
        // keys mix both spellings, "userId" and "unread_count", and have to stay as they are.
        t.insert(QStringLiteral("usercenter/user/child/info"),
                 QJsonObject{{QStringLiteral("userId"), 2001},
                             {QStringLiteral("userUUid"), QStringLiteral("uuid-2001")},
                             {QStringLiteral("nickName"), QStringLiteral("Child")},
                             {QStringLiteral("token"), QStringLiteral("token-2001")},
                             {QStringLiteral("unread_count"), 0}});
        t.insert(QStringLiteral("usercenter/user/config/invite_code_switch"),
                 QJsonObject{{QStringLiteral("invite_code_switch"), 0}});
        t.insert(QStringLiteral("imoss/upload/avatar"),
                 QJsonObject{{QStringLiteral("fileUrl"), QStringLiteral("https://files.invalid/avatar.jpg")}});
        // The record sits under "friend" here, while core/support/friend_info below answers with
        // the bare record.
        t.insert(QStringLiteral("core/channel/friend/account_find"),
                 QJsonObject{{QStringLiteral("friend"), FakeApiCatalogue::user(3001, QStringLiteral("Found"))}});
        t.insert(QStringLiteral("core/search_count/add/apply"), none);
        // Written out because this list needs "more" next to "time", which syncList() does not
        // add. With "more" false a paging caller stops after this first answer.
        t.insert(QStringLiteral("core/channel/friend/list"),
                 QJsonObject{{QStringLiteral("friends"), QJsonArray()}, {QStringLiteral("more"), false},
                             {QStringLiteral("time"), 1}});
        t.insert(QStringLiteral("core/channel/friend/request"), none);
        t.insert(QStringLiteral("core/channel/friend/request_audit"), none);
        t.insert(QStringLiteral("core/channel/friend/request_list"), emptyList());
        t.insert(QStringLiteral("core/channel/friend/request_count"), QJsonObject{{QStringLiteral("count"), 0}});
        t.insert(QStringLiteral("core/channel/friend/remark"), none);
        t.insert(QStringLiteral("core/channel/friend/remove"), none);
        t.insert(QStringLiteral("core/channel/friend/add_block"), none);
        t.insert(QStringLiteral("core/channel/friend/unblock"), none);
        // Conversations, groups, clubs and service accounts.
        t.insert(QStringLiteral("core/channel/info"),
                 QJsonObject{{QStringLiteral("channel"), QJsonObject{{QStringLiteral("channel_name"), QStringLiteral("Chat")},
                                                                     {QStringLiteral("type"), 2}}}});
        t.insert(QStringLiteral("core/channel/top/list"), syncList(QStringLiteral("tops")));
        t.insert(QStringLiteral("core/channel/state"), syncList(QStringLiteral("states")));
        t.insert(QStringLiteral("core/channel/top/add"), none);
        t.insert(QStringLiteral("core/channel/top/remove"), none);
        // Without members the record has a "member_count" of 0 and no "list" key.
        t.insert(QStringLiteral("core/channel/group/info"), FakeApiCatalogue::group(1));
        // The total of 0 agrees with the empty list. A test that serves members by servePages()
        // has to supply "total" through `extra` if its caller reads it.
        t.insert(QStringLiteral("core/channel/group/member_list"),
                 QJsonObject{{QStringLiteral("offset"), 0}, {QStringLiteral("limit"), 50}, {QStringLiteral("total"), 0},
                             {QStringLiteral("list"), QJsonArray()}});
        t.insert(QStringLiteral("core/channel/group/list"), syncList(QStringLiteral("list")));
        // Group 2, so a created group can be told from group 1, which group/info answers with.
        // group/info goes on answering with group 1 after a create.
        t.insert(QStringLiteral("core/channel/group/create"), FakeApiCatalogue::group(2));
        t.insert(QStringLiteral("core/channel/group/update"), none);
        t.insert(QStringLiteral("core/channel/group/quit"), none);
        t.insert(QStringLiteral("core/channel/group/join_in"), none);
        t.insert(QStringLiteral("core/channel/group/kick_out"), none);
        t.insert(QStringLiteral("core/channel/group/add/manager"), none);
        t.insert(QStringLiteral("core/channel/group/remove/manager"), none);
        t.insert(QStringLiteral("core/support/club/users"), emptyList());
        t.insert(QStringLiteral("core/support/friend_info"), FakeApiCatalogue::user(3002, QStringLiteral("Member")));
        t.insert(QStringLiteral("core/support/club/message/send"), none);
        t.insert(QStringLiteral("seracc/service/info/randomid"),
                 QJsonObject{{QStringLiteral("id"), 1},
                             {QStringLiteral("service_name"), QStringLiteral("Service")},
                             {QStringLiteral("service_avatar"), QString()},
                             {QStringLiteral("random_no"), QStringLiteral("900001")},
                             {QStringLiteral("is_followed"), false}});
        // Messages, files, system and payment.
        t.insert(QStringLiteral("core/message/send"), none);
        t.insert(QStringLiteral("core/message/edit"), none);
        t.insert(QStringLiteral("core/message/read"), none);
        t.insert(QStringLiteral("core/message/remove"), none);
        t.insert(QStringLiteral("core/message/list"),
                 QJsonObject{{QStringLiteral("msgs"), QJsonArray()}, {QStringLiteral("more"), false}});
        t.insert(QStringLiteral("core/message/pin/list"), syncList(QStringLiteral("pins")));
        t.insert(QStringLiteral("core/message/pin/add"), none);
        t.insert(QStringLiteral("core/message/pin/remove"), none);
        t.insert(QStringLiteral("core/message/translate"), emptyList(QStringLiteral("results")));
        t.insert(QStringLiteral("core/config/often/message/list"), emptyList());
        t.insert(QStringLiteral("core/config/often/message/add"), none);
        t.insert(QStringLiteral("core/config/often/message/update"), none);
        // The three upload paths share this answer, so a test that must tell an image from a video
        // or a file has to script them apart.
        const QJsonObject uploaded{{QStringLiteral("fileUrl"), QStringLiteral("https://files.invalid/1")},
                                   {QStringLiteral("fileSize"), 1}};
        t.insert(QStringLiteral("imoss/upload/image"), uploaded);
        t.insert(QStringLiteral("imoss/upload/big/video"), uploaded);
        t.insert(QStringLiteral("imoss/upload/big/file"), uploaded);
        t.insert(QStringLiteral("core/config/networklink"), emptyList(QStringLiteral("networklink")));
        // The key is present with a null value, which differs from leaving "app_version" out.
        t.insert(QStringLiteral("core/config/app/version"), QJsonObject{{QStringLiteral("app_version"), QJsonValue()}});
        t.insert(QStringLiteral("core/config/app/report"), none);
        t.insert(QStringLiteral("core/config/custom_emoji/list"), syncList(QStringLiteral("list")));
        t.insert(QStringLiteral("core/config/custom_emoji/add"),
                 QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("url"), QStringLiteral("https://files.invalid/e")}});
        t.insert(QStringLiteral("usercenter/user/config_key/get"), QJsonObject{{QStringLiteral("val"), QStringLiteral("0")}});
        t.insert(QStringLiteral("expand/message/group/msg/list"), emptyList());
        t.insert(QStringLiteral("expand/message/process"), none);
        t.insert(QStringLiteral("payment/exchange/transaction_noread_count"), QJsonObject{{QStringLiteral("count"), 0}});
        t.insert(QStringLiteral("payment/msg/message_list"), emptyList());
        // Voice rooms and meeting records.
        t.insert(QStringLiteral("agora/v1/channel/create/room"), none);
        // The ids are those of loginRecord(): "user_id" matches "userId" 1001, and
        // "user_random_id" matches "random_uid" 5001.
        t.insert(QStringLiteral("agora/v2/agora/token"),
                 QJsonObject{{QStringLiteral("token"), QStringLiteral("voice-token")},
                             {QStringLiteral("share_token"), QStringLiteral("share-token")},
                             {QStringLiteral("user_id"), 1001},
                             {QStringLiteral("user_random_id"), 5001}});
        t.insert(QStringLiteral("agora/v1/channel/join/room"), QJsonObject{{QStringLiteral("room_id"), 1}});
        t.insert(QStringLiteral("agora/v1/channel/cancel/join/room"), none);
        t.insert(QStringLiteral("agora/v1/channel/leave/room"), none);
        t.insert(QStringLiteral("agora/v1/channel/room/user/list"), emptyList());
        t.insert(QStringLiteral("agora/v1/channel/invite/users"), none);
        // Opening and closing a screen share answer alike; "user_id" is the signed-in user.
        const QJsonObject share{{QStringLiteral("bol"), true}, {QStringLiteral("user_id"), 1001}};
        t.insert(QStringLiteral("agora/v1/channel/create/share/screen"), share);
        t.insert(QStringLiteral("agora/v1/channel/close/share/screen"), share);
        t.insert(QStringLiteral("agora/v1/channel/open/voice/status"), none);
        t.insert(QStringLiteral("agora/v1/channel/close/voice/status"), none);
        t.insert(QStringLiteral("agora/v1/meeting/summary/list"), emptyList());
        t.insert(QStringLiteral("agora/v1/meeting/summary/all_list"), emptyList());
        // Create and update return the same fixed record, so an updated title does not show up in
        // the answer.
        t.insert(QStringLiteral("agora/v1/meeting/summary/create"),
                 QJsonObject{{QStringLiteral("summary"), FakeApiCatalogue::meetingRecord(1)}});
        t.insert(QStringLiteral("agora/v1/meeting/summary/update"),
                 QJsonObject{{QStringLiteral("summary"), FakeApiCatalogue::meetingRecord(1)}});
        t.insert(QStringLiteral("agora/v1/meeting/summary/del"), none);
        t.insert(QStringLiteral("agora/v1/meeting/summary/item/list"), emptyList());
        // The item belongs to summary 1, the record that the create path above returns.
        t.insert(QStringLiteral("agora/v1/meeting/summary/item/create"),
                 QJsonObject{{QStringLiteral("item"), QJsonObject{{QStringLiteral("item_id"), 1},
                                                                  {QStringLiteral("summary_id"), 1},
                                                                  {QStringLiteral("content"), QStringLiteral("note")}}}});
        t.insert(QStringLiteral("agora/v1/meeting/summary/item/update"), none);
        t.insert(QStringLiteral("agora/v1/meeting/summary/item/del"), none);
        return t;
    }();
    return table;
}

} // namespace

// Installs over whatever the server already has for these paths, so create the catalogue before
// scripting answers of your own. The server is held by reference and must outlive this object.
FakeApiCatalogue::FakeApiCatalogue(FakeApiServer &server) : m_server(server)
{
    for (const QString &path : paths())
        setData(path, defaultData(path));
}

QStringList FakeApiCatalogue::paths()
{
    QStringList list = catalogue().keys();
    // The hash has no fixed order; sorting gives the same list on each run.
    list.sort();
    return list;
}

QJsonValue FakeApiCatalogue::defaultData(const QString &path)
{
    // An unknown path gives null as well, so this cannot tell a missing path from one whose data
    // is null.
    return catalogue().value(path, QJsonValue::Null);
}

// The values derive from the id, so records of different users stay apart: 3001 gives "uuid-3001",
// "ch-3001" and the number 3001001. The uuid has the same form as in member(), which lets a test
// match a member to a user.
QJsonObject FakeApiCatalogue::user(qint64 userId, const QString &nickName)
{
    return {{QStringLiteral("user_id"), userId},
            {QStringLiteral("user_uuid"), QStringLiteral("uuid-%1").arg(userId)},
            {QStringLiteral("nick_name"), nickName},
            {QStringLiteral("random_no"), QString::number(userId * 1000 + 1)},
            {QStringLiteral("avatar"), QString()},
            {QStringLiteral("channel"), QStringLiteral("ch-%1").arg(userId)},
            {QStringLiteral("friend_type"), 1}};
}

// Group 2 is named "Group 2" and has the channel "g2". "member_count" is taken from the members
// passed in and so agrees with the list.
QJsonObject FakeApiCatalogue::group(qint64 groupId, const QJsonArray &members)
{
    QJsonObject g{{QStringLiteral("id"), groupId},
                  {QStringLiteral("name"), QStringLiteral("Group %1").arg(groupId)},
                  {QStringLiteral("channel"), QStringLiteral("g%1").arg(groupId)},
                  {QStringLiteral("member_count"), members.size()},
                  {QStringLiteral("type"), 1}};
    // The key is left out for an empty group rather than sent as an empty list.
    if (!members.isEmpty())
        g.insert(QStringLiteral("list"), members);
    return g;
}

QJsonObject FakeApiCatalogue::member(qint64 userId, qint64 groupId, const QString &nickName)
{
    // Joins both ids into one: group 2 and user 3001 give 203001. The result is unique while user
    // ids stay below 100000; beyond that, user 100001 in group 1 would get the same id as user 1
    // in group 2.
    return {{QStringLiteral("id"), groupId * 100000 + userId},
            {QStringLiteral("group_id"), groupId},
            {QStringLiteral("user_id"), userId},
            {QStringLiteral("user_uuid"), QStringLiteral("uuid-%1").arg(userId)},
            {QStringLiteral("nick_name"), nickName},
            {QStringLiteral("member_type"), 2}};
}

// The record belongs to the signed-in user, 1001, as its creator.
QJsonObject FakeApiCatalogue::meetingRecord(qint64 summaryId, qint64 roomId)
{
    // The time grows with the id by one per record, so records with higher ids are newer: summary
    // 1 has 1700000001.
    return {{QStringLiteral("summary_id"), summaryId},
            {QStringLiteral("room_id"), roomId},
            {QStringLiteral("title"), QStringLiteral("Meeting %1").arg(summaryId)},
            {QStringLiteral("creator_id"), 1001},
            {QStringLiteral("create_time"), 1700000000 + summaryId}};
}

void FakeApiCatalogue::setData(const QString &path, const QJsonValue &data)
{
    // The reply is built now and repeated for each request. It replaces any earlier handler of the
    // path, including one set by servePages().
    m_server.on(path, ApiReply::ok(data));
}

void FakeApiCatalogue::setStatus(const QString &path, qint64 status, const QString &msg)
{
    // An empty text leaves "msg" out of the envelope altogether, so an envelope with an empty
    // "msg" has to be made with ApiReply::status() directly.
    m_server.on(path, ApiReply::status(status, msg.isEmpty() ? std::nullopt : std::optional<QString>(msg)));
}

void FakeApiCatalogue::servePages(const QString &path, const QJsonArray &items, Pages options)
{
    // The items and options are copied into the handler, so later changes to the caller's array
    // have no effect and the pages are still served after the catalogue is gone. Anything `extra`
    // or `delayMs` refers to must live as long as the server uses the handler.
    m_server.on(path, [items, options](const ApiRequest &request) {
        const QJsonObject body = request.jsonObject();
        // A missing offset reads as 0 and a negative one is raised to 0, so the loop below never
        // indexes before the first item.
        const qint64 offset = qMax<qint64>(0, body.value(QStringLiteral("offset")).toInteger());
        const qint64 limit = body.contains(QStringLiteral("limit")) ? body.value(QStringLiteral("limit")).toInteger() : 100;
        QJsonArray page;
        for (qint64 i = offset; i < items.size() && i < offset + limit; ++i)
            page.append(items.at(i));
        // With 250 items and a limit of 100, offsets 0, 100 and 200 give 100, 100 and 50 items,
        // and the third page is the last. With exactly 200 items the page at 100 is already the
        // last (100 + 100 >= 200), so no empty page has to follow.
        const bool last = offset + limit >= items.size();
        QJsonObject data;
        // Merged first, so the page and "more" written below win over keys of the same name from
        // `extra`.
        if (options.extra)
            data = options.extra(offset, last);
        data.insert(options.listKey, page);
        if (options.withMore)
            data.insert(QStringLiteral("more"), !last);
        // The delay depends on the offset, so a test can make an earlier page arrive after a later
        // one. Without `delayMs` the page is sent at once.
        return ApiReply::ok(data).after(options.delayMs ? options.delayMs(offset) : 0);
    });
}

} // namespace testkit
