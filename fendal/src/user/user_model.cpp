/*
 * Builds a user from a JSON object whose required members may come under a camel case or a snake
 * case key, and picks the name to show.
 */
#include "user/user_model.h"

#include "util/json_reader.h"

namespace fendal {

namespace {
// The first key's value unless it is missing or null, then the second's.
QString keyOf(const QJsonObject &map, const QString &first, const QString &second)
{
    // The result is the key, not its value: {"userId": null, "user_id": 7} gives "user_id". With
    // neither present the second key is returned and the required read then throws.
    const QJsonValue v = map.value(first);
    return (v.isUndefined() || v.isNull()) ? second : first;
}
} // namespace

UserModel UserModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("UserModel"));
    UserModel u;
    u.userId = r.integer(keyOf(map, QStringLiteral("userId"), QStringLiteral("user_id")));
    u.userUUid = r.string(keyOf(map, QStringLiteral("userUUid"), QStringLiteral("user_uuid")));
    u.nickName = r.string(keyOf(map, QStringLiteral("nickName"), QStringLiteral("nick_name")));
    u.randomNo = r.string(keyOf(map, QStringLiteral("randomNo"), QStringLiteral("random_no")));
    // From here one spelling is read. An absent avatar or sex ends up null, although a
    // default-constructed user starts with empty text and 0.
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

QString UserModel::showName() const
{
    if (remark && !remark->isEmpty())
        return *remark;
    return nickName;
}

} // namespace fendal
