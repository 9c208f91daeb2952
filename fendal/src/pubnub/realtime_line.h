#pragma once

#include <QString>

namespace fendal {

// The realtime line chosen in the settings: its origin host and name, kept in the global
// preferences. Every realtime client takes the chosen host when it is built.
inline const QString kRealtimeOriginKey = QStringLiteral("pubnub_origin_key");
inline const QString kRealtimeLabelKey = QStringLiteral("pubnub_origin_label_key");

// A host name and nothing else (letters, digits, '-' and '.'): no scheme, port, path or user.
bool isBareHost(const QString &origin);

// The origin the connections use: `configured` with its host replaced by `chosenHost` when that
// is a bare host name. The scheme and the port stay, so the connection keeps TLS; a plain-http
// origin (a local stand-in) takes only loopback hosts. Anything else leaves `configured`.
QString realtimeOrigin(const QString &configured, const QString &chosenHost);

// realtimeOrigin() of the configured origin and the stored choice.
QString chosenRealtimeOrigin();

} // namespace fendal
