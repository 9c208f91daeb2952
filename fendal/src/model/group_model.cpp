#include "model/group_model.h"

#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/pinyin.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fendal {

namespace {
QJsonObject plain(const OrderedJsonObject &members)
{
    QJsonObject o;
    for (const auto &[key, value] : members)
        o.insert(key, value);
    return o;
}

// Nested members are plain objects: only the outer keys keep their written order in the text.
QJsonValue membersValue(const QList<GroupMemberModel> &members)
{
    QJsonArray out;
    for (const GroupMemberModel &m : members)
        out.append(m.toJson());
    return out;
}

OrderedJsonObject memberForm(const GroupMemberModel &m)
{
    return {
        {QStringLiteral("id"), orNull(m.id)},
        {QStringLiteral("group_id"), orNull(m.groupId)},
        {QStringLiteral("user_id"), orNull(m.userId)},
        {QStringLiteral("user_uuid"), orNull(m.userUUid)},
        {QStringLiteral("avatar"), orNull(m.avatar)},
        {QStringLiteral("sex"), orNull(m.sex)},
        {QStringLiteral("self_channel_name"), orNull(m.selfChannelName)},
        {QStringLiteral("member_type"), orNull(m.memberType)},
        {QStringLiteral("is_forbid_chat"), orNull(m.isForbidChat)},
        {QStringLiteral("create_time"), orNull(m.createTime)},
        {QStringLiteral("update_time"), orNull(m.updateTime)},
        {QStringLiteral("status"), orNull(m.status)},
        {QStringLiteral("nickName"), orNull(m.nickName)},
        {QStringLiteral("friend_remark"), orNull(m.friendRemark)},
        {QStringLiteral("random_no"), orNull(m.randomNo)},
        {QStringLiteral("is_cancel_account"), m.isCancelAccount},
    };
}

OrderedJsonObject groupForm(const GroupModel &g)
{
    OrderedJsonObject o{
        {QStringLiteral("id"), orNull(g.id)},
        {QStringLiteral("name"), orNull(g.name)},
        {QStringLiteral("description"), orNull(g.description)},
        {QStringLiteral("type"), orNull(g.type)},
        {QStringLiteral("pwd"), orNull(g.pwd)},
        {QStringLiteral("pwd_on"), orNull(g.pwdOn)},
        {QStringLiteral("allow_invite"), orNull(g.allowInvite)},
        {QStringLiteral("avatar"), orNull(g.avatar)},
        {QStringLiteral("member_count"), orNull(g.memberCount)},
        {QStringLiteral("status"), orNull(g.status)},
        {QStringLiteral("creator_id"), orNull(g.creatorId)},
        {QStringLiteral("channel"), orNull(g.channel)},
        {QStringLiteral("create_time"), orNull(g.createTime)},
        {QStringLiteral("update_time"), orNull(g.updateTime)},
        {QStringLiteral("current_member_join_time"), orNull(g.currentMemberJoinTime)},
        {QStringLiteral("current_member_type"), orNull(g.currentMemberType)},
        {QStringLiteral("is_voice"), orNull(g.isVoice)},
        {QStringLiteral("is_timed_manager"), orNull(g.isTimedManager)},
        {QStringLiteral("is_timed_member"), orNull(g.isTimedMember)},
    };
    if (g.list)
        o.append({QStringLiteral("list"), membersValue(*g.list)});
    return o;
}

OrderedJsonObject pageForm(const GroupMembersModel &p)
{
    OrderedJsonObject o{
        {QStringLiteral("offset"), orNull(p.offset)},
        {QStringLiteral("limit"), orNull(p.limit)},
        {QStringLiteral("total"), orNull(p.total)},
    };
    if (p.list)
        o.append({QStringLiteral("list"), membersValue(*p.list)});
    return o;
}

QList<GroupMemberModel> membersOf(const QJsonArray &items, const QString &context)
{
    QList<GroupMemberModel> members;
    members.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        members << GroupMemberModel::fromJson(JsonReader::toObject(items.at(i), QStringLiteral("%1[%2]").arg(context).arg(i)));
    return members;
}
} // namespace

QJsonObject GroupMemberModel::toJson() const
{
    return plain(memberForm(*this));
}

QByteArray GroupMemberModel::toJsonText() const
{
    return orderedJsonText(memberForm(*this));
}

QString GroupMemberModel::getSuspensionTag() const
{
    if (friendRemark)
        return pinyinTag(*friendRemark);
    return nickName ? pinyinTag(*nickName) : QStringLiteral("#");
}

QJsonObject GroupModel::toJson() const
{
    return plain(groupForm(*this));
}

QByteArray GroupModel::toJsonText() const
{
    return orderedJsonText(groupForm(*this));
}

GroupMembersModel GroupMembersModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("GroupMembersModel"));
    GroupMembersModel page;
    page.offset = r.optInt(QStringLiteral("offset"));
    page.limit = r.optInt(QStringLiteral("limit"));
    page.total = r.optInt(QStringLiteral("total"));
    if (const std::optional<QJsonArray> list = r.optArray(QStringLiteral("list")))
        page.list = membersOf(*list, QStringLiteral("GroupMembersModel.\"list\""));
    return page;
}

QJsonObject GroupMembersModel::toJson() const
{
    return plain(pageForm(*this));
}

QByteArray GroupMembersModel::toJsonText() const
{
    return orderedJsonText(pageForm(*this));
}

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
    const QJsonValue cancelled = json.value(QLatin1String("is_cancel_account"));
    m.isCancelAccount = JsonReader::isIntegral(cancelled) && cancelled.toInteger() == 1;
    return m;
}

QString GroupMemberModel::name() const
{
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

    const QJsonValue list = json.value(QLatin1String("list"));
    if (!list.isUndefined() && !list.isNull()) {
        QJsonArray items;
        if (list.isArray()) {
            items = list.toArray();
        } else if (list.isString()) {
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
        if (out.size() == 9)
            break;
        out << m.avatar.value_or(QString());
    }
    return out;
}

QString GroupModel::defaultGroupName() const
{
    if (!list)
        return {};
    QStringList names;
    for (const GroupMemberModel &m : *list)
        names << m.name();
    return names.join(QChar(0x3001));
}

} // namespace fendal
