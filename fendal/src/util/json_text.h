#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace fendal {

// The text form of whatever a JSON value holds, as the server's loosely typed flags are kept:
// "null" for an absent value or JSON null, the text itself for a string, decimal digits for an
// integral number, "true"/"false", compact JSON for arrays and objects.
QString jsonTextForm(const QJsonValue &value);

// An optional value as JSON: null when absent.
template<typename T>
QJsonValue orNull(const std::optional<T> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Compact JSON text of any value, scalars included (QJsonDocument takes only objects and arrays).
QByteArray compactJsonText(const QJsonValue &value);

// Parses JSON text of any kind of value (objects, arrays and bare scalars such as "ping").
// nullopt when the text is not exactly one JSON value.
std::optional<QJsonValue> parseAnyJson(const QByteArray &text);

// One JSON object written with its keys in the given order (QJsonObject would sort them).
using OrderedJsonObject = QList<QPair<QString, QJsonValue>>;
QByteArray orderedJsonText(const OrderedJsonObject &members);

} // namespace fendal
