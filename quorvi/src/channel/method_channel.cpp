/*
 * Carries method calls between the two ends of a messenger, which keeps one handler table per end.
 * A MethodChannel installs its handler in its own end's table and sends its calls to the other
 * end's. Both directions meet in deliver(), which posts the call and then its answer through
 * zero-delay timers, so neither handler nor reply runs inside the caller's stack.
 */
#include "channel/method_channel.h"

#include <QTimer>
#include <memory>

namespace quorvi {

MethodResult MethodResult::success(QVariant value)
{
    MethodResult r;
    r.kind = Kind::success;
    r.value = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult r;
    r.kind = Kind::error;
    r.errorCode = std::move(code);
    r.errorMessage = std::move(message);
    r.errorDetails = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    // A default result already has the kind notImplemented.
    return MethodResult();
}

ChannelMessenger::ChannelMessenger(QObject *parent)
    : QObject(parent)
{
}

ChannelMessenger::~ChannelMessenger() = default;

void ChannelMessenger::setHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool ChannelMessenger::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

void ChannelMessenger::invoke(const QString &channel, const QString &method, const QVariant &arguments,
                              MethodReply reply)
{
    deliver(m_handlers, channel, method, arguments, std::move(reply));
}

void ChannelMessenger::setAppHandler(const QString &channel, MethodHandler handler)
{
    if (handler)
        m_appHandlers.insert(channel, std::move(handler));
    else
        m_appHandlers.remove(channel);
}

bool ChannelMessenger::hasAppHandler(const QString &channel) const
{
    return m_appHandlers.contains(channel);
}

void ChannelMessenger::invokeApp(const QString &channel, const QString &method, const QVariant &arguments,
                                 MethodReply reply)
{
    deliver(m_appHandlers, channel, method, arguments, std::move(reply));
}

// `handlers` is one of this object's own tables, so the posted call may hold it by reference: with
// `this` as the timer's context, the call is dropped if the messenger dies first.
void ChannelMessenger::deliver(const QHash<QString, MethodHandler> &handlers, const QString &channel,
                               const QString &method, const QVariant &arguments, MethodReply reply)
{
    // The handler is looked up when the call is delivered, as a message would be.
    QTimer::singleShot(0, this, [this, &handlers, channel, method, arguments, reply = std::move(reply)]() mutable {
        // The handler may keep the reply and answer long after this call, when the messenger may
        // be gone.
        QPointer<ChannelMessenger> self(this);
        // Answers arrive on a later turn too, and only once.
        auto answered = std::make_shared<bool>(false);
        // Copies of this reply share the flag, so only the first answer through any of them
        // counts.
        MethodReply deliver = [self, answered, reply](MethodResult result) {
            if (*answered)
                return;
            *answered = true;
            if (!reply || !self)
                return;
            // The messenger is the context here too, so an answer still waiting when it dies is
            // dropped.
            QTimer::singleShot(0, self.data(), [reply, result = std::move(result)]() { reply(result); });
        };
        const auto it = handlers.constFind(channel);
        if (it == handlers.constEnd()) {
            deliver(MethodResult::notImplemented());
            return;
        }
        // A copy: the handler may replace itself while it runs.
        const MethodHandler handler = it.value();
        handler(method, arguments, deliver);
    });
}

MethodChannel::MethodChannel(ChannelMessenger &messenger, QString name, ChannelEnd end)
    : m_messenger(&messenger)
    , m_name(std::move(name))
    , m_end(end)
{
}

void MethodChannel::setMethodCallHandler(MethodHandler handler)
{
    if (!m_messenger)
        return;
    if (m_end == ChannelEnd::host)
        m_messenger->setHandler(m_name, std::move(handler));
    else
        m_messenger->setAppHandler(m_name, std::move(handler));
}

void MethodChannel::invokeMethod(const QString &method, const QVariant &arguments, MethodReply reply)
{
    // The reply is dropped without being called, so a coroutine awaiting this answer stays
    // suspended.
    if (!m_messenger)
        return;
    if (m_end == ChannelEnd::host)
        m_messenger->invokeApp(m_name, method, arguments, std::move(reply));
    else
        m_messenger->invoke(m_name, method, arguments, std::move(reply));
}

} // namespace quorvi
