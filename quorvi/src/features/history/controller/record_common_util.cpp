/*
 * Helpers without state that classify messages, filter them by kind, build their plain text and
 * convert month keys, plus a converter from time tokens to local dates. Replies are treated by the
 * kind they carry, so filtering and copying see through them. Plain text is put together from the
 * text's segments and the mentions placed between them. The date converter remembers UTC offsets
 * by the hour, so a long list needs few time zone lookups.
 */
#include "features/history/controller/record_common_util.h"

#include "utils/message_mentions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <cmath>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

// A reply counts as the kind it carries only if its subType is set; without one it matches nothing
// but `reply`.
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

// Keeps the order of `messages`. The key matters only for text, where an empty key matches every
// text message; kinds not listed here give an empty result.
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
    if (!message.usersInfos)
        return {};
    return MessageMentions::parse(*message.usersInfos, MessageMentions::OtherItems::noMentions);
}

namespace {

// A mention's name written as text the way the sender's side writes it: integral numbers
// without a fraction, texts as they are, a missing value as nothing.
QString nameText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // Whole numbers need their own branch because QString::number(double) keeps six
        // significant digits: 1234567 would become "1.23457e+06". Below 9.0e15 a double holds
        // whole numbers exactly and the cast to qint64 fits.
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    default:
        return QString::fromUtf8((value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
                                     .toJson(QJsonDocument::Compact));
    }
}

} // namespace

QString RecordCommonUtil::_getContent(const MessageModel &message)
{
    // A missing text gives no segments.
    const QList<QStringView> segments = message.text ? MessageMentions::parts(*message.text) : QList<QStringView>();
    // The segments are views, so the text they point into must stay unchanged until the content is
    // built.
    const QList<QJsonObject> mentions = _parseMentions(message);
    QString content;
    if (mentions.isEmpty()) {
        for (const QStringView segment : segments)
            content += segment;
        return content.trimmed();
    }
    // Each place is reached once, with its mentions gathered in one pass over the list.
    const qsizetype rounds = segments.size() + mentions.size();
    // The count of rounds leaves room for mentions placed after the last segment. With the
    // segments "Hi " and "bye" and Ann at place 1 there are three rounds: "Hi ", then "@Ann bye",
    // then nothing, which gives "Hi @Ann bye".
    const QList<QList<qsizetype>> placed =
        MessageMentions::byPlace(mentions, rounds, MessageMentions::Index::textOrNumber);
    for (qsizetype n = 0; n < rounds; ++n) {
        for (const qsizetype at : placed.at(n))
            content += QLatin1Char('@') + nameText(mentions.at(at).value(QLatin1String("name"))) + QLatin1Char(' ');
        if (n < segments.size())
            content += segments.at(n);
    }
    return content.trimmed();
}

QString RecordCommonUtil::monthKey(QDate date)
{
    // The month has no leading zero, as in "3/2024". Keys are compared as whole strings, so each
    // one must be made here.
    return QString::number(date.month()) + QLatin1Char('/') + QString::number(date.year());
}

std::optional<std::pair<int, int>> RecordCommonUtil::parseMonthKey(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    // A part that is not a number becomes 0, and 0 is refused below: "x/2024" gives nothing,
    // "3/2024" gives (3, 2024).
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
    // Division in C++ truncates towards zero, so negative values are shifted first to round down:
    // -1 microsecond belongs to millisecond -1, not 0. The hour is found the same way.
    const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const qint64 hour = ms >= 0 ? ms / 3'600'000 : (ms - 3'599'999) / 3'600'000;
    // The offset found for the first token of a UTC hour is used again for the others in that
    // hour.
    auto found = m_offsetByHour.constFind(hour);
    qint64 offset = 0;
    if (found == m_offsetByHour.constEnd()) {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        m_offsetByHour.insert(hour, offset);
    } else {
        offset = *found;
    }
    // Adding the offset and reading the sum as UTC gives the local calendar day without another
    // zone lookup. The token 17'000'000'000'000'004 becomes 1'700'000'000'000 ms, which is 22:13
    // UTC; an offset of 7200 seconds makes it 00:13, so the next day is returned.
    return QDateTime::fromMSecsSinceEpoch(ms + offset * 1000, Qt::UTC).date();
}

} // namespace quorvi
