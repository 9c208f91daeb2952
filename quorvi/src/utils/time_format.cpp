/*
 * Turns time values into display text and shortens long strings. Message times arrive as 100 ns
 * tokens and other times as seconds; both become a local QDateTime before they are formatted,
 * either by the token patterns of stringFrom or by a fixed layout.
 */
#include "utils/time_format.h"

#include "i18n/translations.h"
#include "util/clock.h"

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
    // Each step's tokens are alternatives: the first place where either stands is replaced. A
    // plain search does what a regular expression of the alternatives did, without compiling
    // twelve of them for every text (lists format a time for every row they paint).
    struct Step {
        QLatin1StringView token, other;
        QString value;
    };
    // Longer tokens come before their shorter forms, or "M" would take half of "MM". Values are
    // digits, so no later step matches inside them: 5 March 2024 turns "yyyy-MM-dd" into
    // "2024-MM-dd", "2024-03-dd", then "2024-03-05". Other letters of a pattern that spell a token
    // are replaced too.
    const Step steps[] = {
        {QLatin1StringView("yyyy"), QLatin1StringView("YYYY"), QString::number(date.year())},
        {QLatin1StringView("yy"), QLatin1StringView("YY"), twoDigits(date.year() % 100)},
        {QLatin1StringView("MM"), {}, twoDigits(date.month())},
        {QLatin1StringView("M"), {}, QString::number(date.month())},
        {QLatin1StringView("dd"), QLatin1StringView("DD"), twoDigits(date.day())},
        {QLatin1StringView("d"), QLatin1StringView("D"), QString::number(date.day())},
        {QLatin1StringView("hh"), QLatin1StringView("HH"), twoDigits(time.hour())},
        {QLatin1StringView("H"), QLatin1StringView("h"), QString::number(time.hour())},
        {QLatin1StringView("mm"), {}, twoDigits(time.minute())},
        {QLatin1StringView("m"), {}, QString::number(time.minute())},
        {QLatin1StringView("ss"), {}, twoDigits(time.second())},
        {QLatin1StringView("s"), {}, QString::number(time.second())},
    };
    QString text = pattern;
    for (const Step &step : steps) {
        qsizetype at = text.indexOf(step.token);
        // An empty token would be found at 0 and win over the real one, so steps with a single
        // spelling skip this search.
        if (!step.other.isEmpty()) {
            const qsizetype other = text.indexOf(step.other);
            if (other >= 0 && (at < 0 || other < at))
                at = other;
        }
        // Both alternatives of a step are as long.
        if (at >= 0)
            text.replace(at, step.token.size(), step.value);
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
    // Calendar days are compared, not elapsed time: a message of 23:59 is no longer today's two
    // minutes later.
    if (day == fendal::Clock::now().date())
        return translations.tr(QStringLiteral("today"));
    return QStringLiteral("%1/%2/%3").arg(day.day()).arg(day.month()).arg(day.year());
}

QString getTimeHMByDate(const QDateTime &dateTime)
{
    return QStringLiteral("%1:%2").arg(dateTime.time().hour()).arg(twoDigits(dateTime.time().minute()));
}

QString getMessageTimeHM(qint64 timeToken) { return getTimeHMByDate(fromTimeToken(timeToken)); }

// Takes seconds, where getMessageTimeHM takes a token: one second is 10,000,000 token units.
QString getTimeHMByTimestamp(qint64 seconds) { return getTimeHMByDate(TimeFormatMixin::dateFromInt(seconds)); }

QString ellipsis(const QString &text, int max)
{
    // Counted in code points, so a character made of a surrogate pair counts once and is not
    // split. With max 3, "abcd" becomes "abc…" and "abc" stays as it is.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() <= max)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), max) + QStringLiteral("…");
}

} // namespace quorvi
