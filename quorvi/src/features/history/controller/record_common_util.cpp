#include "features/history/controller/record_common_util.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <cmath>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

bool RecordCommonUtil::isOfKind(const MessageModel &message, MessageType kind)
{
    const MessageType own = message.messageType();
    return own == kind || (own == MessageType::reply && message.subType && message.replyMessageType() == kind);
}

MessageType RecordCommonUtil::contentKind(const MessageModel &message)
{
    const MessageType own = message.messageType();
    return own == MessageType::reply ? message.replyMessageType() : own;
}

QList<MessageModelPtr> RecordCommonUtil::searchHistoryMessagesWithType(const QList<MessageModelPtr> &messages,
                                                                      MessageType type, const QString &key)
{
    QList<MessageModelPtr> found;
    switch (type) {
    case MessageType::image:
    case MessageType::video:
    case MessageType::file:
        for (const MessageModelPtr &m : messages) {
            if (isOfKind(*m, type))
                found << m;
        }
        break;
    case MessageType::text: {
        const QString lower = key.toLower();
        for (const MessageModelPtr &m : messages) {
            if (isOfKind(*m, MessageType::text) && _getContent(*m).toLower().contains(lower))
                found << m;
        }
        break;
    }
    default:
        break;
    }
    return found;
}

QList<QJsonObject> RecordCommonUtil::_parseMentions(const MessageModel &message)
{
    if (!message.usersInfos || message.usersInfos->isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(message.usersInfos->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QList<QJsonObject> mentions;
    const QJsonArray items = doc.array();
    for (const QJsonValue &item : items) {
        if (!item.isString())
            return {};
        const QString text = item.toString();
        if (text.isEmpty())
            continue;
        const QJsonDocument one = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !one.isObject())
            return {};
        mentions << one.object();
    }
    return mentions;
}

namespace {

// A JSON value written as text the way the sender's side writes it: integral numbers without a
// fraction, texts as they are, a missing value as "null".
QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    default:
        return QString::fromUtf8((value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                                     .toJson(QJsonDocument::Compact));
    }
}

} // namespace

QString RecordCommonUtil::_getContent(const MessageModel &message)
{
    const QStringList segments = message.text ? message.text->split(kMentionMarker) : QStringList();
    const QList<QJsonObject> mentions = _parseMentions(message);
    if (mentions.isEmpty())
        return segments.join(QString()).trimmed();
    // Each mention's place, read once; a place outside [0, segments + mentions) is never reached.
    QList<std::pair<QString, QString>> placed;
    placed.reserve(mentions.size());
    for (const QJsonObject &mention : mentions) {
        const QJsonValue name = mention.value(QStringLiteral("name"));
        placed << std::pair(valueText(mention.value(QStringLiteral("index"))),
                            name.isUndefined() || name.isNull() ? QString() : valueText(name));
    }
    QString content;
    const qsizetype rounds = segments.size() + mentions.size();
    for (qsizetype n = 0; n < rounds; ++n) {
        const QString place = QString::number(n);
        for (const auto &[index, name] : placed) {
            if (index == place)
                content += QLatin1Char('@') + name + QLatin1Char(' ');
        }
        if (n < segments.size())
            content += segments.at(n);
    }
    return content.trimmed();
}

QString RecordCommonUtil::monthKey(QDate date)
{
    return QString::number(date.month()) + QLatin1Char('/') + QString::number(date.year());
}

std::optional<std::pair<int, int>> RecordCommonUtil::parseMonthKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    int month = parts.at(0).toInt(&ok);
    if (!ok)
        month = 0;
    int year = parts.at(1).toInt(&ok);
    if (!ok)
        year = 0;
    if (month == 0 || year == 0)
        return std::nullopt;
    return std::pair(month, year);
}

QDate LocalDates::dateOf(qint64 timeToken)
{
    // Tokens are tenths of microseconds: rounded to microseconds, then to whole milliseconds.
    const qint64 micros = timeToken >= 0 ? (timeToken + 5) / 10 : (timeToken - 5) / 10;
    const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const qint64 hour = ms >= 0 ? ms / 3'600'000 : (ms - 3'599'999) / 3'600'000;
    auto found = m_offsetByHour.constFind(hour);
    qint64 offset = 0;
    if (found == m_offsetByHour.constEnd()) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        m_offsetByHour.insert(hour, offset);
    } else {
        offset = *found;
    }
    return QDateTime::fromMSecsSinceEpoch(ms + offset * 1000, Qt::UTC).date();
}

} // namespace quorvi
