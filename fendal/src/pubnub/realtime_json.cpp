/*
 * Converts between JSON text and a single value, and borrows a one-element array wherever the
 * value may be a bare scalar.
 */
#include "pubnub/realtime_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fendal {

// QJsonDocument only takes objects and arrays at the top: scalars go through a one-element array.
std::optional<QJsonValue> parseAnyJson(const QByteArray &text)
{
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray array = doc.array();
    // Text such as 1,2 parses as the valid array [1,2] and empty text as []; the count turns both
    // away.
    if (array.size() != 1)
        return std::nullopt;
    return array.first();
}

QByteArray compactJsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // The string ping is written as ["ping"]; cutting the first and last byte leaves "ping" with
    // its quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace fendal
