#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>
#include <functional>

namespace fendal {

// Where failures of detached tasks are written. The log store installs itself here;
// until then they go to the Qt message handler.
using FailureSink = std::function<void(const QString &)>;
void setDetachedFailureSink(FailureSink sink);
void reportDetachedFailure(const QString &label, std::exception_ptr error);

namespace detail {
template<typename T>
QCoro::Task<> detachedRunner(QCoro::Task<T> task, QPointer<QObject> owner, bool hasOwner, QString label)
{
    try {
        co_await task;
    } catch (...) {
        // A task whose owner is gone ends quietly: nobody is left to care.
        if (!hasOwner || owner)
            reportDetachedFailure(label, std::current_exception());
    }
}
} // namespace detail

// Starts work "without waiting". The task already runs (QCoro tasks start eagerly);
// this keeps it alive to its end and writes an escaped failure to the log instead of losing it.
template<typename T>
void runDetached(QCoro::Task<T> &&task, QObject *owner = nullptr, const QString &label = {})
{
    detail::detachedRunner<T>(std::move(task), QPointer<QObject>(owner), owner != nullptr, label);
}

} // namespace fendal
