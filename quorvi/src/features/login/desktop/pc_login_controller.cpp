/*
 * Runs the desktop login by QR code: it asks the user service for a code, turns the service's
 * callbacks into observable state and, on success, switches to the main window. onReady chooses
 * the path: without a stored user it asks for a code at once, otherwise it announces the account
 * and the request waits for getLogin. retry, cancelLogin and changeAccount reset the state and,
 * where one is due, start a new request. Between onInit and onClose the user service's toasts go
 * to a silent sink.
 */
#include "features/login/desktop/pc_login_controller.h"

#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "desktop/window_config.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "manager/login_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "analytics/log_file.h"

#include <QPointer>

namespace quorvi {

namespace {
// The transport's codes for a server that could not be reached (refused, unreachable) and for a
// connection that broke before any answer.
constexpr qint64 kConnectionError = 6;
constexpr qint64 kBrokenConnection = 7;
} // namespace

// Swallows the user service's own toasts; the ones this controller raises go straight to the
// window's overlay.
class PCLoginController::QuietToasts : public fendal::ToastSink {
public:
    void showToastTextCenter(const QString &) override {}
};

PCLoginController::PCLoginController(const PageContext &context, WindowConfig &windows, NetworkStatusSource *network,
                                     QObject *parent)
    : BaseController(context, parent), m_windows(windows), m_network(network)
{
    if (m_network) {
        // Starting offline counts as a loss, so the first connection after it may trigger a retry.
        m_networkLost = m_network->networkStatus().value() == NetworkStatus::disconnected;
        m_network->networkStatus().subscribe(this, [this](const NetworkStatus &) { onNetworkStatus(); });
    }
}

void PCLoginController::onNetworkStatus()
{
    const NetworkStatus status = m_network ? m_network->networkStatus().value() : NetworkStatus::connected;
    if (status == NetworkStatus::disconnected) {
        m_networkLost = true;
        return;
    }
    // The flag makes each loss count once: disconnected, connecting, connected retries at the last
    // step, while connecting, connected without a loss does nothing.
    if (status != NetworkStatus::connected || !m_networkLost)
        return;
    m_networkLost = false;
    // A failure met while the device was offline is tried again by itself once it is back; the
    // first answer of the watcher (connecting to connected) is no return.
    if (isActive() && !loginError.value().isEmpty())
        retry();
}

PCLoginController::~PCLoginController() = default;

void PCLoginController::onInit()
{
    BaseController::onInit();
    try {
        fendal::Fendal &instance = fendal();
        m_quietToasts = std::make_unique<QuietToasts>();
        m_toastsOf = &instance;
        // The window's sink is remembered before it is replaced, because onClose has to put it
        // back.
        m_windowToasts = instance.user().toastSink();
        instance.user().setToastSink(m_quietToasts.get());
    } catch (...) {
        fendal::dropFailure("PCLoginController::onInit");
    }
}

void PCLoginController::onClose()
{
    // Restored only while the silent sink is still installed, so one set by others meanwhile
    // stays. The service holds a bare pointer to the silent sink, so this must come before the
    // controller destroys it.
    if (m_toastsOf && m_toastsOf->user().toastSink() == m_quietToasts.get())
        m_toastsOf->user().setToastSink(m_windowToasts);
    BaseController::onClose();
}

// The two parts are joined by a colon, \"abc\" and \"42\" giving \"abc:42\"; a missing part leaves
// its side empty but keeps the colon.
QString PCLoginController::qrContent(const fendal::ScanLoginModel &answer)
{
    return answer.tempLoginId.value_or(QString()) + QLatin1Char(':') + answer.uuid.value_or(QString());
}

void PCLoginController::onReady()
{
    BaseController::onReady();
    fendal::LoginUserData &account = fendal().loginUserData();
    // An id of 0 stands for no stored account.
    if (account.userId() == 0) {
        hasLoginUser.set(false);
        getPCApplyLoginInfo();
        return;
    }
    // Both fields are filled before hasLoginUser and accountShown announce them, so listeners read
    // the new values.
    avatar = account.avatar();
    nickName = account.nickName();
    hasLoginUser.set(true);
    Q_EMIT accountShown();
}

void PCLoginController::getPCApplyLoginInfo()
{
    // The old error and code are withdrawn first, so neither stands beside the new request.
    loginError.set(QString());
    isQrReady.set(false);
    // The callbacks may arrive after this controller is gone; the guarded pointer is null by then
    // and the answer is dropped.
    const QPointer<PCLoginController> self(this);
    fendal::PcLoginCallbacks callbacks;
    callbacks.onError = [self](const fendal::IMError &error) {
        if (self)
            self->handleLoginError(error);
    };
    callbacks.onApplyInfo = [self](const fendal::ScanLoginModel &answer) {
        if (self)
            self->getPCApplyLoginInfoSuccess(answer);
    };
    callbacks.onLoginState = [self](const std::optional<fendal::PcLoginStateModel> &answer) {
        if (self)
            self->handleLoginState(answer);
    };
    callbacks.onLoginSuccess = [self](const fendal::LoginModel &model) {
        if (self)
            fendal::runDetached(self->handleLoginSuccess(model), self, QStringLiteral("PCLoginController handleLoginSuccess"));
    };
    // Unlike onError, which only raises a toast, this fills loginError, the value that
    // onNetworkStatus checks before it retries.
    callbacks.onFailed = [self](const fendal::IMError &error) {
        if (self)
            self->handleLoginFailed(error);
    };
    fendal::runDetached(fendal().user().executePCApplyLogin(std::move(callbacks)), this,
                        QStringLiteral("PCLoginController getPCApplyLoginInfo"));
}

void PCLoginController::getPCApplyLoginInfoSuccess(const fendal::ScanLoginModel &answer)
{
    qrCodeText.set(qrContent(answer));
    isQrReady.set(true);
}

void PCLoginController::handleLoginState(const std::optional<fendal::PcLoginStateModel> &answer)
{
    if (!answer)
        return;
    // Handled ahead of the status, so an answer without one can still update the picture.
    if (answer->avatar && !answer->avatar->isEmpty()) {
        avatar = *answer->avatar;
        Q_EMIT accountShown();
    }
    if (!answer->status)
        return;
    switch (*answer->status) {
    case 1:
        loginState.set(2);
        break;
    case 2:
        // Also asks for a new code when there is no stored user.
        cancelLogin();
        showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("cancel_login")));
        break;
    case 3:
        isScanned.set(true);
        break;
    default:
        break;
    }
}

