#include "manager/message_manager.h"

#include "base/chat_pane_controller.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "manager/login_manager.h"
#include "manager/user_info_manager.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "i18n/translations.h"
#include "manager/chat_navigation.h"
#include "utils/chat_util.h"

namespace quorvi {

using fendal::MessageModelPtr;
using fendal::MessageType;
namespace pb = im::message::pb;

MessageManager::MessageManager(fendal::Fendal &fendal, MessageManagerContext context, QObject *parent)
    : QObject(parent), m_fendal(&fendal), m_context(context)
{
}

MessageManager::~MessageManager() { dispose(); }

bool MessageManager::alive(const QPointer<MessageManager> &self)
{
    return self && !self->m_disposed && self->m_fendal;
}

fendal::Fendal *MessageManager::fendal() const
{
    return m_fendal.data();
}

template<typename T>
void MessageManager::start(QCoro::Task<T> &&task, const char *label)
{
    fendal::runDetached(std::move(task), this, QStringLiteral("MessageManager ") + QLatin1String(label));
}

void MessageManager::setup()
{
    if (!m_fendal || m_disposed || !m_subscriptions.isEmpty())
        return;
    fendal::Fendal &instance = *m_fendal;
    m_subscriptions << instance.onMessageReceived().listen(
        this, [this](MessageModelPtr message) { start(handleNewMessage(std::move(message)), "handleNewMessage"); });
    m_subscriptions << instance.onNotificationReceived().listen(this, [this](const pb::NotifyMessage &notification) {
        start(handleNotification(notification), "handleNotification");
    });
    m_subscriptions << instance.onMessageSend().listen(
        this, [this](MessageModelPtr message) { messageSendSuccess(std::move(message)); });
    if (instance.isChild())
        return;
    m_subscriptions << instance.onChildAccountUpdate().listen(
        this, [this] { start(childAccountUpdate(), "childAccountUpdate"); });
    m_subscriptions << instance.onConversationUpdate().listen(
        this, [this](const QString &channel) { start(conversationUpdate(channel), "conversationUpdate"); });
    start(conversationUpdate(QString()), "conversationUpdate");
}

void MessageManager::dispose()
{
    m_disposed = true;
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        QObject::disconnect(subscription);
    m_subscriptions.clear();
}

bool MessageManager::shouldNotify(const fendal::MessageModel &message,
                                  const std::optional<fendal::ConversationModel> &row) const
{
    if (message.isOfflineMessage || message.status == 2)
        return false;
    if (message.isFromMe(m_fendal->user().loginUser().uuid()))
        return false;
    switch (message.messageType()) {
    case MessageType::edit:
    case MessageType::system:
    case MessageType::voiceCall:
    case MessageType::emojiReply:
        return false;
    default:
        break;
    }
    if (row && row->isMute == 1)
        return false;
    const qint64 readTime = row ? row->readTime.value_or(0) : 0;
    return message.pubTimeServer.value_or(0) > readTime;
}

QString MessageManager::cutText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype end = maxChars;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

QCoro::Task<> MessageManager::handleNewMessage(MessageModelPtr message)
{
    const QPointer<MessageManager> self(this);
    if (!message || !alive(self))
        co_return;
    const QString channel = message->channel.value_or(QString());
    std::optional<fendal::ConversationModel> row = co_await m_fendal->conversation().fetchConversationInfoByChannel(channel);
    if (!alive(self))
        co_return;

    const MessageType type = message->messageType();
    if (type == MessageType::system)
        start(handleSystemMessage(message), "handleSystemMessage");
    else if (type == MessageType::voiceCall) {
        if (auto *call = m_context.window.registry().find<CallController>())
            call->handleMessage(message, m_context.instances.main() == m_fendal.data());
    }

    if (shouldNotify(*message, row)) {
        m_context.desktop.playerReceiver();
        QString title = row ? row->name.value_or(QString()) : QString();
        const QString preview = ChatUtil::getMessageToText(*message, *m_fendal, m_context.window.translations());
        QString body = preview;
        if (message->isGroupChannel()) {
            row = co_await m_fendal->conversation().fetchConversationInfoByChannel(channel);
            if (!alive(self))
                co_return;
            if (row) {
                body = message->userNickName.value_or(QString()) + QChar(0xFF1A) + preview;
                title = row->name.value_or(QString());
            }
        }
        if (title.isEmpty())
            title = message->userNickName.value_or(QString());
        DesktopIntegration &desktop = m_context.desktop;
        desktop.showNotification(cutText(title, kTitleMaxChars), cutText(body, kBodyMaxChars), desktop.totalUnread(),
                                 row, message);
    }

    // The edited message may be pinned.
    if (type == MessageType::edit) {
        if (auto *chat = m_context.window.registry().find<ChatPaneController>())
            chat->getPinList();
    }
}

QCoro::Task<> MessageManager::handleSystemMessage(MessageModelPtr message)
{
    const QPointer<MessageManager> self(this);
    if (!message || !alive(self))
        co_return;
    switch (fendal::enumAt<fendal::SystemType>(message->subType)) {
    case fendal::SystemType::agreeApply:
        co_await _updateContact();
        break;
    case fendal::SystemType::pcLogout: // logged out on the server, by any instance
        co_await m_context.login.handleLogout();
        break;
    case fendal::SystemType::transaction:
        co_await m_context.desktop.requestWalletOrderUnreadCount();
        break;
    default:
        break;
    }
}

QCoro::Task<> MessageManager::handleNotification(pb::NotifyMessage notification)
{
    const QPointer<MessageManager> self(this);
    if (!alive(self))
        co_return;
    switch (notification.type()) {
    case pb::NTF_FRIEND_APPLY:
        co_await _updateContact();
        break;
    case pb::NTF_FRIEND_DELETE:
        m_context.chats.exitChatRoom(QString::fromStdString(notification.text()));
        co_await _updateContact();
        break;
    case pb::NTF_PIN_MESSAGE:
    case pb::NTF_UNPIN_MESSAGE:
        if (auto *chat = m_context.window.registry().find<ChatPaneController>())
            chat->getPinList();
        break;
    case pb::NTF_UPDATE_INFO:
        co_await _updateUserInfo(QString::fromStdString(notification.text()));
        break;
    default:
        break;
    }
}

void MessageManager::messageSendSuccess(MessageModelPtr)
{
    if (m_disposed)
        return;
    m_context.desktop.playerSend();
}

QCoro::Task<> MessageManager::conversationUpdate(QString)
{
    const QPointer<MessageManager> self(this);
    if (!alive(self))
        co_return;
    const qint64 total = co_await m_fendal->conversation().fetchTotalUnreadCount();
    if (!alive(self))
        co_return;
    m_context.desktop.setupMainAccountTotalUnReadCount(total);
}

QCoro::Task<> MessageManager::childAccountUpdate()
{
    co_await m_context.instances.requestChildAccountList();
}

bool MessageManager::isShownAccount() const
{
    FendalManager &instances = m_context.instances;
    return instances.main() && m_fendal && &instances.currentFendal() == m_fendal.data();
}

QCoro::Task<> MessageManager::_updateContact()
{
    const QPointer<MessageManager> self(this);
    if (auto *contacts = m_context.window.registry().find<ContactListController>()) {
        contacts->loadData();
        co_return;
    }
    const qint64 count = co_await m_fendal->user().fetchNewFriendsApplyAccount();
    // The contacts tab shows the selected account's requests only.
    if (alive(self) && isShownAccount())
        m_context.desktop.setNewFriendApplyCount(count);
}

QCoro::Task<> MessageManager::_updateUserInfo(QString text)
{
    const QPointer<MessageManager> self(this);
    bool ok = false;
    const qint64 userId = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw fendal::Exception(QStringLiteral("NTF_UPDATE_INFO: not a user id: ") + text);

    ControllerRegistry &registry = m_context.window.registry();
    if (userId == m_fendal->user().loginUser().userId()) {
        const fendal::LoginModel login = co_await m_fendal->user().fetchLoginUserInfo();
        if (!alive(self))
            co_return;
        // Another account's avatar and voice right never reach the shown account's views.
        if (isShownAccount()) {
            if (auto *main = registry.find<MainWindowController>())
                main->setMyAvatar(login.avatar.value_or(QString()));
            if (auto *chat = registry.find<ChatPaneController>())
                chat->setVoiceCallPermission(login.voiceCallOn == 1);
        }
        m_context.userInfo.users.refresh();
        if (auto *settings = registry.find<SettingsPageController>())
            settings->refreshUserInfo();
        if (auto *personal = registry.find<PersonalInfoPageController>())
            personal->refreshUserInfo();
    } else {
        const std::optional<fendal::UserModel> user = co_await m_fendal->user().fetchUserByUserId(userId);
        if (!alive(self) || !user)
            co_return;
        m_context.userInfo.updateUserInfo(*user);
        co_await _updateContact();
        if (!alive(self))
            co_return;
    }
    if (auto *call = m_context.window.registry().find<CallController>()) {
        if (call->isCalling())
            call->getUserList();
    }
}

} // namespace quorvi
