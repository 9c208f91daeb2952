#include "util/message_time_stamp.h"

#include "util/clock.h"

#include <QDateTime>

namespace fendal {

QString getMessageTimeStamp(qint64 timetoken)
{
    // Tokens are counted in 100 ns; round to the nearest microsecond in integers (a double
    // would not hold today's tokens exactly).
    const qint64 micros = timetoken >= 0 ? (timetoken + 5) / 10 : (timetoken - 5) / 10;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    const QDate today = Clock::now().date();
    if (time.date() == today)
        return time.toString(QStringLiteral("HH:mm"));
    const QDate d = time.date();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

} // namespace fendal
