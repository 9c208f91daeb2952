#pragma once

#include "database/sqlite/store_worker.h"
#include "util/async_lock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class Fendal;

// Which of the two product key texts (settings) a store is encrypted with.
enum class StoreKeyText { message, user };

// The 64-byte store key: the text's UTF-8 bytes, filled up to 64 bytes with the filler byte,
// or cut to the first 64.
QByteArray storeKey(const QString &keyText, int fillerByte);
// The raw SQLCipher key of a 64-byte store key: its SHA-256 digest (32 bytes). The key text is
// a fixed product value, not a password, so no key-derivation run is paid at every opening.
QByteArray storeRawKey(const QByteArray &key64);
// The raw key of the setting behind `which`.
QByteArray storeRawKey(StoreKeyText which);

// "<documents>/<userId>/database/<fileName>"
QString storeFilePath(qint64 userId, const QString &fileName);

// The typed schema of one record class: a table with its columns, primary key and indexes.
struct StoreColumn {
    QString name;
    bool isText = true;     // else a 64-bit integer
    bool required = false;  // NOT NULL
};
struct StoreIndex {
    QString name;
    QString definition; // "(channel, pubTimeServer)", optionally followed by " WHERE ..."
};
struct StoreTable {
    QString name;
    QString primaryKey;
    QList<StoreColumn> columns;
    QList<StoreIndex> indexes;
};

struct StoreDescription {
    QString fileName;
    StoreKeyText keyText = StoreKeyText::message;
    int schemaVersion = 1;
    QList<StoreTable> tables; // in schema order
    // Runs on the store's thread after every opening (SQL functions the queries use).
    std::function<void(sqlite::Connection &)> onOpen;
};

// Brings a file written at a lower schema version to `description`'s schema the way the object
// database does it: missing tables and columns are added (existing rows read null there), indexes
// made; no row is rewritten or removed and columns no longer described are left unread.
void updateSchema(sqlite::Connection &db, const StoreDescription &description);

// One opened store file of one account: its own worker thread and connection.
class StoreHandle {
public:
    StoreHandle(std::shared_ptr<sqlite::StoreWorker> worker, qint64 userId, QString path);
    ~StoreHandle();
    StoreHandle(const StoreHandle &) = delete;
    StoreHandle &operator=(const StoreHandle &) = delete;

    qint64 userId() const { return m_userId; }
    const QString &path() const { return m_path; }
    bool isClosed() const { return m_closed; }

    // Marks the handle closed at once; the connection closes after the work queued before it.
    void close();

    // Runs `fn(Connection &)` on the store's thread in one transaction (see StoreWorker::run).
    // Fails when the handle is closed.
    template<typename F>
    auto run(F fn) -> QCoro::Task<sqlite::detail::WorkResult<F>>
    {
        throwIfClosed();
        return m_worker->run(std::move(fn));
    }

private:
    void throwIfClosed() const;

    std::shared_ptr<sqlite::StoreWorker> m_worker;
    qint64 m_userId = 0;
    QString m_path;
    bool m_closed = false;
};

class EncryptedStore;

// What an operation works on: the open handle, and its store kept alive for as long as the
// operation holds it (the instance may drop its stores while operations are still running).
struct OpenStore {
    std::shared_ptr<StoreHandle> handle;
    std::shared_ptr<EncryptedStore> owner;

    StoreHandle *operator->() const { return handle.get(); }
    StoreHandle &operator*() const { return *handle; }
};

// The opening machinery the five stores share: file and folder by account, key, schema version,
// opening at first use, re-opening after a close or for another account, closing at logout.
// Stores are made with std::make_shared, so that running operations keep them alive.
class EncryptedStore : public std::enable_shared_from_this<EncryptedStore> {
public:
    EncryptedStore(Fendal *fendal, StoreDescription description);
    virtual ~EncryptedStore();
    EncryptedStore(const EncryptedStore &) = delete;
    EncryptedStore &operator=(const EncryptedStore &) = delete;

    // The instance; null once it is gone.
    Fendal *fendal() const;
    // The instance; throws Exception("the library instance is gone") once it is gone.
    Fendal &instance() const;
    const StoreDescription &description() const { return m_description; }
    int schemaVersion() const { return m_description.schemaVersion; }

    // Opens the file of the signed-in account and keeps the new handle (a handle held before is
    // replaced, not closed). Fails without a user service ("UserService is not initialized"),
    // without a signed-in account, or when the database refuses the file (another key, damage).
    QCoro::Task<> init();
    // Runs init when the store was never opened, its handle is closed, or it was opened for
    // another account than the signed-in one; concurrent callers share one opening.
    // Failures reach the caller (a store may drop them in its own checkDatabase).
    QCoro::Task<> checkDatabase();
    // True once a handle has been assigned, also after it was closed.
    bool isReamInitialized() const { return m_handle != nullptr; }
    // Never fails; without a handle does nothing. The handle stays, closed.
    void close();

    std::shared_ptr<StoreHandle> handle() const { return m_handle; }

    // The signed-in account's user id (user service required).
    qint64 currentUserId() const;

protected:
    // The handle an operation works on: opened for the signed-in account (checkDatabase first,
    // its failure passed on) and, when `account` is given, belonging to that account. Fails with
    // "database is not open" when no usable handle exists. An operation's first await.
    QCoro::Task<OpenStore> acquire(std::optional<qint64> account = std::nullopt);
    // The current handle without opening; fails like acquire.
    std::shared_ptr<StoreHandle> currentHandle(std::optional<qint64> account = std::nullopt) const;

    // Overridden by stores whose checkDatabase drops failures.
    virtual QCoro::Task<> openForOperation();

private:
    QPointer<Fendal> m_fendal;
    StoreDescription m_description;
    std::shared_ptr<StoreHandle> m_handle;
    AsyncLock m_openLock;
};

} // namespace fendal
