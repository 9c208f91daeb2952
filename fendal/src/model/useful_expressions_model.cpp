/*
 * Converts a quick phrase between the server's JSON and the struct. fromJson reads key by key
 * through one JsonReader, with the two dates passing through readDateTime. toJson and toJsonText
 * both take their members from writtenForm, so a key added there reaches both. The shortcut key
 * sets and the move state are neither read nor written.
 */
#include "model/useful_expressions_model.h"

#include "util/json_reader.h"
#include "util/json_text.h"

namespace fendal {

namespace {

// The server spells the phrase's text key with three "s".
const QString kId = QStringLiteral("id"), kUserId = QStringLiteral("user_id"),
              kOftenMessage = QStringLiteral("often_messsage"), kMsgType = QStringLiteral("msg_type"),
              kStatus = QStringLiteral("status"), kSortTime = QStringLiteral("sort_time"),
              kMsgKeyboard = QStringLiteral("msg_keyboard"), kCreateTime = QStringLiteral("create_time"),
              kUpdateTime = QStringLiteral("update_time"), kDescription = QStringLiteral("description");

std::optional<QDateTime> readDateTime(const JsonReader &r, const QString &key)
{
    const std::optional<QString> text = r.optString(key);
    if (!text)
        return std::nullopt;
    // ISO 8601, also with a blank between date and time.
    QString iso = text->trimmed();
    // Only position 10, right after "yyyy-MM-dd", is looked at: "2024-05-01 08:30:00" becomes
    // "2024-05-01T08:30:00". The size test comes first because a bare ten-character date has no
    // position 10.
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime value = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!value.isValid())
        throw JsonTypeError(QStringLiteral("UsefulExpressionsModel.%1: not a date-time: %2").arg(key, *text));
    return value;
}

QJsonValue dateTimeValue(const std::optional<QDateTime> &value)
{
    return value ? QJsonValue(value->toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

// Integral order keys are written as integers, others as they are.
QJsonValue numberValue(const std::optional<double> &value)
{
    if (!value)
        return QJsonValue(QJsonValue::Null);
    const double d = *value;
    // 1500.0 is written as 1500, while the mean 1500.5 stays a real number. The limit is 2^53,
    // from which a double no longer holds every integer.
    if (d == double(qint64(d)) && qAbs(d) < 9007199254740992.0)
        return QJsonValue(qint64(d));
    return QJsonValue(d);
}

// The order of these entries matters to toJsonText only, since QJsonObject sorts its keys itself.
OrderedJsonObject writtenForm(const UsefulExpressionsModel &m)
{
    return {
        {kId, orNull(m.id)},
        {kUserId, orNull(m.userId)},
        {kOftenMessage, orNull(m.oftenMessage)},
        {kMsgType, orNull(m.msgType)},
        {kStatus, orNull(m.status)},
        {kSortTime, numberValue(m.sortTime)},
        {kMsgKeyboard, m.msgKeyboard},
        {kCreateTime, dateTimeValue(m.createTime)},
        {kUpdateTime, dateTimeValue(m.updateTime)},
        {kDescription, orNull(m.description)},
    };
}

} // namespace

UsefulExpressionsModel UsefulExpressionsModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("UsefulExpressionsModel"));
    UsefulExpressionsModel m;
    m.id = r.optInt(kId);
    m.userId = r.optInt(kUserId);
    m.oftenMessage = r.optString(kOftenMessage);
    m.msgType = r.optInt(kMsgType);
    m.status = r.optInt(kStatus);
    m.sortTime = r.optDouble(kSortTime);
    // A missing or null shortcut becomes the empty text, so it is written back as "" and not as
    // null.
    m.msgKeyboard = r.optString(kMsgKeyboard).value_or(QString());
    m.createTime = readDateTime(r, kCreateTime);
    m.updateTime = readDateTime(r, kUpdateTime);
    m.description = r.optString(kDescription);
    return m;
}

QJsonObject UsefulExpressionsModel::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : writtenForm(*this))
        o.insert(key, value);
    return o;
}

QByteArray UsefulExpressionsModel::toJsonText() const
{
    return orderedJsonText(writtenForm(*this));
}

} // namespace fendal
