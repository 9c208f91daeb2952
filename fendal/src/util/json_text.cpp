/*
 * Converts single JSON values to and from text, covering scalars that QJsonDocument will not write
 * by itself. compactJsonText() is the base: orderedJsonText() builds its keys and values with it,
 * and jsonTextForm() uses it for arrays and objects. Nothing is kept between calls.
 */
#include "util/json_text.h"

#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace fendal {

QByteArray compactJsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Scalars go through a one-element array.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value}).toJson(QJsonDocument::Compact);
    // Drops the brackets again: ["a"] is five bytes, and mid(1, 3) leaves "a" with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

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
    // Text such as 1,2 parses once wrapped but gives two elements, and empty text gives none.
    if (array.size() != 1)
        return std::nullopt;
    return array.first();
}

QString jsonTextForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Integral numbers are printed through qint64 so that large ones keep all their digits;
        // 0.5 takes the double path.
        if (JsonReader::isIntegral(value))
            return QString::number(value.toInteger());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(compactJsonText(value));
    }
    return QStringLiteral("null");
}

QByteArray orderedJsonText(const OrderedJsonObject &members)
{
    QByteArray out("{");
    bool first = true;
    // A key listed twice is written twice; an empty list gives {}.
    for (const auto &[key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        out += compactJsonText(QJsonValue(key));
        out += ':';
        out += compactJsonText(value);
    }
    out += '}';
    return out;
}

} // namespace fendal
