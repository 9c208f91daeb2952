/*
 * Builds a friend-request record from its JSON object in one pass of typed reads.
 */
#include "model/new_friend_model.h"

#include "util/json_reader.h"

namespace fendal {

NewFriendModel NewFriendModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("NewFriendModel"));
    // The results of these three reads are dropped. The calls remain as type checks: a value of
    // the wrong kind makes the whole record fail, even under a key the model does not keep.
    r.optInt(QStringLiteral("from_uid"));
    r.optInt(QStringLiteral("status"));
    r.optInt(QStringLiteral("read_status"));
    NewFriendModel m;
    m.id = r.optInt(QStringLiteral("id"));
    m.content = r.optString(QStringLiteral("content"));
    m.remark = r.optString(QStringLiteral("remark"));
    m.createTime = r.optInt(QStringLiteral("create_time"));
    m.userUuid = r.optString(QStringLiteral("user_uuid"));
    m.nickName = r.optString(QStringLiteral("nick_name"));
    m.avatar = r.optString(QStringLiteral("avatar"));
    m.randomNo = r.optString(QStringLiteral("random_no"));
    m.sex = r.optInt(QStringLiteral("sex"));
    return m;
}

} // namespace fendal
