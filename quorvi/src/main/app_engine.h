#pragma once

#include "engine/controller_registry.h"
#include "engine/observable.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "manager/connectivity.h"

#include <QObject>
#include <memory>

class QWidget;

namespace quorvi {

class BurningMessageTimerManager;
class CheckNetwork;
class DesktopIntegration;
class FendalManager;
class FileDownloadManager;
class LoginManager;
class UserInfoManager;
class WindowConfig;
class OverlayHost;
class Router;
class IMFileUtil;
class ThrottleTable;

// One engine per top-level window. It owns the window's controllers, routes, translations and
// overlay layer; the main window's engine also owns the library instances and the network state.
// Engines share no objects.
class AppEngine : public WindowContext {
    Q_OBJECT
public:
    // `connectivity`: the platform's service, replaced by a fake in tests (main engine only).
    explicit AppEngine(Role role, std::unique_ptr<Connectivity> connectivity = nullptr, QObject *parent = nullptr);
    ~AppEngine() override;

    Role role() const override { return m_role; }
    // The window's content: the page stack (main window) with the overlay layer above it.
    QWidget *root() const override { return m_root.get(); }
    ControllerRegistry &registry() override { return m_registry; }
    Translations &translations() override { return *m_translations; }
    Router *router() const override { return m_router.get(); }
    OverlayHost &overlay() const override { return *m_overlay; }
    ThrottleTable &throttle() const override { return *m_throttle; }
    FendalManager *fendalManager() const { return m_fendalManager.get(); }
    // Made at first use; main window only, after the main instance is set (throws otherwise).
    CheckNetwork &checkNetwork();
    // Opens files and addresses for this window's pages (the desktop's opener unless replaced).
    IMFileUtil &fileUtil();
    void setFileUtil(std::unique_ptr<IMFileUtil> fileUtil);

    // The desktop's notifications, sounds, badges and window switch (main window only); throws
    // fendal::Exception while none is installed.
    DesktopIntegration &desktop() const;
    void setDesktop(std::unique_ptr<DesktopIntegration> desktop);
    // The login and logout sequences of the application (main window only).
    LoginManager &loginManager();
    // Display data of every user met, by uuid; lives as long as the engine.
    UserInfoManager &userInfo();
    // Save-as and plain downloads of file messages.
    FileDownloadManager &fileDownloads();
    // Made at first use; main window only, after the main instance is set (throws otherwise).
    BurningMessageTimerManager &burningTimers();
    // The main window's roles, geometry and tray (desktop/window_config.h); made at first use,
    // main window only (throws otherwise).
    WindowConfig &windowConfig();

    // The channel of the chat open in the main window; empty when none.
    Rx<QString> currentChatChannel{QString()};

    // Shows `content` as the window's page (a sub-window has no routes).
    void setContent(QWidget *content);

private:
    void retranslatePages();

    Role m_role;
    std::unique_ptr<FendalManager> m_fendalManager;
    std::unique_ptr<Connectivity> m_connectivity;
    std::unique_ptr<CheckNetwork> m_checkNetwork;
    std::unique_ptr<DesktopIntegration> m_desktop;
    std::unique_ptr<LoginManager> m_loginManager;
    std::unique_ptr<UserInfoManager> m_userInfo;
    std::unique_ptr<FileDownloadManager> m_fileDownloads;
    std::unique_ptr<BurningMessageTimerManager> m_burningTimers;
    std::unique_ptr<WindowConfig> m_windowConfig;
    std::unique_ptr<IMFileUtil> m_fileUtil;
    std::unique_ptr<Translations> m_translations;
    ControllerRegistry m_registry;
    std::unique_ptr<QWidget> m_root;
    OverlayHost *m_overlay = nullptr;
    ThrottleTable *m_throttle = nullptr;
    std::unique_ptr<Router> m_router;
};

} // namespace quorvi
