#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <optional>

namespace fendal {

// Parses JSON text of any kind of value (objects, arrays and bare scalars such as "ping").
// nullopt when the text is not exactly one JSON value.
std::optional<QJsonValue> parseAnyJson(const QByteArray &text);

// Compact JSON text of any value, scalars included.
QByteArray compactJsonText(const QJsonValue &value);

} // namespace fendal
