#pragma once

#include "engine/observable.h"
#include "engine/controller.h"
#include "config/linux_lifecycle_source.h"
#include "context/config_types.h"
#include "i18n/translations.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace fendal {
class ToastSink;
}

namespace quorvi {

class AppEngine;
class ChannelMessenger;
class Connectivity;
class DesktopIntegration;
class ErrorHooks;
class FpsMeter;
class ImLifecycleUtil;
class SubWindow;

// What a sub-window's engine is started with: ["multi_window", "<number>", "<json object>"].
struct SubWindowArguments {
    int windowId = 0;
    QJsonObject arguments;

    // Null for the main window's arguments (none, or a first argument other than "multi_window").
    static std::optional<SubWindowArguments> parse(const QStringList &args);
    // "code" (default "en") and "countryCode" (default "US").
    AppLocale locale() const;
};

// Holds one observable flag for the pages of the main window.
class GlobalService : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    Rx<bool> flag{false};
};

// A sub-window's engine: its window shows a SubWindow page in the window's own locale. It starts
// no library instance, hooks or watchers.
class SubWindowApp : public QObject {
    Q_OBJECT
public:
    SubWindowApp(SubWindowArguments arguments, ChannelMessenger *messenger, QObject *parent = nullptr);
    ~SubWindowApp() override;

    AppEngine &engine() const { return *m_engine; }
    QWidget *window() const;
    SubWindow *page() const { return m_page; }
    ChannelMessenger *messenger() const;

private:
    std::unique_ptr<AppEngine> m_engine;
    SubWindow *m_page = nullptr;
    QPointer<ChannelMessenger> m_messenger;
};

// The main window's start-up: the error hooks, the realtime log routing, the configuration
// sequence (preferences, language files, the main library instance with its message manager,
// the network watcher) and the first page, chosen by whether a token is stored.
class AppStartUp : public QObject {
    Q_OBJECT
public:
    // The logger whose name begins each routed realtime log line.
    static inline const QString kRealtimeLoggerName = QStringLiteral("RealtimeClient");
    // The main window's child-account refresh follows it by this much.
    static constexpr int kChildAccountDelayMs = 500;
    // The preference that puts a frame-rate meter over the window.
    static inline const QString kShowFpsKey = QStringLiteral("isShowFPS");

    struct Options {
        ChannelMessenger *messenger = nullptr;
        // The platform's connectivity service unless given.
        std::unique_ptr<Connectivity> connectivity;
        // The desktop's notifications, sounds, badges and windows; none: the desktop's own.
        std::function<std::unique_ptr<DesktopIntegration>(AppEngine &)> desktop;
        // The deployment settings' server and realtime keys unless given.
        std::optional<fendal::ServerConfig> server;
        std::optional<fendal::PubNubConfig> pubNub;
        // The desktop's buses whose sleep, lock and screen saver the lifecycle follows besides the
        // main window's hiding and showing; none: the window alone.
        std::optional<fendal::SessionBuses> lifecycleBuses;
    };

    explicit AppStartUp(Options options, QObject *parent = nullptr);
    ~AppStartUp() override;

    // Runs the guarded start-up to its end; what escapes it goes to the zone error hook, and then
    // the window shows the error view instead of the application.
    QCoro::Task<> run();

    AppEngine &engine() const { return *m_engine; }
    QWidget *window() const;
    ErrorHooks &errorHooks() const { return *m_errorHooks; }
    ImLifecycleUtil *lifecycle() const { return m_lifecycle; }
    // What every library instance follows as the application's lifecycle; null until the main
    // instance is made.
    fendal::LinuxAppLifecycleSource *lifecycleSource() const { return m_lifecycleSource.get(); }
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

    Options m_options;
    std::unique_ptr<fendal::ToastSink> m_toastSink;
    // Outlives the engine and the instances it owns, which follow it.
    std::unique_ptr<fendal::LinuxAppLifecycleSource> m_lifecycleSource;
    std::unique_ptr<AppEngine> m_engine;
    std::unique_ptr<ErrorHooks> m_errorHooks;
    ImLifecycleUtil *m_lifecycle = nullptr;
    QPointer<FpsMeter> m_fpsMeter;
    bool m_started = false;
    QString m_firstRoute;
};

// App's entry for one window: starts the sub-window's or the main window's engine. The returned
// object owns the engine; it lives until the application quits.
QObject *appMain(const QStringList &args, ChannelMessenger *messenger);

} // namespace quorvi
