#pragma once

#include "model/message_model.h"
#include "model/proto/im_message.pb.h"
#include "util/smart_throttle.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class ImEventBus;

// A listener's view of one stream of the bus: connect to it, nothing more.
template<typename Signal>
class EventStream {
public:
    EventStream(ImEventBus *bus, Signal signal) : m_bus(bus), m_signal(signal) {}

    // Calls `fn` with every later event while `context` lives.
    template<typename Fn>
    QMetaObject::Connection listen(const QObject *context, Fn &&fn) const
    {
        return QObject::connect(m_bus, m_signal, context, std::forward<Fn>(fn));
    }

    ImEventBus *bus() const { return m_bus; }
    Signal signal() const { return m_signal; }

private:
    ImEventBus *m_bus;
    Signal m_signal;
};

// How an instance tells the application that something changed. Each signal is one broadcast
// stream; every event reaches its listeners from the event loop, after the emitting call has
// returned. Message updates, conversation updates and user-list updates are throttled.
class ImEventBus : public QObject {
    Q_OBJECT
public:
    static constexpr int messageUpdatePeriodMs = 300;
    static constexpr int conversationPeriodMs = 500;
    static constexpr int userListPeriodMs = 900;

    ImEventBus();
    ~ImEventBus() override;

    void emitNewMessage(MessageModelPtr message);
    void emitNewNotification(const im::message::pb::NotifyMessage &notifyMessage);
    void emitMessageUpdate(MessageModelPtr message);
    void emitConversationUpdate(const QString &channel);
    void emitMessageSend(MessageModelPtr message);
    void emitUserListUpdate();
    void emitChildAccountUpdate();

    EventStream<void (ImEventBus::*)(MessageModelPtr)> onMessageReceived() { return {this, &ImEventBus::messageReceived}; }
    EventStream<void (ImEventBus::*)(const im::message::pb::NotifyMessage &)> onNotificationReceived()
    {
        return {this, &ImEventBus::notificationReceived};
    }
    EventStream<void (ImEventBus::*)(MessageModelPtr)> onMessageSend() { return {this, &ImEventBus::messageSent}; }
    EventStream<void (ImEventBus::*)(MessageModelPtr)> onMessageUpdate() { return {this, &ImEventBus::messageUpdated}; }
    EventStream<void (ImEventBus::*)(const QString &)> onConversationUpdate() { return {this, &ImEventBus::conversationUpdated}; }
    EventStream<void (ImEventBus::*)()> onUserListUpdate() { return {this, &ImEventBus::userListUpdated}; }
    EventStream<void (ImEventBus::*)()> onChildAccountUpdate() { return {this, &ImEventBus::childAccountUpdated}; }

Q_SIGNALS:
    void messageReceived(fendal::MessageModelPtr message);
    void notificationReceived(const im::message::pb::NotifyMessage &notifyMessage);
    void messageUpdated(fendal::MessageModelPtr message);
    void conversationUpdated(const QString &channel);
    void messageSent(fendal::MessageModelPtr message);
    void userListUpdated();
    void childAccountUpdated();

private:
    // Queues `emitter` so listeners run after the emitting call has returned.
    void post(std::function<void()> emitter);

    std::unique_ptr<SmartThrottle<MessageModelPtr>> _updateMessageThrottle;
    std::unique_ptr<SmartThrottle<QString>> _conversationThrottle;
    std::unique_ptr<SmartThrottle<bool>> _updateUserListThrottle;
};

} // namespace fendal
