#include "model/agora_token.h"

#include "util/json_reader.h"
#include "util/json_text.h"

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

namespace {
OrderedJsonObject members(const AgoraToken &t)
{
    return {{QStringLiteral("share_token"), orNull(t.shareToken)},
            {QStringLiteral("token"), orNull(t.token)},
            {QStringLiteral("user_id"), orNull(t.userId)},
            {QStringLiteral("user_random_id"), orNull(t.userRandomId)}};
}
} // namespace

QJsonObject AgoraToken::toJson() const
{
    QJsonObject out;
    for (const auto &[key, value] : members(*this))
        out.insert(key, value);
    return out;
}

QByteArray AgoraToken::toJsonText() const
{
    return orderedJsonText(members(*this));
}

} // namespace fendal
