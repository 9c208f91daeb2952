#pragma once

#include "context/instance_context.h"

#include <QCoroTask>
#include <QPointer>
#include <QDateTime>
#include <QString>

namespace fendal {

// One log entry: the message and when it was made. Its text form is what the store keeps.
struct LogEntry {
    QString text;
    QDateTime time;
    // The microseconds within `time`'s millisecond (QDateTime stops at milliseconds).
    int microsecond = 0;

    // An entry made now (the library clock).
    static LogEntry now(QString text);
    // "<text> time=<date-time text>"
    QString toString() const;
};

// "2024-06-25 10:01:02.123" (+ three digits of microseconds when not zero), local time.
QString logDateTimeText(qint64 epochMicros);

// The report hook of the log writer; it sends nothing anywhere.
class LogReportUtils {
public:
    QCoro::Task<> reportLogFile(LogEntry entry);
};

// An account's log writer; every account writes into the one process-wide store.
class LogFile : public LogSink {
public:
    explicit LogFile(InstanceContext *context) : m_context(context) {}

    // Texts of the connection keep-alive and typing notices would flood the log: they are not written.
    static bool isExcluded(const QString &message);

    QCoro::Task<> writeToLogFile(QString message, bool isReport = true) override;

    LogReportUtils &logReportUtils() { return m_report; }

private:
    QPointer<InstanceContext> m_context;
    LogReportUtils m_report;
};

} // namespace fendal
