/*
 * Holds the state shared by the settings menu and its pages and carries out the line switch and
 * the logout. Its base controller supplies the account in use; when another account is selected,
 * that base is pointed at it first and the shown values are read again. Account reads go through
 * readAccount, which drops failures and so leaves the last values standing. Slow work runs in
 * detached coroutines that take a liveness mark before suspending and test it before touching the
 * controller again.
 */
#include "features/settings/menu/me_controller.h"

#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "exception/im_error.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "manager/login_manager.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "util/settings.h"
#include "util/clock_timer.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "engine/window_context.h"
#include "i18n/translations.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcSettings, "quorvi.settings")

// The logout request of an instance; a missing user service fails the request, not the caller.
QCoro::Task<bool> logoutRequestOf(QPointer<fendal::Fendal> instance)
{
    // Thrown inside the coroutine, so it reaches whoever awaits the request, here callDataService,
    // and does not escape from the line in doLogOut that creates it.
    if (!instance)
        throw fendal::Exception(QStringLiteral("the main account is gone"));
    co_return co_await instance->user().logoutRequest();
}
} // namespace

MeController::MeController(const PageContext &context, SettingsServices services)
    : buildNumber(QStringLiteral(TESSBON_BUILD_NUMBER))
    , m_base(context)
    , m_services(services)
{
}

MeController::~MeController() = default;

MeController &MeController::of(ControllerRegistry &registry)
{
    // Looked up under the base type SettingsPageController. An empty registry and a controller of
    // another kind both end as null after the cast, so one test covers both.
    auto *me = qobject_cast<MeController *>(registry.find<SettingsPageController>());
    if (!me)
        throw fendal::Exception(QStringLiteral("the settings controller is registered by the settings tab"));
    return *me;
}

void MeController::onInit()
{
    try {
        m_base.init();
    } catch (...) {
        // No library instance yet: the menu shows what it can and fills in when one is selected.
        fendal::dropFailure("MeController::onInit");
    }
    // Runs even when the base could not be set up; the reads then fail quietly and the values stay
    // empty until onReady or an account switch fills them.
    updateUserInfo();
    versionText.set(kInitialVersion);
    const QString origin = fendal::Storage::getString(kLineOriginKey);
    // A stored line wins over the configured origin, which is used only while nothing is stored.
    lineOrigin.set(origin.isEmpty() ? fendal::Settings::current().pubnubOrigin : origin);
    const QString label = fendal::Storage::getString(kLineLabelKey);
    lineLabel.set(label.isEmpty() ? kDefaultLineLabel : label);
    if (DesktopIntegration *desktop = m_services.desktop) {
        // The count arrives as 64 bits and is shown as an int, so it is clamped, not cut: -3
        // becomes 0 and 5000000000 becomes 2147483647.
        const auto follow = [this](const qint64 &count) { walletUnreadCount.set(int(std::clamp<qint64>(count, 0, INT_MAX))); };
        desktop->walletUnreadCount().subscribe(this, follow);
        // Called once by hand to take over the count the desktop already has, since the
        // subscription is there for later changes.
        follow(desktop->walletUnreadCount().value());
    }
    fendal::runDetached(getWalletOrderUnreadCount(), this, QStringLiteral("MeController wallet"));
    followSelectedAccount();
}

void MeController::onReady()
{
    try {
        m_base.ready();
    } catch (...) {
        fendal::dropFailure("MeController::onReady");
    }
    fendal::runDetached(getVersionCode(), this, QStringLiteral("MeController version"));
    updateUserInfo();
}

void MeController::onClose()
{
    m_base.close();
}

void MeController::followSelectedAccount()
{
    FendalManager *instances = m_base.pageContext().instances;
    if (!instances)
        return;
    // The raw manager pointer is good inside the callback, because the callback is run by a value
    // that belongs to that same manager.
    instances->currentChildUserId.subscribe(this, [this, instances](const qint64 &) {
        try {
            // The base must be switched before updateUserInfo, which reads through fendal(). If
            // the new account cannot be had, the return keeps the previous account's values on
            // show.
            m_base.setFendal(&instances->currentFendal());
        } catch (...) {
            fendal::dropFailure("MeController account switch");
            return;
        }
        updateUserInfo();
    });
}

void MeController::readAccount(const std::function<void(fendal::Fendal &)> &read)
{
    try {
        // Each caller reads one value in its own call, so a failure on the avatar does not keep
        // the nickname or the id from being refreshed.
        read(fendal());
    } catch (...) {
        // "UserService is not initialized": the values stay.
        fendal::dropFailure("MeController account data");
    }
}

void MeController::changeAvatar()
{
    readAccount([this](fendal::Fendal &f) { avatarUrl.set(f.user().loginUser().avatar()); });
}

void MeController::changeNickName()
{
    readAccount([this](fendal::Fendal &f) { displayName.set(f.user().loginUser().nickName()); });
}

