/*
 * Reads the two desktop login replies through JsonReader, which leaves absent members empty and
 * throws on a wrong kind.
 */
#include "model/scan_login_model.h"

#include "util/json_reader.h"

namespace fendal {

ScanLoginModel ScanLoginModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ScanLoginModel"));
    ScanLoginModel m;
    m.tempLoginId = r.optString(QStringLiteral("temp_login_id"));
    m.uuid = r.optString(QStringLiteral("uuid"));
    return m;
}

PcLoginStateModel PcLoginStateModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("PcLoginStateModel"));
    // The results are dropped, but the calls must stay: they are what makes a numeric "channel" or
    // a textual "userId" fail the reply.
    r.optString(QStringLiteral("channel"));
    r.optInt(QStringLiteral("userId"));
    PcLoginStateModel m;
    m.token = r.optString(QStringLiteral("token"));
    m.status = r.optInt(QStringLiteral("status"));
    m.avatar = r.optString(QStringLiteral("avatar"));
    return m;
}

} // namespace fendal
