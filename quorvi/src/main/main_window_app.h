#pragma once

#include "base/base_controller.h"
#include "config/linux_lifecycle_source.h"
#include "context/config_types.h"
#include "engine/controller.h"
#include "engine/observable.h"
#include "i18n/translations.h"
#include "desktop/audio_output.h"
#include "main/owned_parts.h"
#include "manager/connectivity.h"
#include "manager/desktop_integration.h"
#include "utils/im_file_util.h"
#include "voice_call/rtc/rtc_engine.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QDateTime;
class QWidget;

namespace fendal {
class Fendal;
class ToastSink;
}

namespace quorvi {

class AppDesktop;
class AppEngine;
class BurningMessageTimerManager;
class ChannelMessenger;
class ChatNavigation;
class CheckNetwork;
class ErrorHooks;
class FendalManager;
class FileDownloadManager;
class FpsMeter;
class ImLifecycleUtil;
class LoginManager;
class MessageFloatingController;
class UserInfoManager;
class VoiceCallManager;
class WindowConfig;

// Holds one observable flag for the pages of the main window.
class GlobalService : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    Rx<bool> flag{false};
};

// What the main window's owner is made with.
struct MainWindowOptions {
    // The host's channels; none: calls to the host are answered "not implemented".
    ChannelMessenger *messenger = nullptr;
    // The platform's connectivity service unless given.
    std::unique_ptr<Connectivity> connectivity;
    // The desktop's notifications, sounds, badges and windows; none: the desktop's own.
    std::unique_ptr<DesktopIntegration> desktop;
    // The sound output of the desktop's own integration; Qt Multimedia unless given.
    std::unique_ptr<AudioOutput> audio;
    // Opens files and addresses for the window's pages; the desktop's opener unless given.
    std::unique_ptr<IMFileUtil> fileUtil;
    // The deployment settings' server and realtime keys unless given.
    std::optional<fendal::ServerConfig> server;
    std::optional<fendal::PubNubConfig> pubNub;
    // The engine of the main account's calls; the library's own (LocalRtcEngine) unless given.
    std::unique_ptr<fendal::rtc::IRtcEngine> rtcEngine;
    // The desktop's buses whose sleep, lock and screen saver the lifecycle follows besides the
    // main window's hiding and showing; none: the window alone.
    std::optional<fendal::SessionBuses> lifecycleBuses;
};

// The main window's owner: it makes the window's kernel and then every part of the window in the
// order they use each other (the library instances, the error hooks, the window's roles, the
// desktop integration, the managers), gives the router its routes, and ends them in reverse
// after the pages and controllers, which use them all. Lower code is given what it needs; it
// never reaches this owner. run() is the start-up: the error hooks, the realtime log routing,
// the configuration sequence (preferences, language files, the main library instance with its
// message manager, the network watcher) and the first page, chosen by whether a token is stored.
class MainWindowApp : public QObject {
    Q_OBJECT
public:
    // The logger whose name begins each routed realtime log line.
    static inline const QString kRealtimeLoggerName = QStringLiteral("RealtimeClient");
    // The main window's child-account refresh follows it by this much.
    static constexpr int kChildAccountDelayMs = 500;
    // The preference that puts a frame-rate meter over the window.
    static inline const QString kShowFpsKey = QStringLiteral("isShowFPS");

    using Options = MainWindowOptions;

    explicit MainWindowApp(Options options = {}, QObject *parent = nullptr);
    ~MainWindowApp() override;

    // Runs the guarded start-up to its end; what escapes it goes to the zone error hook, and then
    // the window shows the error view instead of the application.
    QCoro::Task<> run();
    // Sets the main instance and starts what works with it: the lifecycle every instance follows
    // (logged through the main one), its message manager, the network watcher and the voice-call
    // manager (the start-up calls it once the instance is made). Throws when one is set already.
    void attachMain(std::unique_ptr<fendal::Fendal> main);

