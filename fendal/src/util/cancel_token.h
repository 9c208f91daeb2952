#pragma once

#include <QObject>
#include <memory>
#include <type_traits>

namespace fendal {

// The HTTP client's cancel handle: every request that carries it aborts when it is cancelled.
class CancelHandle : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        Q_EMIT cancelled();
    }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

using CancelHandlePtr = std::shared_ptr<CancelHandle>;

// What callers get from Fendal::newCancelToken and hand to service calls.
struct ImCancelToken {
    // A constructor of its own keeps this from being an aggregate: GCC 12 destroys an aggregate
    // temporary made inside a co_await expression twice, and a service call's default token is
    // made exactly there; the handle was then freed while the request still held it.
    ImCancelToken() : cancelToken(std::make_shared<CancelHandle>()) {}

    CancelHandlePtr cancelToken;
    void cancel() const { cancelToken->cancel(); }
    bool isCancelled() const { return cancelToken->isCancelled(); }
};

static_assert(!std::is_aggregate_v<ImCancelToken>);

} // namespace fendal
