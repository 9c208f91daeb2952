#include "util/async_lock.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace fendal {

void AsyncLock::release()
{
    if (m_waiters.empty()) {
        --m_holders;
        return;
    }
    // Ownership passes straight to the next waiter; it resumes from the loop, not inside
    // the releasing coroutine's stack.
    auto next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
}

} // namespace fendal
