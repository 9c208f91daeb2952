#pragma once

#include "base/base_controller.h"
#include "im_widgets/network_status_source.h"
#include "model/login_model.h"
#include "model/scan_login_model.h"

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace fendal {
class ToastSink;
}

namespace quorvi {

class WindowConfig;

// The QR login window's state. The user service applies for a login and polls its state; this
// controller turns the answers into what the window shows and, once a token has logged the
// account in, turns the window into the main window.
class PCLoginController : public BaseController {
    Q_OBJECT
public:
    // `windows`: the main window's roles (a login turns the login window into the main window);
    // `network`: the window's network state (its banner, and a failed login is tried again when
    // the device's network comes back), or null.
    PCLoginController(const PageContext &context, WindowConfig &windows, NetworkStatusSource *network = nullptr,
                      QObject *parent = nullptr);
    ~PCLoginController() override;

    NetworkStatusSource *network() const { return m_network; }

    // The QR code's content: "<temp_login_id>:<uuid>".
    Rx<QString> qrCodeText{QString()};
    // An account is remembered on this computer.
    Rx<bool> hasLoginUser{false};
    QString avatar;
    QString nickName;
    Rx<bool> isQrReady{false};
    Rx<bool> isHoverLogin{false};
    Rx<bool> isScanned{false};
    // 0 idle, 1 waiting for the remembered account's phone, 2 confirmed and logging in.
    Rx<int> loginState{0};
    // Why the last application or poll failed, while nothing polls ("" otherwise): the window
    // shows it with a retry in place of a spinner or a code that no longer works.
    Rx<QString> loginError{QString()};

    static QString qrContent(const fendal::ScanLoginModel &answer);

    void getPCApplyLoginInfo();
    void getPCApplyLoginInfoSuccess(const fendal::ScanLoginModel &answer);
    void handleLoginState(const std::optional<fendal::PcLoginStateModel> &answer);
    QCoro::Task<> handleLoginSuccess(fendal::LoginModel model);
    void handleLoginError(const fendal::IMError &error);
    // What the window says of a failure, in its language: the network's words for a network that
    // failed, else that something went wrong (the server's own words go to the log).
    QString failureText(const fendal::IMError &error);
    // The application or a poll failed: nothing polls until `retry`.
    void handleLoginFailed(const fendal::IMError &error);
    // Applies again after a failure: a new QR code, or the remembered account's phone again.
    void retry();
    // The welcome-back screen's login button.
    void getLogin();
    // The confirmation screen's cancel button, and a login cancelled on the phone.
    void cancelLogin();
    // Forgets the remembered account and shows a new QR code.
    void changeAccount();

Q_SIGNALS:
    // The avatar or nickname changed (they are plain members).
    void accountShown();

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    class QuietToasts;
    void onNetworkStatus();

    WindowConfig &m_windows;
    // The window tells a failure in place (the retry and its hint, in its language): while it lives,
    // the user service's own toasts of a failed login are not shown over it.
    std::unique_ptr<QuietToasts> m_quietToasts;
    QPointer<fendal::Fendal> m_toastsOf;
    fendal::ToastSink *m_windowToasts = nullptr;
    QPointer<NetworkStatusSource> m_network;
    bool m_networkLost = false;
};

} // namespace quorvi