QCoro::Task<> PCLoginController::handleLoginSuccess(fendal::LoginModel model)
{
    Q_UNUSED(model);
    // Taken before the wait, since the controller may be destroyed during it and its members must
    // not be touched afterwards.
    const auto alive = liveness();
    if (LoginManager *login = pageContext().login)
        co_await login->handleLoginSuccess();
    if (!alive)
        co_return;
    // Has to precede the route change, after which no member may be used.
    m_windows.switchToMainWindow();
    // Replacing the routes disposes the login page and with it this controller.
    if (Router *router = window().router())
        router->offAllNamed(RoutePages::pcMain);
}

void PCLoginController::handleLoginError(const fendal::IMError &error)
{
    showToastTextCenter(window().overlay(), failureText(error));
}

// The order of the checks decides: code 0 with an empty message reads as a timeout, and code 6
// with \"host lookup\" in the message reads as a name failure, not an outage.
QString PCLoginController::failureText(const fendal::IMError &error)
{
    const Translations &t = window().translations();
    const QString lower = error.message.toLower();
    // The transport's own words mean little to a user: the same texts as the pages' requests show.
    if (error.code == 0 || error.code == 1 || error.code == 2 || lower.contains(QLatin1String("connection timed out")))
        return t.tr(QStringLiteral("network_timeout"));
    if (lower.contains(QLatin1String("host lookup")))
        return t.tr(QStringLiteral("network_parsing_failed"));
    if (error.code == kConnectionError || error.code == kBrokenConnection || error.message.isEmpty())
        return t.tr(QStringLiteral("network_outage"));
    // The server's words are in the language it chose, not necessarily the window's: they go to
    // the log.
    try {
        // A failure to log is dropped, so that the caller still gets its text.
        fendal::Fendal &instance = fendal();
        fendal::runDetached(instance.logFile().writeToLogFile(QStringLiteral("PCLoginController login failed: ") + error.toString()),
                            &instance, QStringLiteral("PCLoginController log"));
    } catch (...) {
        fendal::dropFailure("PCLoginController::failureText");
    }
    return t.tr(QStringLiteral("Something went wrong. Please try again later."));
}

void PCLoginController::handleLoginFailed(const fendal::IMError &error)
{
    loginError.set(failureText(error));
}

void PCLoginController::retry()
{
    // With a stored user getLogin sets loginState to 1; otherwise it goes back to 0 and the old
    // code is cleared.
    if (hasLoginUser.value()) {
        isScanned.set(false);
        getLogin();
        return;
    }
    loginState.set(0);
    isScanned.set(false);
    qrCodeText.set(QString());
    getPCApplyLoginInfo();
}

void PCLoginController::getLogin()
{
    loginState.set(1);
    getPCApplyLoginInfo();
}

void PCLoginController::cancelLogin()
{
    loginError.set(QString());
    loginState.set(0);
    // The running request is cancelled before a new one may start below, so the cancel cannot hit
    // the new one.
    fendal().user().cancelPcLogin();
    isScanned.set(false);
    qrCodeText.set(QString());
    if (!hasLoginUser.value())
        getPCApplyLoginInfo();
}

void PCLoginController::changeAccount()
{
    try {
        // If this throws, the lines after it are skipped and hasLoginUser keeps its value.
        fendal().loginUserData().removeLoginData();
        hasLoginUser.set(false);
        getPCApplyLoginInfo();
    } catch (...) {
        const QString line = QStringLiteral("changeAccount.e----") + fendal::describeException(std::current_exception());
        fendal::runDetached(fendal().logFile().writeToLogFile(line), this, QStringLiteral("changeAccount log"));
    }
}

} // namespace quorvi
