/*
 * Frames a console warning so that a message of several lines stays inside one box; with NDEBUG
 * defined the call does nothing.
 */
#include "analytics/log_util.h"

#include <QDebug>
#include <QLoggingCategory>

namespace fendal {

#ifndef NDEBUG
namespace {
Q_LOGGING_CATEGORY(lcAnalytics, "fendal.analytics")
}
#endif

void LogUtil::w(const QString &message)
{
#ifdef NDEBUG
    Q_UNUSED(message);
#else
    qCWarning(lcAnalytics).noquote() << QStringLiteral("┌─ fendal warning\n│ ") + QString(message).replace(QLatin1Char('\n'), QStringLiteral("\n│ "))
            + QStringLiteral("\n└─");
#endif
}

} // namespace fendal
