#include "model/club_member_model.h"

#include "util/json_reader.h"

namespace fendal {

ClubMemberModel ClubMemberModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ClubMemberModel"));
    r.optInt(QStringLiteral("user_id"));
    ClubMemberModel m;
    m.userRid = r.optInt(QStringLiteral("user_rid"));
    m.nickname = r.optString(QStringLiteral("nickname"));
    m.avatar = r.optString(QStringLiteral("avatar"));
    return m;
}

} // namespace fendal
