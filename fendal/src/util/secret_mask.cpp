/*
 * Replaces the values of secret-named keys with kSecretMask, in JSON trees and in plain text.
 * maskSecrets walks a JSON value recursively and asks isSecretKey about each object key, while
 * maskSecretsInText runs two patterns one after the other. The word list stands in three patterns,
 * so a new word has to go into all three.
 */
#include "util/secret_mask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace fendal {

namespace {
const QRegularExpression &secretKeyPattern()
{
    static const QRegularExpression re(QStringLiteral("token|password|passwd|pwd|authorization|secret|cipher"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
}

bool isSecretKey(const QString &key)
{
    // The pattern is not anchored: "accessToken" and "PWD_old" both match.
    return secretKeyPattern().match(key).hasMatch();
}

QJsonValue maskSecrets(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) {
            // Null stays null, so a log still tells an absent token from a present one.
            if (isSecretKey(it.key()) && !it.value().isNull() && !it.value().isObject() && !it.value().isArray())
                out.insert(it.key(), kSecretMask);
            else
                out.insert(it.key(), maskSecrets(it.value()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const auto &item : value.toArray())
            out.append(maskSecrets(item));
        return out;
    }
    return value;
}

QString maskSecretsInText(const QString &text)
{
    // "key": "value" | "key": 123 | key=value | key: value  (key naming a secret)
    static const QRegularExpression quoted(
        QStringLiteral(R"(("[^"]*(?:token|password|passwd|pwd|authorization|secret|cipher)[^"]*"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\s]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(
        QStringLiteral(R"((\b\w*(?:token|password|passwd|pwd|authorization|secret|cipher)\w*\s*[=:]\s*)([^\s&,;"]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    // The mask is written with quotes even for a bare value: "token": 123 becomes "token":
    // "******".
    out.replace(quoted, QStringLiteral("\\1\"") + kSecretMask + QStringLiteral("\""));
    // The value ends at a blank, "&", ",", ";" or a quote: token=abc&x=1 becomes token=******&x=1.
    out.replace(plain, QStringLiteral("\\1") + kSecretMask);
    return out;
}

} // namespace fendal
