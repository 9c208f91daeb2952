#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace fendal {

// Per signed-in user and channel, the time token up to which the channel's messages have been
// fetched, in the preference "message_timestamps" as {"<user id>": {"<channel>": token}}. The offline
// catch-up continues from it; it outlives logouts, and each account keeps its own.
class MessageTimestampManager {
public:
    static inline const QString kPreferenceKey = QStringLiteral("message_timestamps");

    // Nothing when the user or the channel has no token yet. Throws JsonTypeError when the stored
    // text is not a JSON object of objects.
    static QCoro::Task<std::optional<qint64>> getTimestamp(QString channel, qint64 userId);
    // Sets the channel's token, also when it is older than the stored one; nothing for an empty channel.
    static QCoro::Task<> saveTimestamp(QString channel, qint64 userId, qint64 timeToken);
    // Several channels' tokens in one write, in order (a later one of a channel wins).
    static QCoro::Task<> saveTimestamps(qint64 userId, QList<QPair<QString, qint64>> tokens);
};

} // namespace fendal
