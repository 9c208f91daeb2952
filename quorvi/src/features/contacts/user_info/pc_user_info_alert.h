#pragma once

#include "base/base_controller.h"
#include "model/user_model.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace quorvi {

class AvatarPainter;
class ChatNavigation;
class CommonSettingsItem;
class FendalManager;
class OneLineText;
class OverlayDialog;
class TextFormField;
class ThrottleButton;
class WindowContext;

// The remark and blacklist requests of one user popup (made with it, never registered).
class PcUserInfoAlertController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;
    ~PcUserInfoAlertController() override;

    Rx<bool> isBlacked{false};

    // Sets the remark of `user` (an empty text clears it); on success `refresh` gives the shown
    // user the new remark and redraws, and an open chat reloads its peer.
    QCoro::Task<> changeRemark(fendal::UserModel user, QString text, std::function<void()> refresh);
    // Blacklists `user`; on success `refresh` marks the shown user and redraws.
    QCoro::Task<> onSurePullBlack(fendal::UserModel user, std::function<void()> refresh);
    // Takes `user` off the blacklist; on success `refresh` unmarks the shown user.
    QCoro::Task<> onCancelPullBlack(fendal::UserModel user, std::function<void()> refresh);
    // Ends its requests with the popup.
    void dispose();

private:
    bool m_disposed = false;
};

// The blurred avatar behind the popup's header, under a dark veil.
class UserInfoBackdrop : public QWidget {
    Q_OBJECT
public:
    UserInfoBackdrop(const QString &avatar, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_avatar;
    AvatarPainter *m_painter;
    QImage m_blurred;
};

// The popup of another user: the header (the avatar over its blurred copy, the name, the
// nickname line under a remark, the account number unless hidden), "message" for a friend or
// "add" for anyone else, the remark box and, for a friend, the blacklist switch.
class PCUserInfoAlert : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("PCUserInfoAlert");
    static constexpr int kWidth = 372;
    static constexpr int kBandHeight = 140;
    static constexpr int kAvatarSize = 130;

    // Opens the popup of the user `uuid` on the selected account's instance (nothing for a child
    // account's): the stored user, else the server's, else an empty one with that uuid.
    static QCoro::Task<> show(WindowContext &window, FendalManager &instances, ChatNavigation &chats, QString uuid,
                              bool fromGroup);

    PCUserInfoAlert(WindowContext &window, FendalManager &instances, ChatNavigation &chats, fendal::UserModel user,
                    bool fromGroup, QWidget *parent = nullptr);
    ~PCUserInfoAlert() override;

    const fendal::UserModel &user() const { return m_user; }
    bool showAccountNumber() const { return m_showAccountNumber; }
    PcUserInfoAlertController &controller() const { return *m_controller; }

    OneLineText *nameText() const { return m_name; }
    // Null when not shown.
    OneLineText *nicknameText() const { return m_nickname; }
    QWidget *accountLine() const { return m_account; }
    ThrottleButton *actionButton() const { return m_action; }
    bool offersMessage() const { return m_offersMessage; }
    TextFormField *remarkField() const { return m_remarkField; }
    CommonSettingsItem *blacklistItem() const { return m_blacklist; }
    OverlayDialog *blacklistConfirmation() const;

    // The popup's buttons as a press would run them.
    void pressAction();
    void submitRemark(const QString &text);
    void toggleBlacklist(bool on);
    // The blacklist confirmation's buttons.
    void cancelBlacklist();
    void confirmBlacklist();

    // The server copy of the user arrived.
    void setServerUser(const fendal::UserModel &user);

private:
    void updateFriendState();
    void rebuild();
    void buildHeader(QVBoxLayout *column);
    void buildNames(QVBoxLayout *column);
    void buildAction(QVBoxLayout *column, bool isFriend);
    void buildRemark(QVBoxLayout *column);
    void buildBlacklist(QVBoxLayout *column);
    QCoro::Task<> showAddFriendAlert();

    WindowContext &m_window;
    FendalManager &m_instances;
    ChatNavigation &m_chats;
    fendal::UserModel m_user;
    bool m_fromGroup;
    bool m_showAccountNumber = true;
    PcUserInfoAlertController *m_controller;
    TextEditingController m_remarkText;
    QWidget *m_content = nullptr;
    OneLineText *m_name = nullptr;
    OneLineText *m_nickname = nullptr;
    QWidget *m_account = nullptr;
    ThrottleButton *m_action = nullptr;
    bool m_offersMessage = false;
    TextFormField *m_remarkField = nullptr;
    CommonSettingsItem *m_blacklist = nullptr;
    QPointer<OverlayDialog> m_confirm;
};

} // namespace quorvi
