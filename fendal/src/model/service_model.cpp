/*
 * Reads one service account member by member, with absent members left empty.
 */
#include "model/service_model.h"

#include "util/json_reader.h"

namespace fendal {

ServiceModel ServiceModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("ServiceModel"));
    // Called for the type check alone; without these four lines a reply with, say, a numeric
    // "description" would be accepted.
    r.optString(QStringLiteral("service_uuid"));
    r.optString(QStringLiteral("channel_name"));
    r.optInt(QStringLiteral("status"));
    r.optString(QStringLiteral("description"));
    ServiceModel m;
    m.id = r.optInt(QStringLiteral("id"));
    m.serviceName = r.optString(QStringLiteral("service_name"));
    m.serviceAvatar = r.optString(QStringLiteral("service_avatar"));
    m.randomNo = r.optString(QStringLiteral("random_no"));
    m.isFollowed = r.optBool(QStringLiteral("is_followed"));
    return m;
}

} // namespace fendal
