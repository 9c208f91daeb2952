#include "model/agora_token.h"

#include "util/json_reader.h"

namespace fendal {

AgoraToken AgoraToken::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("AgoraToken"));
    AgoraToken t;
    t.shareToken = r.optString(QStringLiteral("share_token"));
    t.token = r.optString(QStringLiteral("token"));
    t.userId = r.optInt(QStringLiteral("user_id"));
    t.userRandomId = r.optInt(QStringLiteral("user_random_id"));
    return t;
}

} // namespace fendal
