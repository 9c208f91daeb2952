/*
 * Builds user records from server maps or group members, writes them as JSON and derives the texts
 * by which lists show, group and sort them. getSuspensionTag and userNamePinyin choose between
 * remark and nickname with the same test, so a contact's index letter and its sort key come from
 * the same text. Both JSON writers share writtenForm.
 */
#include "model/user_model.h"

#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/pinyin.h"

namespace fendal {

namespace {
// The view state, isSelected and isShowSuspension, is left out, so it is lost when a user is
// written and read back.
OrderedJsonObject writtenForm(const UserModel &u)
{
    return {
        {QStringLiteral("user_id"), u.userId},
        {QStringLiteral("user_uuid"), u.userUUid},
        {QStringLiteral("nick_name"), u.nickName},
        {QStringLiteral("random_no"), u.randomNo},
        {QStringLiteral("avatar"), orNull(u.avatar)},
        {QStringLiteral("sex"), orNull(u.sex)},
        {QStringLiteral("channel"), orNull(u.channel)},
        {QStringLiteral("remark"), orNull(u.remark)},
        {QStringLiteral("friend_type"), orNull(u.friendType)},
        {QStringLiteral("create_time"), orNull(u.createTime)},
        {QStringLiteral("update_time"), orNull(u.updateTime)},
        {QStringLiteral("blacked"), orNull(u.blacked)},
        {QStringLiteral("blacked_by"), orNull(u.blackedBy)},
        {QStringLiteral("type"), orNull(u.type)},
        {QStringLiteral("status"), orNull(u.status)},
    };
}

bool hasTrimmedText(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty();
}
} // namespace

// The friend type, both times, the two block flags and the type are not set here and stay null.
UserModel UserModel::fromMember(const GroupMemberModel &member)
{
    UserModel u;
    u.userId = member.userId.value_or(0);
    u.userUUid = member.userUUid.value_or(QString());
    u.nickName = member.nickName.value_or(QString());
    u.randomNo = member.randomNo.value_or(QString());
    u.avatar = member.avatar;
    u.remark = member.friendRemark;
    u.status = member.status;
    u.channel = member.selfChannelName;
    // The struct starts `sex` at 0, so null has to be set explicitly. fromGroupMember relies on
    // this method for the rest and then overwrites `sex`.
    u.sex = std::nullopt;
    return u;
}

UserModel UserModel::fromGroupMember(const GroupMemberModel &member)
{
    UserModel u = fromMember(member);
    u.sex = member.sex;
    return u;
}

QJsonObject UserModel::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : writtenForm(*this))
        o.insert(key, value);
    return o;
}

QByteArray UserModel::toJsonText() const
{
    return orderedJsonText(writtenForm(*this));
}

QString UserModel::getSuspensionTag() const
{
    if (hasTrimmedText(remark))
        return pinyinTag(*remark);
    return pinyinTag(nickName.trimmed());
}

QString UserModel::userNamePinyin() const
{
    if (hasTrimmedText(remark))
        return pinyinOf(*remark);
    return pinyinOf(nickName.trimmed());
}

UserModel UserModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("UserModel"));
    UserModel u;
    // The camel-case key wins and the snake-case one, which toJson writes, is the fallback. These
    // four go through the required readers, unlike the members below.
    u.userId = r.integer(JsonReader::firstPresentKey(map, QStringLiteral("userId"), QStringLiteral("user_id")));
    u.userUUid = r.string(JsonReader::firstPresentKey(map, QStringLiteral("userUUid"), QStringLiteral("user_uuid")));
    u.nickName = r.string(JsonReader::firstPresentKey(map, QStringLiteral("nickName"), QStringLiteral("nick_name")));
    u.randomNo = r.string(JsonReader::firstPresentKey(map, QStringLiteral("randomNo"), QStringLiteral("random_no")));
    // A missing "avatar" or "sex" replaces the struct's defaults, "" and 0, with null.
    u.avatar = r.optString(QStringLiteral("avatar"));
    u.sex = r.optInt(QStringLiteral("sex"));
    u.channel = r.optString(QStringLiteral("channel"));
    u.remark = r.optString(QStringLiteral("remark"));
    u.friendType = r.optInt(QStringLiteral("friend_type"));
    u.createTime = r.optInt(QStringLiteral("create_time"));
    u.updateTime = r.optInt(QStringLiteral("update_time"));
    u.blacked = r.optBool(QStringLiteral("blacked"));
    u.blackedBy = r.optBool(QStringLiteral("blacked_by"));
    u.type = r.optInt(QStringLiteral("type"));
    u.status = r.optInt(QStringLiteral("status"));
    return u;
}

// No trimming here, unlike in the pinyin methods: a remark of two blanks is shown as it is, while
// tag and sort key then come from the nickname.
QString UserModel::showName() const
{
    if (remark && !remark->isEmpty())
        return *remark;
    return nickName;
}

} // namespace fendal
