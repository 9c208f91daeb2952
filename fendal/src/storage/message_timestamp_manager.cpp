#include "storage/message_timestamp_manager.h"

#include "storage/per_user_preference.h"

namespace fendal {

QCoro::Task<std::optional<qint64>> MessageTimestampManager::getTimestamp(QString channel, qint64 userId)
{
    co_return co_await per_user_preference::getInt(kPreferenceKey, userId, channel);
}

QCoro::Task<> MessageTimestampManager::saveTimestamp(QString channel, qint64 userId, qint64 timeToken)
{
    if (channel.isEmpty())
        co_return;
    co_await per_user_preference::putInt(kPreferenceKey, userId, channel, timeToken);
}

QCoro::Task<> MessageTimestampManager::saveTimestamps(qint64 userId, QList<QPair<QString, qint64>> tokens)
{
    tokens.removeIf([](const QPair<QString, qint64> &t) { return t.first.isEmpty(); });
    if (tokens.isEmpty())
        co_return;
    co_await per_user_preference::putInts(kPreferenceKey, userId, std::move(tokens));
}

} // namespace fendal
