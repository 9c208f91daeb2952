/*
 * Passes per-channel time tokens to and from the given message store, wrapping a single token in a
 * one-entry list so that both kinds of save end in the same store call.
 */
#include "storage/message_timestamp_manager.h"

#include "database/message_database.h"

namespace fendal {

QCoro::Task<std::optional<qint64>> MessageTimestampManager::getTimestamp(QString channel, MessageDatabase &store, qint64 userId)
{
    co_return co_await store.channelTimestamp(userId, std::move(channel));
}

QCoro::Task<> MessageTimestampManager::saveTimestamp(QString channel, MessageDatabase &store, qint64 userId, qint64 timeToken)
{
    // Returns before the store is used at all; saveTimestamps has no such check and hands its list
    // on as given.
    if (channel.isEmpty())
        co_return;
    QList<QPair<QString, qint64>> tokens;
    tokens.append(qMakePair(std::move(channel), timeToken));
    co_await store.saveChannelTimestamps(userId, std::move(tokens));
}

QCoro::Task<> MessageTimestampManager::saveTimestamps(MessageDatabase &store, qint64 userId, QList<QPair<QString, qint64>> tokens)
{
    co_await store.saveChannelTimestamps(userId, std::move(tokens));
}

} // namespace fendal
