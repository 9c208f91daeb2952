/*
 * Builds group and member models from JSON objects and derives two display values from a parsed
 * group: a list of avatar texts and a name made from its members' names. Parsing a group runs each
 * entry of its member list through the member parser. Both derived values read only that list, so
 * a group whose JSON carried none stays distinguishable from one with an empty list.
 */
#include "group_chat/group_model.h"

#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fendal {

GroupMemberModel GroupMemberModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("GroupMemberModel"));
    GroupMemberModel m;
    m.id = r.optInt(QStringLiteral("id"));
    m.groupId = r.optInt(QStringLiteral("group_id"));
    m.userId = r.optInt(QStringLiteral("user_id"));
    m.userUUid = r.optString(QStringLiteral("user_uuid"));
    m.avatar = r.optString(QStringLiteral("avatar"));
    m.sex = r.optInt(QStringLiteral("sex"));
    m.selfChannelName = r.optString(QStringLiteral("self_channel_name"));
    m.memberType = r.optInt(QStringLiteral("member_type"));
    m.isForbidChat = r.optInt(QStringLiteral("is_forbid_chat"));
    m.createTime = r.optString(QStringLiteral("create_time"));
    m.updateTime = r.optString(QStringLiteral("update_time"));
    m.status = r.optInt(QStringLiteral("status"));
    m.nickName = r.optString(QStringLiteral("nick_name"));
    m.friendRemark = r.optString(QStringLiteral("friend_remark"));
    m.randomNo = r.optString(QStringLiteral("random_no"));
    // Unlike the optional fields above, this is a plain yes or no: only the number 1 gives true. A
    // missing key, a JSON true or the text "1" gives false.
    const QJsonValue cancelled = json.value(QLatin1String("is_cancel_account"));
    m.isCancelAccount = JsonReader::isIntegral(cancelled) && cancelled.toInteger() == 1;
    return m;
}

QString GroupMemberModel::name() const
{
    // An empty remark counts as no remark, so remark "" with nickname "Ann" gives "Ann". A member
    // with neither gives an empty string.
    if (friendRemark && !friendRemark->isEmpty())
        return *friendRemark;
    return nickName.value_or(QString());
}

GroupModel GroupModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("GroupModel"));
    GroupModel g;
    g.id = r.optInt(QStringLiteral("id"));
    g.name = r.optString(QStringLiteral("name"));
    g.description = r.optString(QStringLiteral("description"));
    g.type = r.optInt(QStringLiteral("type"));
    g.pwd = r.optString(QStringLiteral("pwd"));
    g.pwdOn = r.optInt(QStringLiteral("pwd_on"));
    g.allowInvite = r.optInt(QStringLiteral("allow_invite"));
    g.avatar = r.optString(QStringLiteral("avatar"));
    g.memberCount = r.optInt(QStringLiteral("member_count"));
    g.status = r.optInt(QStringLiteral("status"));
    g.creatorId = r.optInt(QStringLiteral("creator_id"));
    g.channel = r.optString(QStringLiteral("channel"));
    g.createTime = r.optInt(QStringLiteral("create_time"));
    g.updateTime = r.optInt(QStringLiteral("update_time"));
    g.currentMemberJoinTime = r.optInt(QStringLiteral("current_member_join_time"));
    g.currentMemberType = r.optInt(QStringLiteral("current_member_type"));
    g.isVoice = r.optInt(QStringLiteral("is_voice"));
    g.isTimedManager = r.optInt(QStringLiteral("is_timed_manager"));
    g.isTimedMember = r.optInt(QStringLiteral("is_timed_member"));

    // A missing or null list leaves g.list unset, while an empty array sets it to an empty list;
    // avatars() passes that difference on to its caller.
    const QJsonValue list = json.value(QLatin1String("list"));
    if (!list.isUndefined() && !list.isNull()) {
        QJsonArray items;
        if (list.isArray()) {
            items = list.toArray();
        } else if (list.isString()) {
            // The list may also come as a text that holds JSON: "[]" gives an empty list, "{}"
            // throws.
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(list.toString().toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !doc.isArray())
                throw JsonTypeError(QStringLiteral("GroupModel.\"list\": text is not a JSON array"));
            items = doc.array();
        } else {
            throw JsonTypeError(QStringLiteral("GroupModel.\"list\": expected array, got %1").arg(jsonKindName(list)));
        }
        QList<GroupMemberModel> members;
        members.reserve(items.size());
        // The index goes into the error label, so the third element is named GroupModel."list"[2].
        for (qsizetype i = 0; i < items.size(); ++i)
            members << GroupMemberModel::fromJson(JsonReader::toObject(items.at(i), QStringLiteral("GroupModel.\"list\"[%1]").arg(i)));
        g.list = std::move(members);
    }
    return g;
}

std::optional<QStringList> GroupModel::avatars() const
{
    if (!list)
        return std::nullopt;
    QStringList out;
    for (const GroupMemberModel &m : *list) {
        // At most nine entries, in member order: 12 members give 9. A member without an avatar
        // adds an empty string, so entry i still belongs to member i.
        if (out.size() == 9)
            break;
        out << m.avatar.value_or(QString());
    }
    return out;
}

QString GroupModel::defaultGroupName() const
{
    // Without a list the name is empty. Otherwise the names are joined with U+3001, the
    // ideographic comma, so "A" and "B" give "A、B".
    if (!list)
        return {};
    QStringList names;
    for (const GroupMemberModel &m : *list)
        names << m.name();
    return names.join(QChar(0x3001));
}

} // namespace fendal
