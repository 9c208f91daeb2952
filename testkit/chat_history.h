#pragma once

#include "model/message_model.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace fendal {
class Fendal;
}

namespace testkit {

class FakeMessageHistory;

// One message of a made-up chat history.
struct HistoryItem {
    qint64 type = 1;                         // MessageType
    QString sender = QStringLiteral("peer-uuid");
    QDate day;                               // local day (none: today)
    QTime time = QTime(9, 0);                // local time of day
    std::optional<qint64> sendStatus;        // none for received messages
    QString text = QStringLiteral("hello");
    std::optional<qint64> subType;
    std::optional<qint64> isBurn;
    std::optional<QString> extraInfo;
    bool withServerToken = true;             // false: only a local token (not yet on the server)
};

// A chat's history for tests and benchmarks: messages of given kinds, senders, days and send
// statuses with distinct time tokens, stored into a signed-in instance (as the catch-up stores
// them: no update events) and served as the server's history.
class ChatHistory {
public:
    explicit ChatHistory(QString channel) : m_channel(std::move(channel)) {}

    const QString &channel() const { return m_channel; }
    // The token of a local day and time (units of 100 ns since the epoch).
    static qint64 tokenAt(QDate day, QTime time);

    // Adds one message; a token already taken moves on by one unit, so tokens stay distinct.
    fendal::MessageModelPtr add(HistoryItem item);
    // Adds `count` text messages on `day`, one second apart from `from` on.
    QList<fendal::MessageModelPtr> addDay(QDate day, int count, QTime from = QTime(8, 0),
                                          const QString &sender = QStringLiteral("peer-uuid"));

    // Oldest first.
    const QList<fendal::MessageModelPtr> &messages() const { return m_messages; }
    // Newest first, as the store answers.
    QList<fendal::MessageModelPtr> newestFirst() const;

    // Stores copies of every message into the instance's message store.
    QCoro::Task<> storeInto(fendal::Fendal &instance) const;
    // Stores copies of the messages [from, to) (oldest-first indexes).
    QCoro::Task<> storeInto(fendal::Fendal &instance, qsizetype from, qsizetype to) const;
    // Adds every message with a server token to the server's history.
    void serveFrom(FakeMessageHistory &history) const;

private:
    QString m_channel;
    QList<fendal::MessageModelPtr> m_messages;
    qint64 m_sequence = 0;
};

} // namespace testkit