    // --- the window's parts, in the order they are made ---
    AppEngine &engine() const { return *m_engine; }
    QWidget *window() const;
    IMFileUtil &fileUtil() const { return *m_fileUtil; }
    FendalManager &fendalManager() const { return *m_instances; }
    ErrorHooks &errorHooks() const { return *m_errorHooks; }
    WindowConfig &windowConfig() const { return *m_windowConfig; }
    ChatNavigation &chats() const { return *m_chats; }
    UserInfoManager &userInfo() const { return *m_userInfo; }
    DesktopIntegration &desktop() const { return *m_desktop; }
    // The desktop's own integration; null while another one (a test's) is installed.
    AppDesktop *appDesktop() const;
    LoginManager &loginManager() const { return *m_loginManager; }
    FileDownloadManager &fileDownloads() const { return *m_fileDownloads; }
    BurningMessageTimerManager &burningTimers() const { return *m_burningTimers; }
    CheckNetwork &checkNetwork() const { return *m_checkNetwork; }
    // The voice-call manager, registered as the window's CallController; null until the main
    // instance is attached.
    VoiceCallManager *voiceCallManager() const;
    // What the window's page controllers are made with.
    PageContext pageContext() const;
    // The floating button's controller, which the shell holds while the window shows pages:
    // registered at the first call.
    MessageFloatingController &floatingController();
    // The parts by name, in the order they were made (they end in reverse).
    OwnedParts &parts() { return m_parts; }

    ImLifecycleUtil *lifecycle() const { return m_lifecycle; }
    // What every library instance follows as the application's lifecycle; null until the main
    // instance is attached.
    fendal::LinuxAppLifecycleSource *lifecycleSource() const;
    // True once the first page is shown.
    bool isStarted() const { return m_started; }
    // The route the application started on.
    QString firstRoute() const { return m_firstRoute; }
    // The window's frame-rate meter; null unless "isShowFPS" was set at the start.
    FpsMeter *fpsMeter() const;

    // "<logger>: [yyyy-MM-dd HH:mm:ss.mmm] <level>: <message>"; level "severe" for an error,
    // "warning" otherwise.
    static QString realtimeLogLine(const QString &logger, const QDateTime &time, bool isError, const QString &message);

Q_SIGNALS:
    void started();

protected:
    // The main window's hiding, minimising and showing go to the lifecycle source.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> configInit();
    QCoro::Task<> app();
    AppLocale startLocale() const;
    void routeRealtimeLog(bool isError, const QString &message);
    void wrapPages();
    void showFailure();

    std::optional<fendal::ServerConfig> m_server;
    std::optional<fendal::PubNubConfig> m_pubNub;
    std::optional<fendal::SessionBuses> m_lifecycleBuses;
    std::unique_ptr<fendal::rtc::IRtcEngine> m_rtcEngine;
    OwnedParts m_parts;
    AppEngine *m_engine = nullptr;
    fendal::ToastSink *m_toastSink = nullptr;
    std::unique_ptr<fendal::LinuxAppLifecycleSource> *m_lifecycleSource = nullptr;
    IMFileUtil *m_fileUtil = nullptr;
    FendalManager *m_instances = nullptr;
    ErrorHooks *m_errorHooks = nullptr;
    WindowConfig *m_windowConfig = nullptr;
    ChatNavigation *m_chats = nullptr;
    UserInfoManager *m_userInfo = nullptr;
    DesktopIntegration *m_desktop = nullptr;
    LoginManager *m_loginManager = nullptr;
    FileDownloadManager *m_fileDownloads = nullptr;
    BurningMessageTimerManager *m_burningTimers = nullptr;
    CheckNetwork *m_checkNetwork = nullptr;
    ImLifecycleUtil *m_lifecycle = nullptr;
    QPointer<VoiceCallManager> m_voiceCall;
    QPointer<FpsMeter> m_fpsMeter;
    bool m_started = false;
    QString m_firstRoute;
    // Why the account could never connect ("" when the realtime keyset is whole).
    QString m_missingRealtimeKey;
};

} // namespace quorvi
