#include "analytics/log_file.h"

#include "analytics/log_store_manager.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QPointer>

#include <cstdlib>
#include <limits>

namespace fendal {

LogEntry LogEntry::now(QString text)
{
    const qint64 micros = Clock::nowMicros();
    const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    // Kept in UTC: making a local date-time here would look the time zone up for every entry.
    return LogEntry{std::move(text), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), int(micros - ms * 1000)};
}

QString LogEntry::toString() const
{
    return text + QStringLiteral(" time=") + logDateTimeText(time.toMSecsSinceEpoch() * 1000 + microsecond);
}

namespace {
// The local time's offset from UTC, looked up once a minute at most (offsets change only on whole
// minutes): a log line is written with every stored message, and a time-zone lookup per line
// costs more than the rest of its text.
qint64 localOffsetMs(qint64 epochMs)
{
    struct Cached {
        qint64 minute = std::numeric_limits<qint64>::min();
        qint64 offsetMs = 0;
    };
    thread_local Cached cached;
    const qint64 minute = epochMs >= 0 ? epochMs / 60000 : (epochMs - 59999) / 60000;
    if (minute != cached.minute) {
        cached.minute = minute;
        cached.offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(minute * 60000).offsetFromUtc()) * 1000;
    }
    return cached.offsetMs;
}

void appendDigits(QString &text, qint64 value, int width)
{
    char digits[24];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    text.append(QLatin1String(digits, width));
}
} // namespace

QString logDateTimeText(qint64 epochMicros)
{
    // Floor division: times before 1970 still get a microsecond part in 0..999.
    const qint64 ms = epochMicros >= 0 ? epochMicros / 1000 : (epochMicros - 999) / 1000;
    const int micros = int(epochMicros - ms * 1000);
    const qint64 local = ms + localOffsetMs(ms);
    const qint64 msOfDay = ((local % 86400000) + 86400000) % 86400000;
    const qint64 days = (local - msOfDay) / 86400000;
    const QDate date = QDate::fromJulianDay(QDate(1970, 1, 1).toJulianDay() + days);
    QString text;
    text.reserve(26);
    appendDigits(text, std::abs(date.year()), 4);
    text.append(QLatin1Char('-'));
    appendDigits(text, date.month(), 2);
    text.append(QLatin1Char('-'));
    appendDigits(text, date.day(), 2);
    text.append(QLatin1Char(' '));
    appendDigits(text, msOfDay / 3600000, 2);
    text.append(QLatin1Char(':'));
    appendDigits(text, msOfDay / 60000 % 60, 2);
    text.append(QLatin1Char(':'));
    appendDigits(text, msOfDay / 1000 % 60, 2);
    text.append(QLatin1Char('.'));
    appendDigits(text, msOfDay % 1000, 3);
    if (micros != 0)
        appendDigits(text, micros, 3);
    return text;
}

QCoro::Task<> LogReportUtils::reportLogFile(LogEntry)
{
    co_return;
}

bool LogFile::isExcluded(const QString &message)
{
    // "mobileCheckPCLive" contains "PCLive"; both are named since both are excluded.
    return message.contains(QLatin1String("PCLive")) || message.contains(QLatin1String("mobileCheckPCLive"))
        || message.contains(QLatin1String("input_status"));
}

QCoro::Task<> LogFile::writeToLogFile(QString message, bool isReport)
{
    if (isExcluded(message))
        co_return;
    // The account (and this writer with it) may be gone when the write completes.
    QPointer<InstanceContext> owner = m_context;
    LogEntry entry = co_await LogStoreManager::instance().addLog(message);
    if (isReport && owner)
        runDetached(m_report.reportLogFile(std::move(entry)), owner.data(), QStringLiteral("LogReportUtils.reportLogFile"));
}

} // namespace fendal
