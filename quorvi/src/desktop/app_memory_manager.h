#pragma once

#include "engine/observable.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class FendalManager;
class MethodChannel;
class OverlayDialog;
class WindowContext;

// Watches the process's memory footprint (asked of the host) and offers a restart when it is
// above the user's threshold. Timing runs on the library's clock.
class AppMemoryManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kThresholdKey = QStringLiteral("memory_threshold");
    static inline const QString kDefaultThreshold = QStringLiteral("2GB");
    static constexpr qint64 kDefaultThresholdBytes = 2147483648;
    static constexpr int kCheckIntervalSeconds = 600;
    static constexpr int kRemindIntervalSeconds = 300;

    // `window`: the main window, which shows the warning; `instances`: the main instance's log;
    // `app`: the host's "com.quorvi.channel".
    AppMemoryManager(WindowContext &window, FendalManager &instances, MethodChannel &app, QObject *parent = nullptr);
    ~AppMemoryManager() override;

    std::optional<QDateTime> lastWarningTime;
    int checkIntervalSeconds = kCheckIntervalSeconds;
    const QStringList thresholdOptions{QStringLiteral("1GB"), QStringLiteral("2GB"), QStringLiteral("3GB"),
                                       QStringLiteral("4GB"), QStringLiteral("5GB")};
    qint64 thresholdBytes = kDefaultThresholdBytes;
    Rx<QString> currentThreshold{kDefaultThreshold};
    bool isWarningShown = false;

    // Applies the stored threshold and starts the periodic check (once, at start-up).
    void start();
    bool isRunning() const;
    // The table's bytes for `text` (2 GiB for a text not in it); the text is shown as given.
    void setupMemoryThreshold(const QString &text);
    static qint64 bytesFor(const QString &text);
    // Sets, stores and logs the threshold, then checks at once.
    QCoro::Task<> changeMemoryThreshold(QString text);
    // The host's footprint in bytes; no answer counts as 0.
    QCoro::Task<qint64> getMemoryBytes();
    // One check: the warning when the footprint is above the threshold.
    QCoro::Task<> checkMemory();
    void didHaveMemoryPressure();
    // At most once per period, never two at a time.
    void showMemoryWarning();
    QCoro::Task<> restartApp();
    OverlayDialog *warningDialog() const;

    // Restart: starts `program` with `arguments` on its own (true when it started), then ends this
    // process. Replaced in tests.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    std::function<void(int code)> exitProcess;

private:
    void setupTimer();
    void log(const QString &text);
    QCoro::Task<> logAwaited(QString text);

    WindowContext &m_window;
    FendalManager &m_instances;
    MethodChannel &m_app;
    fendal::ClockTimer *m_timer = nullptr;
    QPointer<OverlayDialog> m_dialog;
};

} // namespace quorvi