void MeController::changeIm()
{
    readAccount([this](fendal::Fendal &f) { imId.set(f.user().loginUser().randomNo()); });
}

void MeController::refreshUserInfo()
{
    changeAvatar();
    changeNickName();
    changeIm();
}

void MeController::updateUserInfo()
{
    refreshUserInfo();
}

QCoro::Task<> MeController::getVersionCode()
{
    // The package information is read on a later turn, as it arrives on the platform.
    const auto alive = liveness();
    QTimer timer;
    timer.setSingleShot(true);
    // A zero timeout resumes the coroutine from the event loop, after the current call chain has
    // finished. The controller may be closed by then, hence the test that follows.
    timer.start(0);
    co_await timer;
    if (!alive)
        co_return;
    const QString version = QCoreApplication::applicationVersion();
    // An empty application version is not taken over, so the text keeps kInitialVersion from
    // onInit.
    if (!version.isEmpty())
        versionText.set(version);
}

QCoro::Task<> MeController::getWalletOrderUnreadCount()
{
    if (!m_services.desktop)
        co_return;
    auto request = m_services.desktop->requestWalletOrderUnreadCount();
    // Nothing is read from the result here; in this class walletUnreadCount is set by the
    // subscription made in onInit.
    co_await std::move(request);
}

QCoro::Task<> MeController::doLogOut()
{
    const auto alive = liveness();
    const PageContext &context = m_base.pageContext();
    // Both managers' objects are put into guarded pointers before the wait, as either may be
    // destroyed while the server is answering.
    QPointer<fendal::Fendal> main = context.instances ? context.instances->main() : nullptr;
    QPointer<LoginManager> login = context.login;
    auto request = logoutRequestOf(main);
    const CallResult<bool> accepted = co_await m_base.callDataService(std::move(request));
    // Three cases end here with the session untouched: this controller was closed, the call failed
    // and gave no value, or the server answered false.
    if (!alive || !accepted || !*accepted)
        co_return;
    qCInfo(lcSettings) << "logged out from the settings";
    // Bound to the login manager and not to this controller, so the local logout is not tied to
    // the life of the settings page.
    if (login)
        fendal::runDetached(login->handleLogout(), login, QStringLiteral("handleLogout"));
}

bool MeController::isBareHost(const QString &origin)
{
    return fendal::isBareHost(origin);
}

bool MeController::changePubnubServerLine(const std::optional<QString> &origin, const std::optional<QString> &label)
{
    const QString storedLabel = fendal::Storage::getString(kLineLabelKey);
    const QString newLabel = label && !label->isEmpty() ? *label : kDefaultLineLabel;
    // An empty store counts as the default label. With nothing stored, choosing "default" returns
    // false; with "A" stored, "A" returns false and "B" goes on. Only labels are compared, so the
    // same label with a new origin changes nothing.
    if ((storedLabel.isEmpty() ? kDefaultLineLabel : storedLabel) == (label ? *label : QString()))
        return false;
    const bool given = origin && !origin->isEmpty();
    // A missing or empty origin falls back to the configured one, which then skips the host check
    // below. That check comes before the first write, so a refused line leaves both the values and
    // the storage as they were.
    const QString newOrigin = given ? *origin : fendal::Settings::current().pubnubOrigin;
    // The server's origin must be a bare host; the default one is our own setting.
    if (given && !isBareHost(newOrigin)) {
        qCWarning(lcSettings) << "realtime line refused: its origin is not a host name";
        return false;
    }
    lineOrigin.set(newOrigin);
    lineLabel.set(newLabel);
    // Origin and label have to be stored before changeLineReconnect is started, because the
    // connections are rebuilt on the stored line.
    fendal::Storage::putString(kLineOriginKey, newOrigin);
    fendal::Storage::putString(kLineLabelKey, newLabel);
    qCInfo(lcSettings) << "realtime line chosen:" << newLabel << newOrigin;
    fendal::runDetached(changeLineReconnect(), this, QStringLiteral("MeController line switch"));
    return true;
}

QCoro::Task<> MeController::changeLineReconnect()
{
    const auto alive = liveness();
    OverlayHost *overlay = &window().overlay();
    // The overlay belongs to the window and may go during the wait, so it needs its own guard
    // beside the controller's liveness mark.
    const QPointer<OverlayHost> guard(overlay);
    overlay->showLoading(window().translations().tr(QStringLiteral("switching_line")));
    // Every account's connection is rebuilt on the stored line.
    if (FendalManager *instances = m_base.pageContext().instances)
        instances->reconnectRealtime();
    // The loading display stays for a fixed 2000 ms; the time does not depend on how long the
    // connections take.
    co_await fendal::sleepMs(kLineSwitchMs);
    if (!alive || !guard)
        co_return;
    showToastTextCenter(*overlay, window().translations().tr(QStringLiteral("switch_done")));
    overlay->dismissLoading();
}

} // namespace quorvi
