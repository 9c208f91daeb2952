/*
 * Counts opened messages down each second and requests their deletion when they run out.
 * addMessage() works out the seconds left from the stored start, while resumeCountdown() takes the
 * seconds the message holds; both register through put() and start the shared timer. tick() lowers
 * the seconds on the message itself and drops finished entries with take(). The key list and the
 * two maps share their keys and are changed only in put() and take(), which keep them in step.
 */
#include "manager/burning_message_timer_manager.h"

#include "config/fendal.h"
#include "manager/fendal_manager.h"
#include "message/message_service.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/detached.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

namespace {
// A reloaded copy has the same server time and so finds the running entry; a message without one
// cannot be registered.
std::optional<QString> keyOf(const MessageModel &message)
{
    if (!message.pubTimeServer)
        return std::nullopt;
    return QString::number(*message.pubTimeServer);
}

qint64 nowSeconds()
{
    return fendal::Clock::nowMicros() / 1'000'000;
}
} // namespace

BurningMessageTimerManager::BurningMessageTimerManager(FendalManager &instances, QObject *parent)
    : QObject(parent), m_instances(instances)
{
}

BurningMessageTimerManager::~BurningMessageTimerManager() = default;

qint64 BurningMessageTimerManager::lifetimeSeconds(const MessageModel &message)
{
    switch (message.messageType()) {
    case MessageType::video:
    case MessageType::audio:
        return 6;
    case MessageType::file:
        return 7;
    default:
        return 60;
    }
}

void BurningMessageTimerManager::updateBurningMessageExtraInfo(MessageModel &message)
{
    // Other keys of a valid object are kept; missing or unreadable extra info gives way to a new
    // object.
    const QJsonDocument doc = QJsonDocument::fromJson(message.extraInfo.value_or(QString()).toUtf8());
    QJsonObject extra = doc.isObject() ? doc.object() : QJsonObject{};
    extra.insert(QStringLiteral("burnExpireTime"), nowSeconds());
    message.extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
}

void BurningMessageTimerManager::addMessage(MessageModelPtr message, fendal::Fendal *instance)
{
    if (!message || !message->extraInfo || message->extraInfo->isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(message->extraInfo->toUtf8());
    if (!doc.isObject())
        return;
    const std::optional<QString> key = keyOf(*message);
    if (!key)
        return;
    const QJsonValue startValue = doc.object().value(QStringLiteral("burnExpireTime"));
    // A missing or non-numeric start becomes 0, which counts as not started.
    const qint64 start = startValue.isDouble() ? startValue.toInteger() : 0;
    if (start <= 0)
        return;
    const qint64 lifetime = lifetimeSeconds(*message);

    if (!message->isBurningMessageExpired(start, lifetime)) {
        if (const MessageModelPtr running = m_counting.value(*key)) {
            // A reloaded copy continues the running countdown.
            message->burnSecondsLeft().set(running->burnSecondsLeft().value());
        } else {
            // With a lifetime of 60, a start at 1000 and the clock at 1020, 40 seconds are left.
            const qint64 left = lifetime - (nowSeconds() - start);
            if (left < 0)
                return;
            message->burnSecondsLeft().set(left);
        }
        message->isBurnCounting().set(true);
        message->isBurnStarted = true;
        // Replaces an earlier copy under this key, so tick() now counts on this object.
        put(*key, message, instance);
        startTimer();
    } else if (message->status != 2) {
        notifyMessageDeletion(*message, instance);
    }
}

void BurningMessageTimerManager::resumeCountdown(MessageModelPtr message, fendal::Fendal *instance)
{
    if (!message)
        return;
    const std::optional<QString> key = keyOf(*message);
    if (!key)
        return;
    message->isBurnCounting().set(true);
    // stopCountdown() has dropped the recorded instance, so a resuming child account's chat must
    // pass it again, or deletion goes through the main one.
    put(*key, message, instance);
    startTimer();
}

void BurningMessageTimerManager::stopCountdown(const MessageModel &message)
{
    // The timer keeps running even if this was the last entry; the next tick() finds the map empty
    // and ends it.
    if (const std::optional<QString> key = keyOf(message))
        take(*key);
}

void BurningMessageTimerManager::notifyMessageDeletion(const MessageModel &message, fendal::Fendal *instance)
{
    const QString channel = message.channel.value_or(QString());
    fendal::Fendal *owner = instance ? instance : m_instances.main();
    if (message.pubTimeServer.value_or(0) <= 0 || channel.isEmpty() || !owner)
        return;
    fendal::runDetached(owner->message().deleteChannelMessages(channel, std::nullopt, true,
                                                               QList<qint64>{*message.pubTimeServer}),
                        owner, QStringLiteral("BurningMessageTimerManager deleteChannelMessages"));
}

bool BurningMessageTimerManager::isCounting(const MessageModel &message) const
{
    const std::optional<QString> key = keyOf(message);
    return key && m_counting.contains(*key);
}

bool BurningMessageTimerManager::isTimerRunning() const
{
    return m_tickTimer && m_tickTimer->isActive();
}

void BurningMessageTimerManager::put(const QString &key, MessageModelPtr message, fendal::Fendal *instance)
{
    // A key stands in the list once, since countingSize() counts the list; rejoining keeps its
    // place.
    if (!m_counting.contains(key))
        m_order << key;
    m_counting.insert(key, std::move(message));
    // A rejoined countdown keeps the instance it was started with unless told another.
    if (instance)
        m_deleteThrough.insert(key, instance);
}

void BurningMessageTimerManager::take(const QString &key)
{
    if (m_counting.remove(key))
        m_order.removeOne(key);
    m_deleteThrough.remove(key);
}

void BurningMessageTimerManager::startTimer()
{
    // Restarting a running timer would delay the countdowns already going, so a message joining in
    // mid-second loses its first second early.
    if (m_tickTimer && m_tickTimer->isActive())
        return;
    delete m_tickTimer;
    m_tickTimer = new fendal::ClockTimer(this);
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &fendal::ClockTimer::timeout, this, &BurningMessageTimerManager::tick);
    m_tickTimer->start();
}

void BurningMessageTimerManager::tick()
{
    // Walks a copy because take() changes m_order; a key added meanwhile waits for the next tick.
    const QStringList keys = m_order;
    for (const QString &key : keys) {
        const MessageModelPtr message = m_counting.value(key);
        if (!message)
            continue; // removed during this tick
        fendal::Observable<qint64> &left = message->burnSecondsLeft();
        // A 1 drops to 0 and ends in this same tick; an entry that came in with 0 stays at 0 and
        // ends too.
        if (left.value() > 0)
            left.set(left.value() - 1);
        if (left.value() < 1) {
            // A missing key means the main instance, but a recorded instance that has gone must
            // not be passed on as null: notifyMessageDeletion() would then fall back to the main
            // account.
            const auto through = m_deleteThrough.constFind(key);
            if (through == m_deleteThrough.cend())
                notifyMessageDeletion(*message);
            else if (*through)
                notifyMessageDeletion(*message, through->data());
            message->isBurnStarted = true;
            take(key);
        }
    }
    if (m_counting.isEmpty() && m_tickTimer) {
        m_tickTimer->stop();
        // This runs inside the timer's own timeout signal, so the timer is destroyed later; the
        // null pointer makes startTimer() create a new one.
        m_tickTimer->deleteLater();
        m_tickTimer = nullptr;
    }
}

} // namespace quorvi
