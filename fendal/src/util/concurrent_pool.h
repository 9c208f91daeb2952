#pragma once

#include "util/cancel_token.h"
#include "util/json_text.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace fendal {

// A request's parameters in the order they were given; the order is part of the request's key.
using PoolParams = OrderedJsonObject;

// The parameters as a JSON object (the body a request sends).
QJsonObject poolParamsObject(const PoolParams &params);
// "{key: value, ...}" in order: the text form a request's key is made of.
QString poolParamsText(const PoolParams &params);

// One queued request of the pool.
struct PoolData {
    // Names the request function and whose it is (two instances' requests never share a key).
    QString functionText;
    PoolParams params;
    CancelHandlePtr cancelToken;
    // The request followed by its success callback.
    std::function<QCoro::Task<>(const PoolData &data)> run;
    // Any failure of the request or of its success callback; also a request dropped as a
    // duplicate or cleared away, so that every request is answered exactly once.
    std::function<void(std::exception_ptr error)> onError;
    int priority = 0;

    // MD5 of the function's text followed by the parameters' text; equal exactly for the same
    // function with equal parameters.
    QString getKey() const;
};

using PoolDataPtr = std::shared_ptr<PoolData>;

// The waiting requests: lists by priority in insertion order, and an index by key.
class RequestReservoir {
public:
    // Appends the request at the end of its priority's list. A waiting request with the same key
    // leaves the reservoir and is returned (it has been replaced).
    PoolDataPtr add(PoolDataPtr data);
    // The newest request of the highest priority, taken off; null when none waits.
    PoolDataPtr getPoolData();
    int length() const;
    // The highest priority of a waiting request; nothing when none waits.
    std::optional<int> highestPriority() const;
    // Empties both maps, handing back what waited.
    QList<PoolDataPtr> takeAll();

private:
    std::map<int, QList<PoolDataPtr>> m_byPriority;
    QHash<QString, PoolDataPtr> m_byKey;
};

// The process-wide pool of catch-up requests, shared by every library instance: at most four
// started at once, de-duplicated by key, the most recently queued one first (a request of a
// higher priority before it). A put into an idle pool starts one request; each finished request
// fills every free place from what waits.
class ConcurrentPool {
public:
    static constexpr int maxRunning = 4;

    static ConcurrentPool &instance();

    // Queues a request. When the pending (newest, not yet started) request has the same key, the
    // new one is dropped: its error callback gets IMError(5) on the next loop turn. A request of
    // a lower priority (a retry) waits until none of a higher one does.
    template<typename Reply>
    void putDataServicePool(QString functionText,
                            std::function<QCoro::Task<Reply>(QJsonObject params, CancelHandlePtr cancelToken)> request,
                            PoolParams params, CancelHandlePtr cancelToken,
                            std::function<QCoro::Task<>(Reply reply, PoolParams params)> onSuccess,
                            std::function<void(std::exception_ptr error)> onError, int priority = 0)
    {
        auto data = std::make_shared<PoolData>();
        data->priority = priority;
        data->functionText = std::move(functionText);
        data->params = std::move(params);
        data->cancelToken = std::move(cancelToken);
        data->run = [request = std::move(request), onSuccess = std::move(onSuccess)](const PoolData &d) {
            return runRequest<Reply>(request, onSuccess, d.params, d.cancelToken);
        };
        data->onError = std::move(onError);
        put(std::move(data));
    }

    void put(PoolDataPtr data);
    // Starts what waits, as far as there are free places; clears isRunning when none can start.
    void loop();
    // Empties the reservoir (logout): the requests that waited there get IMError(5). The pending
    // request stays; requests already running finish without counting against the new start.
    void clear();

    int runningCount() const { return m_runningCount; }
    bool isRunning() const { return m_isRunning; }
    PoolDataPtr pendingData() const { return m_pendingData; }
    RequestReservoir &requestReservoir() { return m_requestReservoir; }

    // Back to new, without answering anything (tests).
    void resetForTests();

private:
    ConcurrentPool() = default;

    template<typename Reply>
    static QCoro::Task<> runRequest(std::function<QCoro::Task<Reply>(QJsonObject, CancelHandlePtr)> request,
                                    std::function<QCoro::Task<>(Reply, PoolParams)> onSuccess, PoolParams params,
                                    CancelHandlePtr cancelToken)
    {
        Reply reply = co_await request(poolParamsObject(params), cancelToken);
        co_await onSuccess(std::move(reply), std::move(params));
    }

    QCoro::Task<> accessDataService(PoolDataPtr data);
    PoolDataPtr takeNext();
    static void answerDropped(PoolDataPtr data, const QString &why);

    int m_runningCount = 0;
    RequestReservoir m_requestReservoir;
    bool m_isRunning = false;
    PoolDataPtr m_pendingData;
    // Counts clears, so that requests started before one do not count against later starts.
    quint64 m_generation = 0;
};

} // namespace fendal
