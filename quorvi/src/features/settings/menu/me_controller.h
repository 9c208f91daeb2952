#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "pubnub/realtime_line.h"

#include <QCoroTask>
#include <optional>

namespace quorvi {

class AppMemoryManager;
class ControllerRegistry;
class DesktopIntegration;
class NetworkStatusSource;

// What the settings area uses of the window besides its page context; each may be absent (a
// window without the desktop's own integration has no memory watchdog).
struct SettingsServices {
    AppMemoryManager *memory = nullptr;
    DesktopIntegration *desktop = nullptr;
    NetworkStatusSource *network = nullptr;
};

// What the settings tab hands its views: the page context their controllers are made with, the
// window's services, and the route of the page hosting the tab (its controllers leave with it).
struct SettingsContext {
    PageContext pages;
    SettingsServices services;
    QString route;
};

// The controller that the settings menu and every settings page share: what the menu shows of the
// signed-in account, the version, the realtime line, the page shown beside the menu, and the
// logout. It follows the account selected in the main window; the logout is the application's
// and goes through the main account.
class MeController : public SettingsPageController {
    Q_OBJECT
public:
    static inline const QString kInitialVersion = QStringLiteral("1.0.0");
    static inline const QString kLineOriginKey = fendal::kRealtimeOriginKey;
    static inline const QString kLineLabelKey = fendal::kRealtimeLabelKey;
    static inline const QString kDefaultLineLabel = QStringLiteral("default");
    static constexpr int kLineSwitchMs = 2000;

    // Only a bare host name (letters, digits, '-' and '.') is taken as a line's origin: anything
    // else could point the realtime connection at a path, a port or another scheme.
    static bool isBareHost(const QString &origin);

    MeController(const PageContext &context, SettingsServices services);
    ~MeController() override;

    // The registered one (the settings tab registers it, or a factory for it, before any view);
    // throws fendal::Exception when there is none or another kind is registered.
    static MeController &of(ControllerRegistry &registry);

    Rx<QString> avatarUrl{QString()};
    Rx<QString> displayName{QString()};
    Rx<QString> imId{QString()};
    Rx<QString> versionText{QString()};
    Rx<QString> lineLabel{QString()};
    Rx<QString> lineOrigin{QString()};
    Rx<int> pageIndex{0};
    Rx<int> walletUnreadCount{0};

    BaseController &base() { return m_base; }
    fendal::Fendal &fendal() { return m_base.fendal(); }
    WindowContext &window() const { return m_base.window(); }
    const SettingsServices &services() const { return m_services; }

    void changeAvatar();
    void changeNickName();
    void changeIm();
    void refreshUserInfo() override;
    void updateUserInfo();
    QCoro::Task<> getVersionCode();
    QCoro::Task<> getWalletOrderUnreadCount();
    // Logs the application out through the main account, once the server has accepted.
    QCoro::Task<> doLogOut();
    // Stores the chosen realtime line unless its name is the stored one, then reconnects every
    // account's realtime connection to it; an origin that is not a bare host name is neither
    // stored nor applied. False when nothing changed.
    bool changePubnubServerLine(const std::optional<QString> &origin, const std::optional<QString> &label);
    QCoro::Task<> changeLineReconnect();

    // The build number of the package, beside its version (the version page's toast).
    QString buildNumber;

protected:
    void onInit() override;
    void onReady() override;
    void onClose() override;

private:
    // Runs `read` against the account data; without a user service the values stay.
    void readAccount(const std::function<void(fendal::Fendal &)> &read);
    void followSelectedAccount();

    MemberBaseController m_base;
    SettingsServices m_services;
};

} // namespace quorvi
