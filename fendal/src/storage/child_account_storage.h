#pragma once

#include "model/child_account_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

class InstanceContext;
struct ChildAccountStoreHooks;

namespace sqlite {
class StoreWorker;
}

// The child accounts of the main account: "child_accounts.db" in the main account's folder
// (<documents>/<main user id>/), one record per child keyed by its user id in decimal text, the
// value the child's JSON map. The unread count of a record belongs to this store, not to the
// server's data. Process-wide; every change but the emptying is announced on the main instance's
// onChildAccountUpdate stream. The file holds child tokens: it is readable by its user alone.
class ChildAccountStorage {
public:
    // The main account: gives the store its folder and its event bus. Its facade registers itself.
    static InstanceContext *mainContext();
    static void setMainContext(InstanceContext *main);
    // This store's calls, for account data.
    static ChildAccountStoreHooks hooks();

    // The open store of the current main account, opened (or reopened for another main user) on demand.
    static QCoro::Task<sqlite::StoreWorker *> _getDatabase();

    // Every stored child with a non-empty token, in the text order of the keys.
    static QCoro::Task<QList<ChildAccountModel>> getAllUsers();
    static QCoro::Task<> saveUser(ChildAccountModel model);
    static QCoro::Task<> deleteUser(qint64 userId);
    static QCoro::Task<> updateUnreadCount(qint64 userId, std::optional<qint64> count);
    // Sets the stored child's "unread_count"; throws "用户 <id> 不存在" when there is no such child.
    static QCoro::Task<> updateUserField(qint64 userId, std::optional<qint64> value);
    static QCoro::Task<> clearAll();
    // Empties and closes the store; the next main account opens its own.
    static QCoro::Task<> handleLogout();
    // The fetch of one child's data (UserService.fetchChildAccountInfo, which saves it here).
    using ChildAccountFetcher = std::function<QCoro::Task<>(InstanceContext *main, qint64 userId)>;
    // After a main login: every stored child without a token is fetched again from the server
    // with `fetch` (each started without waiting).
    static QCoro::Task<> checkChildAccountState(ChildAccountFetcher fetch);

    // The path the store is open at (empty while closed).
    static QString _dbPath();

    // Closes and forgets everything (each test has its own documents folder).
    static void resetForTests();
};

} // namespace fendal
