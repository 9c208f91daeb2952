/*
 * Holds the main messaging instance and one instance per child account, with message managers made
 * by the factory once that is set. requestChildAccountList() drives the children: under a lock it
 * reads the list, has createChildFendal() add missing instances and drop unlisted ones, then
 * publishes the list and the unread total. The main instance must be set before any of this. The
 * manager can be destroyed during an await, so the coroutines hold guarded pointers and check them
 * before going on.
 */
#include "manager/fendal_manager.h"

#include "config/fendal.h"
#include "config/fendal_config.h"
#include "exception/im_error.h"
#include "i18n/translations.h"
#include "manager/message_manager.h"
#include "message/message_service.h"
#include "pubnub/pubnub_service.h"
#include "user/user_service.h"
#include "util/detached.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>

namespace quorvi {

namespace {
// Linear search by user id over a vector of pairs; a missing key gives end(), so compare before
// dereferencing.
template<typename V>
auto findKey(V &entries, qint64 key)
{
    return std::find_if(entries.begin(), entries.end(), [&](const auto &entry) { return entry.first == key; });
}
} // namespace

FendalManager::FendalManager(const Translations *translations, QObject *parent)
    : QObject(parent), m_translations(translations)
{
}

FendalManager::~FendalManager()
{
    // Subscriptions end first, then the managers go, then the children from the newest back, and
    // the main instance last, so that a manager never outlives the instance it was made for.
    disposeMessageManagers();
    m_childMessageManagers.clear();
    m_mainMessageManager.reset();
    while (!m_children.empty())
        m_children.pop_back();
    m_main.reset();
}

void FendalManager::setMain(std::unique_ptr<fendal::Fendal> instance)
{
    if (m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is already set"));
    m_main = std::move(instance);
    // The source may arrive before or after the main instance: this covers the first case,
    // setLifecycleSource() the second.
    if (m_main && m_lifecycleSource)
        m_main->config().setLifecycleSource(m_lifecycleSource);
}

void FendalManager::setLifecycleSource(fendal::AppLifecycleSource *source)
{
    m_lifecycleSource = source;
    if (m_main)
        m_main->config().setLifecycleSource(source);
    for (const auto &[_, child] : m_children)
        child->config().setLifecycleSource(source);
}

void FendalManager::setMessageManagerFactory(MessageManagerFactory factory)
{
    // The managers are disposed but not destroyed: the getters still return them, and dispose()
    // runs on them again when this object ends.
    if (!factory)
        disposeMessageManagers();
    m_messageManagers = std::move(factory);
}

MessageManager &FendalManager::setupMainMessageManager()
{
    if (!m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    if (!m_messageManagers)
        throw fendal::Exception(QStringLiteral("FendalManager makes no message managers in this window"));
    // A second call returns the existing manager without running setup() again.
    if (!m_mainMessageManager) {
        m_mainMessageManager = m_messageManagers(*m_main);
        m_mainMessageManager->setup();
    }
    return *m_mainMessageManager;
}

fendal::Fendal &FendalManager::currentFendal() const
{
    if (!m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    // 0 skips the lookup, and an id without a stored instance falls back to main too. With
    // children 7 and 9, selecting 9 gives child 9 and selecting 12 gives main.
    if (const qint64 selected = currentChildUserId.value()) {
        if (fendal::Fendal *child = childInstance(selected))
            return *child;
    }
    return *m_main;
}

fendal::Fendal *FendalManager::childInstance(qint64 userId) const
{
    const auto found = std::find_if(m_children.cbegin(), m_children.cend(),
                                    [&](const auto &child) { return child.first == userId; });
    return found == m_children.cend() ? nullptr : found->second.get();
}

MessageManager *FendalManager::childMessageManager(qint64 userId) const
{
    const auto found = std::find_if(m_childMessageManagers.cbegin(), m_childMessageManagers.cend(),
                                    [&](const auto &entry) { return entry.first == userId; });
    return found == m_childMessageManagers.cend() ? nullptr : found->second.get();
}

void FendalManager::putChildInstance(qint64 userId, std::unique_ptr<fendal::Fendal> instance)
{
    if (!instance || instance.get() == m_main.get())
        return;
    // Set before the instance is stored, so children made after the source arrived follow it as
    // well.
    if (m_lifecycleSource)
        instance->config().setLifecycleSource(m_lifecycleSource);
    const auto found = findKey(m_children, userId);
    // A replacement keeps the child's place in the order and destroys the former instance at once,
    // without the logout that dropChild() performs. Pointers from childInstance() to the former
    // one end here.
    if (found != m_children.end())
        found->second = std::move(instance);
    else
        m_children.emplace_back(userId, std::move(instance));
}

std::unique_ptr<fendal::Fendal> FendalManager::takeChildInstance(qint64 userId)
{
    const auto found = findKey(m_children, userId);
    if (found == m_children.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the instance along with its entry.
    std::unique_ptr<fendal::Fendal> instance = std::move(found->second);
    m_children.erase(found);
    return instance;
}

void FendalManager::log(const QString &text) const
{
    // Until the main instance is set there is no log file to write to, and the text is dropped.
    if (m_main)
        fendal::runDetached(m_main->logFile().writeToLogFile(text), m_main.get(), QStringLiteral("FendalManager log"));
}

QCoro::Task<> FendalManager::requestChildAccountList()
{
    if (!m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    const QPointer<FendalManager> self(this);
    // The guard lives on the heap so that it can be abandoned: releasing the unique_ptr skips the
    // guard's destructor, which would otherwise reach into a lock that died with the manager.
    auto guard = std::make_unique<fendal::AsyncLock::Guard>(co_await m_childListLock.lock());
    // The lock is this manager's: once the manager is gone (its window closed while the list was
    // read), the guard must not release it, so it is let go unreleased.
    const auto forgetIfGone = qScopeGuard([&guard, &self] {
        if (!self)
            (void)guard.release();
    });
    if (!self || !m_main)
        co_return;
    try {
        const QList<fendal::ChildAccountModel> list = co_await m_main->user().fetchChildAccountList();
        // Checked after each await, before the next use of a member; log() is one too.
        if (!self)
            co_return;
        log(QStringLiteral("FendalManager requestChildAccountList count: ") + QString::number(list.size()));
        co_await createChildFendal(list);
        if (!self)
            co_return;
        // Published only after the instances are made, so an observer of the list can already look
        // them up.
        childAccountList.assign(list);
        log(QStringLiteral("FendalManager requestChildAccountList createChildFendal finish"));
        qint64 unread = 0;
        // A child without a count adds 0: counts of 3, none and 4 make 7.
        for (const fendal::ChildAccountModel &child : list)
            unread += child.unreadCount.value_or(0);
        Q_EMIT childUnreadCounted(unread);
    } catch (...) {
        // A failure before assign() leaves the former list in place and sends no unread total;
        // child instances already made stay stored.
        if (self)
            log(QStringLiteral("FendalManager requestChildAccountList error: ") +
                fendal::describeException(std::current_exception()));
    }
}

QCoro::Task<> FendalManager::createChildFendal(QList<fendal::ChildAccountModel> list)
{
    if (!m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    const QPointer<FendalManager> self(this);
    for (const fendal::ChildAccountModel &entry : list) {
        // Skips entries without an id, those already present, and id 0, which means the main
        // account in currentChildUserId.
        if (!entry.userId || *entry.userId == 0 || childInstance(*entry.userId))
            continue;
        const qint64 userId = *entry.userId;
        fendal::ErrorMap errors;
        errors.insert(90005, m_translations ? m_translations->tr(QStringLiteral("operation_failure"))
                                            : QStringLiteral("operation failed"));
        // The child shares the main instance's configurations and differs by its account entry. A
        // throw here ends the run: children made so far stay, and the dropping of unlisted ones is
        // not reached.
        std::unique_ptr<fendal::Fendal> instance = co_await fendal::Fendal::initialize(
            std::move(errors), m_main->pubNubConfig(), m_main->serverConfig(), entry);
        if (!self)
            co_return;
        // A second run made it meanwhile (only outside the list lock): keep the first.
        if (childInstance(userId))
            continue;
        // The move below empties `instance`, so the factory gets the object through this pointer.
        fendal::Fendal *made = instance.get();
        putChildInstance(userId, std::move(instance));
        if (m_messageManagers) {
            std::unique_ptr<MessageManager> manager = m_messageManagers(*made);
            manager->setup();
            m_childMessageManagers.emplace_back(userId, std::move(manager));
        }
    }
    if (m_children.size() <= std::size_t(list.size()))
        co_return;
    QSet<qint64> listed;
    for (const fendal::ChildAccountModel &entry : list)
        if (entry.userId && *entry.userId > 0)
            listed.insert(*entry.userId);
    // The ids are collected first because dropChild() erases from m_children, which would
    // invalidate the iterators of a loop over it. clearData() does the same.
    std::vector<qint64> gone;
    for (const auto &[userId, _] : m_children)
        if (!listed.contains(userId))
            gone.push_back(userId);
    for (const qint64 userId : gone)
        dropChild(userId);
}

void FendalManager::dropChild(qint64 userId)
{
    // Taken out of the list first, so lookups made during the logout no longer find this child and
    // currentFendal() already answers with main.
    std::unique_ptr<fendal::Fendal> instance = takeChildInstance(userId);
    if (instance) {
        try {
            instance->config().handleLogout();
        } catch (const fendal::Exception &) {
            // An instance without a runtime has no login to end.
        }
    }
    const auto manager = findKey(m_childMessageManagers, userId);
    if (manager != m_childMessageManagers.end()) {
        manager->second->dispose();
        m_childMessageManagers.erase(manager);
    }
    // Work of the instance may still be queued on the loop: it goes once that has run.
    if (instance)
        instance.release()->deleteLater();
    // A selected child that is dropped hands the selection back to the main account.
    if (currentChildUserId.value() == userId)
        currentChildUserId.set(0);
}

void FendalManager::clearData()
{
    std::vector<qint64> ids;
    for (const auto &[userId, _] : m_children)
        ids.push_back(userId);
    for (const qint64 userId : ids)
        dropChild(userId);
    // Reaches the managers whose instance had already left through takeChildInstance(), which
    // dropChild() was not called for above.
    for (auto &[_, manager] : m_childMessageManagers)
        manager->dispose();
    m_childMessageManagers.clear();
    childAccountList.clear();
    currentChildUserId.set(0);
}

QCoro::Task<> FendalManager::clearTranslateForLang(QString language)
{
    if (!m_main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    // A snapshot of guarded pointers: children may be dropped or added while a call is awaited, so
    // the loop must not walk m_children itself, and a child gone meanwhile is skipped.
    std::vector<QPointer<fendal::Fendal>> instances{QPointer<fendal::Fendal>(m_main.get())};
    for (const auto &[_, child] : m_children)
        instances.emplace_back(child.get());
    for (const QPointer<fendal::Fendal> &instance : instances) {
        if (instance)
            co_await instance->message().clearTranslateForLang(language);
    }
}

int FendalManager::reconnectRealtime()
{
    std::vector<fendal::Fendal *> instances;
    if (m_main)
        instances.push_back(m_main.get());
    for (const auto &[_, child] : m_children)
        instances.push_back(child.get());
    int started = 0;
    for (fendal::Fendal *instance : instances) {
        fendal::PubnubService *service = instance ? instance->pubnubService() : nullptr;
        // An instance that never connected (or logged out) has nothing to move.
        if (!service || !service->client() || !service->isCurrentLogin())
            continue;
        // Not awaited, so the count tells the attempts begun, not the connections restored. With
        // main and two children, one of them logged out, the result is 2.
        fendal::runDetached(service->reConnect(), service, QStringLiteral("PubnubService reConnect"));
        ++started;
    }
    log(QStringLiteral("FendalManager 切换线路，重连 %1 个实例").arg(started));
    return started;
}

void FendalManager::disposeMessageManagers()
{
    if (m_mainMessageManager)
        m_mainMessageManager->dispose();
    for (auto &[_, manager] : m_childMessageManagers)
        manager->dispose();
}

} // namespace quorvi
