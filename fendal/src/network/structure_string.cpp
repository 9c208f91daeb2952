/*
 * Renders JSON maps and lists as indented text in which scalars are quoted. mapToStructureString()
 * and listToStructureString() call each other for nested values, two columns deeper per level, and
 * take leaf texts from jsonScalarText(). Map entries are written with a comma after them, and the
 * last comma is removed before the closing brace.
 */
#include "network/structure_string.h"

#include <QJsonDocument>
#include <QLocale>

namespace fendal {

namespace {
QString pad(int n) { return QString(qMax(0, n), QLatin1Char(' ')); }

// The text is not escaped, so the result is for reading and not for a JSON parser.
QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

void dropLast(QString &text)
{
    if (!text.isEmpty())
        text.chop(1);
}
} // namespace

QString jsonScalarText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // toInteger() gives 0 for a fraction, so 2.5 differs from it and keeps its shortest form,
        // while 3.0 becomes "3".
        if (d == double(value.toInteger()))
            return QString::number(value.toInteger());
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("null");
}

QString mapToStructureString(const StructureMap &map, int indentation)
{
    const QString p = pad(indentation);
    QString s = QStringLiteral("{");
    for (const auto &[key, value] : map) {
        s += QLatin1Char('\n') + p + quoted(key);
        if (value.isObject())
            s += QStringLiteral(" : ") + mapToStructureString(value.toObject(), indentation + 2) + QLatin1Char(',');
        else if (value.isArray())
            s += QStringLiteral(" : ") + listToStructureString(value.toArray(), indentation + 2) + QLatin1Char(',');
        else
            s += QStringLiteral(" : ") + quoted(jsonScalarText(value)) + QLatin1Char(',');
    }
    dropLast(s);
    // Only indentation 2, the default, puts the brace at the line's start; a map nested at 4
    // closes after 3 spaces.
    if (indentation == 2)
        s += QStringLiteral("\n}");
    else
        s += QLatin1Char('\n') + pad(indentation - 1) + QLatin1Char('}');
    return s;
}

// QJsonObject iterates in key order; a caller that needs its own order passes a StructureMap.
QString mapToStructureString(const QJsonObject &map, int indentation)
{
    StructureMap entries;
    entries.reserve(map.size());
    for (auto it = map.begin(); it != map.end(); ++it)
        entries.append({it.key(), it.value()});
    return mapToStructureString(entries, indentation);
}

QString listToStructureString(const QJsonArray &list, int indentation)
{
    const QString p = pad(indentation);
    QString s = p + QLatin1Char('[');
    for (const auto &element : list) {
        // A map inside a list is put in quotes as a whole, unlike a map that is a map's value.
        if (element.isObject())
            s += QLatin1Char('\n') + p + quoted(mapToStructureString(element.toObject(), indentation + 2)) + QLatin1Char(',');
        else if (element.isArray())
            s += listToStructureString(element.toArray(), indentation + 2);
        else
            s += QLatin1Char('\n') + p + quoted(jsonScalarText(element)) + QLatin1Char(',');
    }
    dropLast(s);
    s += QLatin1Char('\n') + p + QLatin1Char(']');
    return s;
}

} // namespace fendal
