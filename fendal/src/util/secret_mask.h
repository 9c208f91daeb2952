#pragma once

#include <QJsonValue>
#include <QString>

namespace fendal {

// Logs never carry secrets in the clear: values under keys naming a token, password or
// authorization are replaced by this mask before anything is written.
inline const QString kSecretMask = QStringLiteral("******");

bool isSecretKey(const QString &key);

// Masks, at any depth, every value whose key names a secret.
QJsonValue maskSecrets(const QJsonValue &value);

// For text that is not JSON: masks `"key": "value"`, `key=value` and `key: value` forms.
QString maskSecretsInText(const QString &text);

} // namespace fendal
