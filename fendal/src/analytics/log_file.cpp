#include "analytics/log_file.h"

#include "analytics/log_store_manager.h"
#include "util/clock.h"
#include "util/detached.h"

#include <QPointer>

namespace fendal {

LogEntry LogEntry::now(QString text)
{
    const qint64 micros = Clock::nowMicros();
    const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    return LogEntry{std::move(text), QDateTime::fromMSecsSinceEpoch(ms), int(micros - ms * 1000)};
}

QString LogEntry::toString() const
{
    return text + QStringLiteral(" time=") + logDateTimeText(time.toMSecsSinceEpoch() * 1000 + microsecond);
}

QString logDateTimeText(qint64 epochMicros)
{
    // Floor division: times before 1970 still get a microsecond part in 0..999.
    const qint64 ms = epochMicros >= 0 ? epochMicros / 1000 : (epochMicros - 999) / 1000;
    const int micros = int(epochMicros - ms * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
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
