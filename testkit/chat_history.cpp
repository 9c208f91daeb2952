/*
 * Builds a chat's messages in memory and hands them to both sides of a test. add() makes a message
 * and keeps the list sorted by token, and addDay() goes through it. storeInto() saves flagged
 * copies to an instance's message database, while serveFrom() passes the messages' JSON to the
 * fake server history, so client and server can hold the same chat.
 */
#include "testkit/chat_history.h"

#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "model/object_id.h"
#include "testkit/fake_message_history.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>

namespace testkit {

qint64 ChatHistory::tokenAt(QDate day, QTime time)
{
    // One millisecond is 10,000 units of 100 ns, so 09:00:00.001 lies 10,000 above 09:00.
    return QDateTime(day, time).toMSecsSinceEpoch() * 10'000;
}

fendal::MessageModelPtr ChatHistory::add(HistoryItem item)
{
    const QDate day = item.day.isValid() ? item.day : QDate::currentDate();
    qint64 token = tokenAt(day, item.time);
    QSet<qint64> taken;
    for (const fendal::MessageModelPtr &m : std::as_const(m_messages))
        taken.insert(m->showTime());
    // Three messages asked for at 09:00 get T, T+1 and T+2.
    while (taken.contains(token))
        ++token;

    fendal::MessageFields fields;
    fields.channel = m_channel;
    fields.text = item.text;
    fields.type = item.type;
    fields.subType = item.subType;
    fields.status = 1;
    fields.pubTimeLocal = token;
    if (item.withServerToken)
        fields.pubTimeServer = token;
    // Counts in the order of adding, not of time: a message added later for an earlier day has the
    // higher sequence.
    fields.sequence = ++m_sequence;
    fields.userUUID = item.sender;
    fields.userNickName = item.sender;
    fields.userID = 7;
    fields.sendStatus = item.sendStatus;
    fields.isBurn = item.isBurn;
    fields.extraInfo = item.extraInfo;
    auto message = fendal::MessageModel::create(fendal::newObjectId(), std::move(fields));
    // Kept oldest first.
    auto at = std::upper_bound(m_messages.begin(), m_messages.end(), token,
                               [](qint64 t, const fendal::MessageModelPtr &m) { return t < m->showTime(); });
    m_messages.insert(at, message);
    return message;
}

QList<fendal::MessageModelPtr> ChatHistory::addDay(QDate day, int count, QTime from, const QString &sender)
{
    QList<fendal::MessageModelPtr> added;
    // addSecs() wraps at midnight, so `from` plus `count` seconds has to stay within the day for
    // the list to run forward.
    for (int i = 0; i < count; ++i)
        added << add({.sender = sender, .day = day, .time = from.addSecs(i), .text = QStringLiteral("m%1").arg(i)});
    return added;
}

QList<fendal::MessageModelPtr> ChatHistory::newestFirst() const
{
    QList<fendal::MessageModelPtr> list = m_messages;
    std::reverse(list.begin(), list.end());
    return list;
}

QCoro::Task<> ChatHistory::storeInto(fendal::Fendal &instance) const
{
    co_await storeInto(instance, 0, m_messages.size());
}

QCoro::Task<> ChatHistory::storeInto(fendal::Fendal &instance, qsizetype from, qsizetype to) const
{
    QList<fendal::MessageModelPtr> copies;
    // Clamped to the list, so a range that reaches past either end stores what exists.
    for (qsizetype i = qMax<qsizetype>(0, from); i < qMin(to, m_messages.size()); ++i) {
        // Copied so that the flag set below stays off the history's own messages, which callers of
        // add() also hold.
        auto copy = std::make_shared<fendal::MessageModel>(*m_messages.at(i));
        // Stored as the catch-up stores them: no sequence test, no events.
        copy->isOfflineMessage = true;
        copies << copy;
    }
    if (copies.isEmpty())
        co_return;
    auto saving = instance.stores().messageDatabase().saveList(copies, false, false);
    co_await saving;
}

void ChatHistory::serveFrom(FakeMessageHistory &history) const
{
    for (const fendal::MessageModelPtr &m : m_messages) {
        if (m->pubTimeServer)
            history.add(m->toJson());
    }
}

} // namespace testkit
