#pragma once

#include "engine/observable.h"
#include "model/child_account_model.h"
#include "util/async_lock.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fendal {
class AppLifecycleSource;
class Fendal;
}

namespace quorvi {

class MessageManager;
class Translations;

// Owner of the messaging library's instances: the main account's and one per child account,
// each with its message manager. Owned by the main window's owner; children go before the main
// instance when it ends.
class FendalManager : public QObject {
    Q_OBJECT
public:
    // Makes the message manager of an instance.
    using MessageManagerFactory = std::function<std::unique_ptr<MessageManager>(fendal::Fendal &instance)>;

    // `translations`: the main window's, for the error texts given to child instances.
    explicit FendalManager(const Translations *translations = nullptr, QObject *parent = nullptr);
    ~FendalManager() override;

    // The main window sets it once the parts the managers report to exist; without one no message
    // manager is made (the registry alone). An empty factory disposes the managers made so far.
    void setMessageManagerFactory(MessageManagerFactory factory);

    // The main account's instance: null until the start-up sets it, then never replaced.
    fendal::Fendal *main() const { return m_main.get(); }
    // Throws fendal::Exception when a main instance is already set.
    void setMain(std::unique_ptr<fendal::Fendal> instance);
    // The application's lifecycle, followed by every instance, those made later too; it
    // outlives them.
    void setLifecycleSource(fendal::AppLifecycleSource *source);
    // Makes the main instance's message manager and sets it up (once; the start-up calls it).
    // Throws fendal::Exception without a main instance or a factory.
    MessageManager &setupMainMessageManager();
    MessageManager *mainMessageManager() const { return m_mainMessageManager.get(); }

    // The instance of the selected account: the child stored under currentChildUserId, else
    // main. Throws fendal::Exception while main is not set.
    fendal::Fendal &currentFendal() const;

    // Child instances by user id, in insertion order.
    const std::vector<std::pair<qint64, std::unique_ptr<fendal::Fendal>>> &childInstances() const { return m_children; }
    fendal::Fendal *childInstance(qint64 userId) const;
    MessageManager *childMessageManager(qint64 userId) const;
    // Stores (or replaces) the instance of a child account; the main instance is never a child.
    void putChildInstance(qint64 userId, std::unique_ptr<fendal::Fendal> instance);
    // Hands a child's instance back to the caller (to log it out); null when there is none.
    std::unique_ptr<fendal::Fendal> takeChildInstance(qint64 userId);

    // Reads the child accounts of the main instance, makes an instance (with its message
    // manager) for each new one and drops those no longer listed; then tells the child unread
    // total (for the badge). One run at a time; never fails (failures are logged).
    QCoro::Task<> requestChildAccountList();
    // Sets up instances for the listed accounts not yet present, then logs out and drops those
    // not listed. Fails with the first failure of an instance's set-up.
    QCoro::Task<> createChildFendal(QList<fendal::ChildAccountModel> list);
    // Logs out and drops every child instance; the main instance stays.
    void clearData();
    // Rebuilds the realtime connection of every signed-in instance, main first (on the line now
    // stored); returns how many were started. Failures are logged.
    int reconnectRealtime();
    // Every instance, main first, forgets the translations into `language`.
    QCoro::Task<> clearTranslateForLang(QString language);

    // Ends every message manager's subscriptions (the engine's end).
    void disposeMessageManagers();

    // The child accounts as last read from the child-account store.
    RxList<fendal::ChildAccountModel> childAccountList;
    // 0: the main account is selected; otherwise the selected child's user id.
    Rx<qint64> currentChildUserId{0};

Q_SIGNALS:
    // The child accounts' unread total after each reading of the list, changed or not.
    void childUnreadCounted(qint64 total);

private:
    void dropChild(qint64 userId);
    void log(const QString &text) const;

    const Translations *m_translations;
    MessageManagerFactory m_messageManagers;
    fendal::AppLifecycleSource *m_lifecycleSource = nullptr;
    std::unique_ptr<fendal::Fendal> m_main;
    std::unique_ptr<MessageManager> m_mainMessageManager;
    std::vector<std::pair<qint64, std::unique_ptr<fendal::Fendal>>> m_children;
    std::vector<std::pair<qint64, std::unique_ptr<MessageManager>>> m_childMessageManagers;
    fendal::AsyncLock m_childListLock;
};

} // namespace quorvi
