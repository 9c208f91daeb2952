#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace fendal {

class MessageDatabase;

// Per signed-in account and channel, the time token up to which the channel's messages have been
// fetched: the offline catch-up continues from it. Kept in the account's message store, one row
// per channel; it outlives logouts, and each account keeps its own.
class MessageTimestampManager {
public:
    // The preference that held every account's tokens before, as {"<user id>": {"<channel>": token}}:
    // the message store takes an account's entry over at its first use.
    static inline const QString kPreferenceKey = QStringLiteral("message_timestamps");

    // Nothing when the channel has no token yet. Fails when the account's store cannot be used.
    static QCoro::Task<std::optional<qint64>> getTimestamp(QString channel, MessageDatabase &store, qint64 userId);
    // Sets the channel's token, also when it is older than the stored one; nothing for an empty channel.
    static QCoro::Task<> saveTimestamp(QString channel, MessageDatabase &store, qint64 userId, qint64 timeToken);
    // Several channels' tokens in one write, in order (a later one of a channel wins).
    static QCoro::Task<> saveTimestamps(MessageDatabase &store, qint64 userId, QList<QPair<QString, qint64>> tokens);
};

} // namespace fendal
