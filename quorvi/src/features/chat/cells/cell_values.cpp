/*
 * Turns the loosely typed business data of a message into values and texts for its cell. The JSON
 * is read first, then filtered key by key, so one refused value does not cost the others. The
 * number helpers end in plain digits, and what has no finite value reads "0".
 */
#include "features/chat/cells/cell_values.h"
#include "util/dropped_failure.h"

#include <QJsonDocument>
#include <charconv>
#include <cmath>

namespace quorvi {

QJsonObject cellExtraInfo(const fendal::MessageModel &message)
{
    const QString text = message.extraInfo.value_or(QString());
    if (text.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject{};
}

QJsonObject keepReadable(const QJsonObject &map, const std::function<void(const QJsonObject &)> &read)
{
    QJsonObject kept;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        try {
            read(QJsonObject{{it.key(), it.value()}});
            kept.insert(it.key(), it.value());
        } catch (...) {
            // This value is of a kind the model does not take: it counts as absent.
            fendal::dropFailure("keepReadable");
        }
    }
    return kept;
}

QString plainDecimal(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    if (value == 0)
        return QStringLiteral("0");
    // The longest finite doubles take fewer than 330 characters in fixed form: about 309 digits
    // for the largest, "0." with over 300 zeros for the tiniest.
    char buffer[400];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (r.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, int(r.ptr - buffer));
}

QString plainDecimal(qint64 value)
{
    return QString::number(value);
}

// Integers skip the conversion to double, which would round some of them above 2^53.
QString plainDecimal(const fendal::JsonNumber &value)
{
    return value.isInteger() ? value.toString() : plainDecimal(value.toDouble());
}

QString valueText(const std::optional<QString> &value)
{
    return value.value_or(QString());
}

QString valueText(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace quorvi
