#pragma once

#include "analytics/log_file.h"
#include "util/async_lock.h"

#include <QCoroTask>
#include <QString>
#include <memory>

namespace fendal {

namespace sqlite {
class StoreWorker;
}
class StoreHandle;

// Single owner of the process-wide log store "log.db" in the documents folder: one table of
// entries keyed by an increasing integer, at most 1000 of them, the oldest going first.
class LogStoreManager {
public:
    static LogStoreManager &instance();
    // Tests: closes the store and forgets it (the next use opens the current documents folder).
    static void resetForTests();

    static constexpr int kMaxEntries = 1000;
    // A longer message is cut to this many characters, with its whole length noted.
    static constexpr qsizetype kMaxEntryChars = 16384;

    // Opens the store when it is not open (a damaged file is deleted and opened anew; a second
    // failure is passed on), then appends the version line. Also makes the store the sink of
    // failures of detached tasks.
    QCoro::Task<> openDataBase();
    // Stores "<text> time=<now>" (opening the store first when needed) and returns the entry;
    // when the store still is not open, returns the entry unstored.
    QCoro::Task<LogEntry> addLog(QString text);
    // The newest 1000 entries, oldest first, each after a line feed, then the platform line;
    // "日志数据库未初始化" when the store cannot be opened.
    QCoro::Task<QString> findLog();
    // Deletes every entry of an open store; does not open it.
    QCoro::Task<> deleteLog();
    bool isOpen() const;

    // "log-version= 2024-06-25  Platform = macos  app-version= <version>"
    static QString versionLine();
    // "Platform = macos  app-version= <version>", the platform line that ends the log text.
    static QString platformLine();
    // The application's version, else the build's.
    static QString appVersion();

    // The open store: its worker thread and connection (absent until opened).
    std::shared_ptr<sqlite::StoreWorker> database;
    // The record set of the entries.
    const QString store = QStringLiteral("log");

    struct EntryCount;

private:
    LogStoreManager() = default;

    AsyncLock m_openLock;
    quint64 m_generation = 0;
    // The entries written in one turn of the event loop share one commit.
    std::shared_ptr<StoreHandle> m_entries;
    std::shared_ptr<EntryCount> m_count;
};

} // namespace fendal
