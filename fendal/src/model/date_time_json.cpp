#include "model/date_time_json.h"

namespace fendal {

QDateTime parseLocalDateTime(const QString &text, const QString &where)
{
    QString iso = text.trimmed();
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        throw JsonTypeError(QStringLiteral("%1: \"%2\" is no date-time").arg(where, text));
    return time.toLocalTime();
}

std::optional<QDateTime> optLocalDateTime(const JsonReader &r, const QString &key)
{
    const std::optional<QString> text = r.optString(key);
    if (!text)
        return std::nullopt;
    return parseLocalDateTime(*text, key);
}

QJsonValue localDateTimeJson(const std::optional<QDateTime> &time)
{
    if (!time)
        return QJsonValue::Null;
    return time->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace fendal
