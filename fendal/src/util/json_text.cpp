#include "util/json_text.h"

#include "util/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace fendal {

namespace {
// A single value's JSON text, taken from a one-element array so scalars serialise too.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}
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
        if (JsonReader::isIntegral(value))
            return QString::number(value.toInteger());
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QString::fromUtf8(valueText(value));
    }
    return QStringLiteral("null");
}

QByteArray orderedJsonText(const OrderedJsonObject &members)
{
    QByteArray out("{");
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        out += valueText(QJsonValue(key));
        out += ':';
        out += valueText(value);
    }
    out += '}';
    return out;
}

} // namespace fendal
