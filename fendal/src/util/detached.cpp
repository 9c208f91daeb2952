/*
 * Turns an escaped failure into one line of text for the installed sink, or for the Qt log when
 * there is none.
 */
#include "util/detached.h"
#include "exception/im_error.h"

#include <QDebug>
#include <QLoggingCategory>
#include <mutex>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcUtil, "fendal.util")

std::mutex g_sinkMutex;
FailureSink g_sink;
}

void setDetachedFailureSink(FailureSink sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

void reportDetachedFailure(const QString &label, std::exception_ptr error)
{
    const QString text = (label.isEmpty() ? QStringLiteral("detached task") : label)
        + QStringLiteral(" failed: ") + describeException(error);
    FailureSink sink;
    {
        // Copied under the lock but called outside it, so a sink may itself report or replace the
        // sink without deadlock.
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
        sink(text);
    else
        qCWarning(lcUtil).noquote() << text;
}

} // namespace fendal
