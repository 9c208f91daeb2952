#include "utils/time_format.h"

#include "i18n/translations.h"
#include "util/clock.h"

#include <QRegularExpression>

namespace quorvi {

namespace {
// A time token counts 100 ns since the epoch.
QDateTime fromTimeToken(qint64 timeToken) { return QDateTime::fromMSecsSinceEpoch(timeToken / 10000); }

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
} // namespace

QString TimeFormatMixin::stringFrom(const QDateTime &dateTime, const QString &pattern)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    const std::pair<const char *, QString> steps[] = {
        {"yyyy|YYYY", QString::number(date.year())},
        {"yy|YY", twoDigits(date.year() % 100)},
        {"MM", twoDigits(date.month())},
        {"M", QString::number(date.month())},
        {"dd|DD", twoDigits(date.day())},
        {"d|D", QString::number(date.day())},
        {"hh|HH", twoDigits(time.hour())},
        {"H|h", QString::number(time.hour())},
        {"mm", twoDigits(time.minute())},
        {"m", QString::number(time.minute())},
        {"ss", twoDigits(time.second())},
        {"s", QString::number(time.second())},
    };
    QString text = pattern;
    for (const auto &[token, value] : steps) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(token)).match(text);
        if (match.hasMatch())
            text.replace(match.capturedStart(), match.capturedLength(), value);
    }
    return text;
}

QDateTime TimeFormatMixin::dateFromInt(qint64 seconds) { return QDateTime::fromMSecsSinceEpoch(seconds * 1000); }

QString IMTimeFormat::fromInt(qint64 seconds)
{
    return stringFrom(dateFromInt(seconds), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString getMessageTimeViewDay(qint64 timeToken, const Translations &translations)
{
    const QDate day = fromTimeToken(timeToken).date();
    if (day == fendal::Clock::now().date())
        return translations.tr(QStringLiteral("today"));
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString getTimeHMByDate(const QDateTime &dateTime)
{
    return QStringLiteral("%1:%2").arg(dateTime.time().hour()).arg(twoDigits(dateTime.time().minute()));
}

QString getMessageTimeHM(qint64 timeToken) { return getTimeHMByDate(fromTimeToken(timeToken)); }

QString getTimeHMByTimestamp(qint64 seconds) { return getTimeHMByDate(TimeFormatMixin::dateFromInt(seconds)); }

QString ellipsis(const QString &text, int max)
{
    const QList<uint> characters = text.toUcs4();
    if (characters.size() <= max)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), max) + QStringLiteral("…");
}

} // namespace quorvi
