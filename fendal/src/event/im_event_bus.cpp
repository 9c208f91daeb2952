/*
 * Turns each emit call into a queued signal on the bus object. Message, conversation and user-list
 * updates first pass through a throttle made on first use, whose callback then posts the signal;
 * the other events are posted directly.
 */
#include "event/im_event_bus.h"

namespace fendal {

ImEventBus::ImEventBus() = default;

ImEventBus::~ImEventBus() = default;

void ImEventBus::post(std::function<void()> emitter)
{
    // Queued on the bus itself, so Qt discards the call if the bus is destroyed before the event
    // loop reaches it, and the captured `this` is not used afterwards.
    QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

void ImEventBus::emitNewMessage(MessageModelPtr message)
{
    post([this, message] { Q_EMIT messageReceived(message); });
}

void ImEventBus::emitNewNotification(const im::message::pb::NotifyMessage &notifyMessage)
{
    // The closure holds its own copy of the message, because the caller's reference may be gone
    // when the signal is emitted.
    post([this, notifyMessage] { Q_EMIT notificationReceived(notifyMessage); });
}

void ImEventBus::emitMessageSend(MessageModelPtr message)
{
    post([this, message] { Q_EMIT messageSent(message); });
}

void ImEventBus::emitChildAccountUpdate()
{
    post([this] { Q_EMIT childAccountUpdated(); });
}

void ImEventBus::emitMessageUpdate(MessageModelPtr message)
{
    if (!_updateMessageThrottle) {
        _updateMessageThrottle = std::make_unique<SmartThrottle<MessageModelPtr>>(
            messageUpdatePeriodMs, [this](MessageModelPtr m) { post([this, m] { Q_EMIT messageUpdated(m); }); });
    }
    _updateMessageThrottle->add(std::move(message));
}

void ImEventBus::emitConversationUpdate(const QString &channel)
{
    if (!_conversationThrottle) {
        _conversationThrottle = std::make_unique<SmartThrottle<QString>>(conversationPeriodMs, [this](QString c) {
            post([this, c] { Q_EMIT conversationUpdated(c); });
        });
    }
    _conversationThrottle->add(channel);
}

void ImEventBus::emitUserListUpdate()
{
    if (!_updateUserListThrottle) {
        _updateUserListThrottle = std::make_unique<SmartThrottle<bool>>(
            userListPeriodMs, [this](bool) { post([this] { Q_EMIT userListUpdated(); }); });
    }
    // The value carries nothing: the throttle's callback ignores it.
    _updateUserListThrottle->add(true);
}

} // namespace fendal
