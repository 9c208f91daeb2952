#include "event/im_event_bus.h"

#include "config/fendal.h"
#include "exception/im_error.h"
#include "storage/child_account_storage.h"
#include "user/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"

#include <QPointer>

namespace fendal {

namespace {
ImEventBus::UnreadCountsSource &unreadCountsSource()
{
    static ImEventBus::UnreadCountsSource source;
    return source;
}
} // namespace

ImEventBus::ImEventBus(Fendal *fendal) : m_fendal(fendal) {}

ImEventBus::~ImEventBus() = default;

void ImEventBus::setUnreadCountsSource(UnreadCountsSource source) { unreadCountsSource() = std::move(source); }

void ImEventBus::post(std::function<void()> emitter)
{
    QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

void ImEventBus::emitNewMessage(MessageModelPtr message)
{
    post([this, message] { Q_EMIT messageReceived(message); });
}

void ImEventBus::emitNewNotification(const im::message::pb::NotifyMessage &notifyMessage)
{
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
            post([this, c] {
                Q_EMIT conversationUpdated(c);
                runDetached(_updateChildAccountUnreadCount(), this, QStringLiteral("ImEventBus _updateChildAccountUnreadCount"));
            });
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
    _updateUserListThrottle->add(true);
}

QCoro::Task<> ImEventBus::_updateChildAccountUnreadCount()
{
    if (!m_fendal || !m_fendal->isChild())
        co_return;
    QPointer<Fendal> fendal = m_fendal;
    const auto &source = unreadCountsSource();
    if (!source)
        throw Exception(QStringLiteral("ConversationService is not initialized"));
    // Named before it is awaited: GCC 12 destroys temporaries inside a co_await expression twice.
    auto fetching = source(fendal.data());
    const QList<std::optional<qint64>> counts = co_await fetching;
    if (!fendal)
        co_return;
    qint64 total = 0;
    for (const auto &count : counts)
        total += count.value_or(0);
    co_await ChildAccountStorage::updateUnreadCount(fendal->user().loginUser().userId(), total);
}

} // namespace fendal
