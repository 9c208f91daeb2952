#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// The room tokens of the real-time communication service ("agora/v2/agora/token").
struct AgoraToken {
    std::optional<QString> shareToken;   // the screen-sharing connection's
    std::optional<QString> token;        // the voice connection's
    std::optional<qint64> userId;        // the user id the tokens were made for
    std::optional<qint64> userRandomId;  // the screen-sharing connection's local user id

    // Strict: a present value of another JSON type throws JsonTypeError.
    static AgoraToken fromJson(const QJsonObject &json);
    // The four keys, null values included; toJsonText keeps them in the order above.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    bool operator==(const AgoraToken &) const = default;
};

} // namespace fendal
