#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace fendal {

// Process-wide key-value preferences: one JSON file in the documents folder ("preferences.json"),
// typed values, written atomically. Reads come from the in-memory copy; before getInstance() has
// completed once, reads give their defaults and writes are dropped (they return nullopt).
// The writes of one event-loop turn reach the file together, in one write on a worker thread;
// what is still pending when the application quits is written then.
class Storage {
public:
    static QCoro::Task<Storage *> getInstance();
    static bool isLoaded();

    static QString getString(const QString &key);
    static qint64 getInt(const QString &key);
    static bool getBool(const QString &key, bool defValue = false);
    static bool contains(const QString &key);

    // Each write updates the in-memory copy at once; the task completes with the file write's
    // success flag once the file holds the change. Callers need not await it.
    static std::optional<QCoro::Task<bool>> putString(const QString &key, const QString &value);
    static std::optional<QCoro::Task<bool>> putInt(const QString &key, qint64 value);
    static std::optional<QCoro::Task<bool>> putBool(const QString &key, bool value);
    static std::optional<QCoro::Task<bool>> remove(const QString &key);

    // Writes what is pending, then drops the loaded copy so the next getInstance() reads the
    // file again (tests).
    static void resetForTests();
    // How many times the file has been written in this process (tests).
    static int fileWritesForTests();
};

// The preferences as one account sees them: plain keys for the main account,
// "<prefix>_<key>" for a child account.
class LoginUserStorage {
public:
    explicit LoginUserStorage(QString prefix = {}) : prefix(std::move(prefix)) {}

    QString prefix;

    QString key(const QString &key) const;

    QString getString(const QString &k) const { return Storage::getString(key(k)); }
    qint64 getInt(const QString &k) const { return Storage::getInt(key(k)); }
    bool getBool(const QString &k, bool defValue = false) const { return Storage::getBool(key(k), defValue); }
    bool contains(const QString &k) const { return Storage::contains(key(k)); }
    std::optional<QCoro::Task<bool>> putString(const QString &k, const QString &v) const { return Storage::putString(key(k), v); }
    std::optional<QCoro::Task<bool>> putInt(const QString &k, qint64 v) const { return Storage::putInt(key(k), v); }
    std::optional<QCoro::Task<bool>> putBool(const QString &k, bool v) const { return Storage::putBool(key(k), v); }
    std::optional<QCoro::Task<bool>> remove(const QString &k) const { return Storage::remove(key(k)); }
};

} // namespace fendal
