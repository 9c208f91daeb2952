#pragma once

#include "model/conversation_model.h"
#include "model/message_model.h"
#include "model/proto/im_message.pb.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <optional>

namespace fendal {
class Fendal;
}

namespace quorvi {

class ChatNavigation;
class DesktopIntegration;
class FendalManager;
class LoginManager;
class UserInfoManager;
class WindowContext;

// The main window's parts that a message manager acts on.
struct MessageManagerContext {
    // Its controllers (the shell's screen interfaces) and translations.
    WindowContext &window;
    DesktopIntegration &desktop;
    LoginManager &login;
    FendalManager &instances;
    UserInfoManager &userInfo;
    ChatNavigation &chats;
};

// The one listener of an instance's received, notification and sent streams: it decides the
// sound and system notification of a received message, reacts to system messages and
// notifications that concern the application, hands voice-call messages to the call manager,
// plays the send sound and, for the main instance, keeps the unread badge and the child
// accounts up to date. Every handler runs on its own; a failing one is logged and the next value
// is handled normally.
class MessageManager : public QObject {
    Q_OBJECT
public:
    // Notification texts are cut to these lengths (UTF-16 units) before they leave the application.
    static constexpr qsizetype kTitleMaxChars = 100;
    static constexpr qsizetype kBodyMaxChars = 300;

    MessageManager(fendal::Fendal &fendal, MessageManagerContext context, QObject *parent = nullptr);
    ~MessageManager() override;

    fendal::Fendal *fendal() const;

    // Subscribes to the streams (a child instance: received, notification and sent only); the
    // main instance's manager also reads the unread total once.
    void setup();
    // No handler runs afterwards.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    QCoro::Task<> handleNewMessage(fendal::MessageModelPtr message);
    QCoro::Task<> handleSystemMessage(fendal::MessageModelPtr message);
    QCoro::Task<> handleNotification(im::message::pb::NotifyMessage notification);
    void messageSendSuccess(fendal::MessageModelPtr message);
    QCoro::Task<> conversationUpdate(QString channel);
    QCoro::Task<> childAccountUpdate();

    // True when a received message should sound and be notified (row: its conversation or none).
    bool shouldNotify(const fendal::MessageModel &message, const std::optional<fendal::ConversationModel> &row) const;

    // `text` cut to `maxChars` UTF-16 units (never inside a surrogate pair), "…" marking a cut.
    static QString cutText(const QString &text, qsizetype maxChars);

private:
    QCoro::Task<> _updateContact();
    QCoro::Task<> _updateUserInfo(QString text);
    // True while this manager's instance is the account the main window shows.
    bool isShownAccount() const;
    // Static: a coroutine resumed after the manager went must not call into it, even to ask.
    static bool alive(const QPointer<MessageManager> &self);
    template<typename T>
    void start(QCoro::Task<T> &&task, const char *label);

    QPointer<fendal::Fendal> m_fendal;
    MessageManagerContext m_context;
    QList<QMetaObject::Connection> m_subscriptions;
    bool m_disposed = false;
};

} // namespace quorvi
