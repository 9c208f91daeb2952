/*
 * Makes message times from the clock or from decimal text, and turns one into a QDateTime by way
 * of toMillis, dropping finer digits.
 */
#include "model/timetoken.h"

#include "util/clock.h"

namespace fendal {

Timetoken Timetoken::local()
{
    return Timetoken(Clock::nowMicros() * 10);
}

std::optional<Timetoken> Timetoken::parse(QStringView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return Timetoken(value);
}

QDateTime Timetoken::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(toMillis());
}

} // namespace fendal
