#pragma once

#include "model/message_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QHash>

namespace fendal {
class ClockTimer;
class Fendal;
}

namespace quorvi {

class FendalManager;

// The countdowns of opened self-destructing messages, all on one 1-second timer that runs only
// while one is registered. The start moment is stored in the message's extra information
// ("burnExpireTime", whole seconds), so a countdown survives reopening the chat and restarts.
// Expired messages are deleted on the server and locally through the instance of the chat that
// showed them (a child account's chat deletes through the child's instance), else the main one.
class BurningMessageTimerManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;

    // Deletes through the message's instance, else `instances`' main one (nothing is deleted while
    // there is neither).
    explicit BurningMessageTimerManager(FendalManager &instances, QObject *parent = nullptr);
    ~BurningMessageTimerManager() override;

    // Seconds a countdown runs: 6 for video and audio, 7 for files, 60 for every other kind.
    static qint64 lifetimeSeconds(const fendal::MessageModel &message);

    // Stores "now" as the countdown's start in the message's extra information (in memory).
    static void updateBurningMessageExtraInfo(fendal::MessageModel &message);
    // Registers a started countdown; an expired one is deleted at once instead. `instance`: the
    // account whose chat shows the message (none: the main account).
    void addMessage(fendal::MessageModelPtr message, fendal::Fendal *instance = nullptr);
    // Counts on from the seconds the message holds.
    void resumeCountdown(fendal::MessageModelPtr message, fendal::Fendal *instance = nullptr);
    // Pauses: the message leaves the countdowns, its seconds stay.
    void stopCountdown(const fendal::MessageModel &message);
    void notifyMessageDeletion(const fendal::MessageModel &message, fendal::Fendal *instance = nullptr);

    bool isCounting(const fendal::MessageModel &message) const;
    qsizetype countingSize() const { return m_order.size(); }
    bool isTimerRunning() const;

private:
    void startTimer();
    void tick();
    void put(const QString &key, fendal::MessageModelPtr message, fendal::Fendal *instance);
    void take(const QString &key);

    FendalManager &m_instances;
    // Insertion-ordered: keys in order, messages by key.
    QStringList m_order;
    QHash<QString, fendal::MessageModelPtr> m_counting;
    // The instance each countdown deletes through; a key without one uses the main instance, and
    // one whose instance has gone (its account left) deletes nothing.
    QHash<QString, QPointer<fendal::Fendal>> m_deleteThrough;
    fendal::ClockTimer *m_tickTimer = nullptr;
};

} // namespace quorvi
