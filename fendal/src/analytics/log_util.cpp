#include "analytics/log_util.h"

#include <QDebug>

namespace fendal {

void LogUtil::w(const QString &message)
{
#ifdef NDEBUG
    Q_UNUSED(message);
#else
    qWarning().noquote() << QStringLiteral("┌─ fendal warning\n│ ") + QString(message).replace(QLatin1Char('\n'), QStringLiteral("\n│ "))
            + QStringLiteral("\n└─");
#endif
}

} // namespace fendal
