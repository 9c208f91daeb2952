#pragma once

#include <QObject>
#include <memory>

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
    CancelHandlePtr cancelToken = std::make_shared<CancelHandle>();
    void cancel() const { cancelToken->cancel(); }
    bool isCancelled() const { return cancelToken->isCancelled(); }
};

} // namespace fendal
