/*
 * Runs requests a few at a time, by priority and newest first. A new request takes the pending
 * slot, and the next put moves it on to the reservoir. loop starts what takeNext picks;
 * accessDataService runs it, frees its place and calls loop again, so the pool keeps itself going.
 * The state has no lock, so calls must come from one thread.
 */
#include "util/concurrent_pool.h"

#include "exception/im_error.h"
#include "util/detached.h"
#include "util/md5_util.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace fendal {

QJsonObject poolParamsObject(const PoolParams &params)
{
    QJsonObject object;
    // A repeated name keeps its last value, and QJsonObject loses the given order; getKey uses the
    // text form, where order counts.
    for (const auto &[key, value] : params)
        object.insert(key, value);
    return object;
}

QString poolParamsText(const PoolParams &params)
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < params.size(); ++i) {
        if (i > 0)
            text += QStringLiteral(", ");
        text += params[i].first + QStringLiteral(": ") + jsonTextForm(params[i].second);
    }
    return text + QLatin1Char('}');
}

QString PoolData::getKey() const
{
    return MD5Util::generateMd5(functionText + poolParamsText(params));
}

// ---- RequestReservoir ----

PoolDataPtr RequestReservoir::add(PoolDataPtr data)
{
    const QString key = data->getKey();
    PoolDataPtr replaced = m_byKey.value(key);
    // The replaced request may have another priority, so every list is searched. Left in place, it
    // would still be run although m_byKey no longer knows it.
    if (replaced) {
        for (auto &[priority, list] : m_byPriority)
            list.removeOne(replaced);
    }
    m_byPriority[data->priority].append(data);
    m_byKey.insert(key, std::move(data));
    return replaced;
}

PoolDataPtr RequestReservoir::getPoolData()
{
    for (auto it = m_byPriority.rbegin(); it != m_byPriority.rend(); ++it) {
        if (it->second.isEmpty())
            continue;
        PoolDataPtr data = it->second.takeLast();
        // The key is computed anew, so functionText and params must not change while a request
        // waits.
        m_byKey.remove(data->getKey());
        return data;
    }
    return nullptr;
}

int RequestReservoir::length() const
{
    int n = 0;
    for (const auto &[priority, list] : m_byPriority)
        n += int(list.size());
    return n;
}

std::optional<int> RequestReservoir::highestPriority() const
{
    for (auto it = m_byPriority.rbegin(); it != m_byPriority.rend(); ++it) {
        if (!it->second.isEmpty())
            return it->first;
    }
    return std::nullopt;
}

QList<PoolDataPtr> RequestReservoir::takeAll()
{
    QList<PoolDataPtr> all;
    for (auto &[priority, list] : m_byPriority)
        all += list;
    m_byPriority.clear();
    m_byKey.clear();
    return all;
}

// ---- ConcurrentPool ----

ConcurrentPool &ConcurrentPool::instance()
{
    static ConcurrentPool pool;
    return pool;
}

void ConcurrentPool::answerDropped(PoolDataPtr data, const QString &why)
{
    if (!data || !data->onError)
        return;
    // Answered from the loop, never from inside the caller's put or clear.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [data, why] {
            try {
                data->onError(std::make_exception_ptr(IMError(5, why)));
            } catch (...) {
                reportDetachedFailure(QStringLiteral("ConcurrentPool"), std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

void ConcurrentPool::put(PoolDataPtr data)
{
    if (m_pendingData && m_pendingData->getKey() == data->getKey()) {
        answerDropped(std::move(data), QStringLiteral("ConcurrentPool: the same request is already queued"));
        return;
    }
    if (m_pendingData)
        answerDropped(m_requestReservoir.add(std::exchange(m_pendingData, nullptr)),
                      QStringLiteral("ConcurrentPool: replaced by the same request queued later"));
    m_pendingData = std::move(data);
    // On an idle pool A starts at once; B and C, put while A runs, wait, and the end of A starts
    // C, then B.
    if (!m_isRunning) {
        m_isRunning = true;
        loop();
    }
}

PoolDataPtr ConcurrentPool::takeNext()
{
    // The newest request first, unless one of a higher priority waits.
    const std::optional<int> waiting = m_requestReservoir.highestPriority();
    // A tie goes to the pending request, the newer one. Pending at 0 against waiting at 1 stays in
    // its slot.
    if (m_pendingData && (!waiting || *waiting <= m_pendingData->priority))
        return std::exchange(m_pendingData, nullptr);
    return m_requestReservoir.getPoolData();
}

void ConcurrentPool::loop()
{
    if (!m_isRunning)
        return;
    // Every free place is filled: a request that takes long (a server that does not answer)
    // holds one place, not the whole pool.
    bool started = false;
    while (m_runningCount < maxRunning) {
        PoolDataPtr next = takeNext();
        if (!next)
            break;
        // Counted before the start, because the task runs eagerly and may finish, and call loop
        // again, inside runDetached.
        ++m_runningCount;
        started = true;
        runDetached(accessDataService(std::move(next)), nullptr, QStringLiteral("ConcurrentPool accessDataService"));
    }
    if (!started)
        m_isRunning = false;
}

QCoro::Task<> ConcurrentPool::accessDataService(PoolDataPtr data)
{
    const quint64 generation = m_generation;
    std::exception_ptr error;
    try {
        co_await data->run(*data);
    } catch (...) {
        error = std::current_exception();
    }
    // Held until the place is freed and loop has run; thrown earlier, it would leave the place
    // taken. Rethrown at the end, it is reported by runDetached.
    std::exception_ptr callbackFailure;
    if (error && data->onError) {
        try {
            data->onError(error);
        } catch (...) {
            callbackFailure = std::current_exception();
        }
    }
    // clear has already zeroed the count for older requests. If one of them still subtracted while
    // 4 new ones run, the count would be 3 and a fifth could start.
    if (generation == m_generation)
        --m_runningCount;
    // loop returns at once while this flag is false, as it is after clear.
    m_isRunning = true;
    loop();
    if (callbackFailure)
        std::rethrow_exception(callbackFailure);
}

void ConcurrentPool::clear()
{
    m_isRunning = false;
    m_runningCount = 0;
    ++m_generation;
    const QList<PoolDataPtr> waiting = m_requestReservoir.takeAll();
    for (const PoolDataPtr &data : waiting)
        answerDropped(data, QStringLiteral("ConcurrentPool: cleared at logout"));
}

void ConcurrentPool::resetForTests()
{
    m_isRunning = false;
    m_runningCount = 0;
    ++m_generation;
    m_requestReservoir.takeAll();
    m_pendingData.reset();
}

} // namespace fendal
