/*
 * Converts a preview description between its struct, a variant map and JSON text. Writing goes
 * from the struct to the map and then to text in a fixed key order; reading parses the text into a
 * map and picks out each field by its exact kind. The key names appear separately in the key list,
 * the map writer and the map reader, so a new field has to be added to all three.
 */
#include "features/preview/preview_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace quorvi {

namespace {

// Accepts the integer kinds and also whole doubles, since a number that has passed through JSON
// may arrive as a double: 3.0 gives 3, while 2.5 or the text "3" gives nothing.
std::optional<qint64> integerAt(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        // The bound lies just below 2^53, about 9.007e15, up to which a double holds every integer
        // exactly. Infinities and NaN are ruled out before the cast, which would be undefined for
        // them.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return qint64(d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Converts nothing: a number under the key counts as missing, whereas an empty string counts as
// present.
std::optional<QString> textAt(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

// Only a real boolean counts; 1 or "true" is treated as missing.
std::optional<bool> flagAt(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

// An unset field becomes a null value instead of dropping its key. The typed readers above match
// no null, so it reads back as unset.
template<typename T>
QVariant orNull(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}

// Covers both the explicit null made by orNull and the invalid variant that a lookup of an absent
// key returns.
QJsonValue jsonOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::Nullptr || !v.isValid())
        return QJsonValue(QJsonValue::Null);
    return QJsonValue::fromVariant(v);
}

} // namespace

// This list decides what toJson writes and in which order; a key found only in the map never
// reaches the text.
const QStringList &PreviewData::keys()
{
    static const QStringList k{
        QStringLiteral("sendStatus"),   QStringLiteral("url"),          QStringLiteral("placeholder"),
        QStringLiteral("type"),         QStringLiteral("isLocal"),      QStringLiteral("isBurn"),
        QStringLiteral("next"),         QStringLiteral("previous"),     QStringLiteral("index"),
        QStringLiteral("showPublisher"), QStringLiteral("avatar"),      QStringLiteral("name"),
        QStringLiteral("time"),         QStringLiteral("popLocateStr"), QStringLiteral("copyStr"),
        QStringLiteral("popSaveToOtherStr"), QStringLiteral("deleteStr")};
    return k;
}

// QVariantMap orders its entries by key, so the order written here has no effect on the result.
QVariantMap PreviewData::toMap() const
{
    return QVariantMap{
        {QStringLiteral("sendStatus"), orNull(sendStatus)},
        {QStringLiteral("url"), url},
        {QStringLiteral("placeholder"), orNull(placeholder)},
        {QStringLiteral("type"), type},
        {QStringLiteral("isLocal"), isLocal},
        {QStringLiteral("isBurn"), isBurn},
        {QStringLiteral("next"), next},
        {QStringLiteral("previous"), previous},
        {QStringLiteral("index"), orNull(index)},
        {QStringLiteral("showPublisher"), orNull(showPublisher)},
        {QStringLiteral("avatar"), orNull(avatar)},
        {QStringLiteral("name"), orNull(name)},
        {QStringLiteral("time"), orNull(time)},
        {QStringLiteral("popLocateStr"), orNull(popLocateStr)},
        {QStringLiteral("copyStr"), orNull(copyStr)},
        {QStringLiteral("popSaveToOtherStr"), orNull(popSaveToOtherStr)},
        {QStringLiteral("deleteStr"), orNull(deleteStr)},
    };
}

QByteArray PreviewData::toJson() const
{
    // QJsonObject sorts its keys; the map form's order is written by hand.
    const QVariantMap map = toMap();
    QByteArray out("{");
    bool first = true;
    for (const QString &key : keys()) {
        if (!first)
            out += ',';
        first = false;
        // QJsonDocument serialises only arrays and objects, so a single value is wrapped in an
        // array and the brackets are cut off: ["url"] becomes "url". Quoting and escaping are thus
        // left to Qt.
        out += QJsonDocument(QJsonArray{QJsonValue(key)}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        out += ':';
        out += QJsonDocument(QJsonArray{jsonOf(map.value(key))}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    out += '}';
    return out;
}

PreviewData PreviewData::forMap(const QVariantMap &map)
{
    PreviewData d;
    d.sendStatus = integerAt(map, QStringLiteral("sendStatus"));
    d.url = textAt(map, QStringLiteral("url")).value_or(QString());
    // Unlike the other optional texts, a missing placeholder becomes a set, empty string, so an
    // unset one does not survive a round trip as unset.
    d.placeholder = textAt(map, QStringLiteral("placeholder")).value_or(QString());
    // The default 0 is neither picture nor video, so isPicture() is false for it.
    d.type = integerAt(map, QStringLiteral("type")).value_or(0);
    d.isLocal = flagAt(map, QStringLiteral("isLocal")).value_or(false);
    d.isBurn = integerAt(map, QStringLiteral("isBurn")).value_or(0);
    d.next = flagAt(map, QStringLiteral("next")).value_or(false);
    d.previous = flagAt(map, QStringLiteral("previous")).value_or(false);
    // Stays unset when missing, so that it cannot be mistaken for the first item, 0.
    d.index = integerAt(map, QStringLiteral("index"));
    d.showPublisher = flagAt(map, QStringLiteral("showPublisher"));
    d.avatar = textAt(map, QStringLiteral("avatar"));
    d.name = textAt(map, QStringLiteral("name"));
    d.time = textAt(map, QStringLiteral("time"));
    d.popLocateStr = textAt(map, QStringLiteral("popLocateStr"));
    d.copyStr = textAt(map, QStringLiteral("copyStr"));
    d.popSaveToOtherStr = textAt(map, QStringLiteral("popSaveToOtherStr"));
    d.deleteStr = textAt(map, QStringLiteral("deleteStr"));
    return d;
}

PreviewData PreviewData::forJson(const QByteArray &text)
{
    // Text that fails to parse yields a null document, which is no object and so ends in the
    // defaults as well.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return forMap(document.isObject() ? document.object().toVariantMap() : QVariantMap());
}

} // namespace quorvi
