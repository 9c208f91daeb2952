#pragma once

#include "analytics/log_file.h"

#include <QCoroTask>
#include <QString>

namespace fendal {

// Single owner of the process-wide log store "log.db" in the documents folder.
class LogStoreManager {
public:
    static LogStoreManager &instance();

    QCoro::Task<> openDataBase();
    QCoro::Task<LogEntry> addLog(QString text);
    QCoro::Task<QString> findLog();
    QCoro::Task<> deleteLog();
    bool isOpen() const;
};

} // namespace fendal
