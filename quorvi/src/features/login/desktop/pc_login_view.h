#pragma once

#include "routing/page.h"

#include <QImage>
#include <QPointer>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace quorvi {

class LoginFailurePanel;
class PCLoginController;
class PcPubnubNetStatusWidget;
class QrCodeView;
class ThrottleButton;

// The page of "/pcLogin": the QR screen, the confirmation screen and the welcome-back screen
// over the window's background picture, chosen anew whenever the controller's state changes. Its
// route registers its controller before it is made and removes it when it goes (pcLoginRoute).
// (Closing the window on this route ends the application: the window's role does that.)
class PCLoginView : public Page {
    Q_OBJECT
public:
    enum class Screen { qr, confirmation, welcomeBack };

    // Throws fendal::Exception when its route's controller is not registered.
    explicit PCLoginView(WindowContext &context, QWidget *parent = nullptr);

    PCLoginController *controller() const;
    Screen screen() const;
    QrCodeView *qrCode() const { return m_qrCode; }
    // The spinner covering the code while no answer has come.
    QWidget *qrSpinner() const { return m_qrSpinner; }
    // What covers the code after a failed application or poll, with its retry.
    LoginFailurePanel *qrFailure() const { return m_qrFailure; }
    QString qrHint() const;
    // The bar at the top while the device has no usable network (null without a network source).
    PcPubnubNetStatusWidget *networkBanner() const { return m_networkBanner; }
    // The confirmation screen's retry, shown after a failure.
    ThrottleButton *confirmRetryButton() const { return m_confirmRetry; }
    // The confirmation screen's avatar source and texts.
    QString confirmationAvatar() const { return m_confirmAvatarSource; }
    QString confirmationTitle() const;
    QString confirmationHint() const;
    ThrottleButton *cancelButton() const { return m_cancelButton; }
    ThrottleButton *loginButton() const { return m_loginButton; }
    ThrottleButton *switchAccountButton() const { return m_switchButton; }
    ThrottleButton *accountBlock() const { return m_accountBlock; }
    QString welcomeNickName() const;

    void retranslate() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildQrScreen();
    QWidget *buildConfirmationScreen();
    QWidget *buildWelcomeBackScreen();
    void refresh();
    void setAvatar(QVBoxLayout *layout, QWidget *&slot, const QString &source);
    void switchAccount();

    QPointer<PCLoginController> m_controller;
    QStackedWidget *m_screens = nullptr;
    PcPubnubNetStatusWidget *m_networkBanner = nullptr;
    QWidget *m_qrScreen = nullptr;
    QWidget *m_confirmScreen = nullptr;
    QWidget *m_welcomeScreen = nullptr;
    QrCodeView *m_qrCode = nullptr;
    QWidget *m_qrSpinner = nullptr;
    LoginFailurePanel *m_qrFailure = nullptr;
    QLabel *m_qrTitle = nullptr;
    QLabel *m_qrHint = nullptr;
    QVBoxLayout *m_confirmLayout = nullptr;
    QWidget *m_confirmAvatar = nullptr;
    QString m_confirmAvatarSource;
    QLabel *m_confirmTitle = nullptr;
    QLabel *m_confirmHint = nullptr;
    QLabel *m_confirmRetryLabel = nullptr;
    ThrottleButton *m_confirmRetry = nullptr;
    QLabel *m_cancelLabel = nullptr;
    ThrottleButton *m_cancelButton = nullptr;
    QVBoxLayout *m_welcomeLayout = nullptr;
    QWidget *m_welcomeAvatar = nullptr;
    QString m_welcomeAvatarSource;
    QLabel *m_welcomeTitle = nullptr;
    QLabel *m_welcomeName = nullptr;
    ThrottleButton *m_accountBlock = nullptr;
    QLabel *m_loginLabel = nullptr;
    ThrottleButton *m_loginButton = nullptr;
    QLabel *m_switchLabel = nullptr;
    ThrottleButton *m_switchButton = nullptr;
    QByteArray m_background;
    QImage m_backgroundCache;
};

} // namespace quorvi
