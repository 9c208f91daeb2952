/*
 * Compares the memory footprint reported by the host with a chosen threshold and offers a restart
 * when it is exceeded. start() applies the stored threshold and then the timer; each tick runs
 * checkMemory, which may lead to showMemoryWarning and, from its first button, to restartApp. The
 * checking interval doubles as the minimum gap between two warnings, so changing it affects both.
 * Coroutines and dialog callbacks hold guarded pointers, because this object may be destroyed
 * before they continue.
 */
#include "desktop/app_memory_manager.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "channel/method_call.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "exception/im_error.h"
#include "manager/fendal_manager.h"
#include "storage/storage.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QProcess>
#include <exception>

namespace quorvi {

AppMemoryManager::AppMemoryManager(WindowContext &window, FendalManager &instances, MethodChannel &app, QObject *parent)
    : QObject(parent), m_window(window), m_instances(instances), m_app(app)
{
    // A detached child keeps running after this process ends, which the restart relies on.
    startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // A quit rather than an immediate exit: the preferences and stores are written on the way out.
    exitProcess = [](int code) { QCoreApplication::exit(code); };
}

AppMemoryManager::~AppMemoryManager() = default;

void AppMemoryManager::start()
{
    // The desktop toolkit reports no memory pressure: didHaveMemoryPressure has no source here.
    const QString stored = fendal::Storage::contains(kThresholdKey) ? fendal::Storage::getString(kThresholdKey)
                                                                    : kDefaultThreshold;
    setupMemoryThreshold(stored);
    setupTimer();
}

bool AppMemoryManager::isRunning() const
{
    return m_timer && m_timer->isActive();
}

qint64 AppMemoryManager::bytesFor(const QString &text)
{
    // The units are binary: "3GB" is 3 * 1073741824 = 3221225472 bytes. "100MB" is accepted here
    // although thresholdOptions does not offer it.
    static const QHash<QString, qint64> table{
        {QStringLiteral("100MB"), 104857600},   {QStringLiteral("1GB"), 1073741824},
        {QStringLiteral("2GB"), 2147483648},    {QStringLiteral("3GB"), 3221225472},
        {QStringLiteral("4GB"), 4294967296},    {QStringLiteral("5GB"), 5368709120},
    };
    return table.value(text, kDefaultThresholdBytes);
}

void AppMemoryManager::setupMemoryThreshold(const QString &text)
{
    thresholdBytes = bytesFor(text);
    currentThreshold.set(text);
}

QCoro::Task<> AppMemoryManager::changeMemoryThreshold(QString text)
{
    // Applied before the check below, so that check already compares with the new value. With 1.5
    // GiB in use, choosing "1GB" can warn without waiting for the next tick.
    setupMemoryThreshold(text);
    fendal::Storage::putString(kThresholdKey, text);
    log(QStringLiteral("MemoryManager 设置内存阈值：") + text);
    co_await checkMemory();
}

QCoro::Task<qint64> AppMemoryManager::getMemoryBytes()
{
    const QVariant answer = co_await callMethod(m_app, QStringLiteral("getAppMemory"));
    // 0 is below every threshold in the table, so a host that gives no answer leads to no warning.
    if (answer.isNull() || !answer.isValid())
        co_return 0;
    co_return answer.toLongLong();
}

QCoro::Task<> AppMemoryManager::checkMemory()
{
    const QPointer<AppMemoryManager> self(this);
    const qint64 bytes = co_await getMemoryBytes();
    // The guard is tested first, since the threshold is a member. A footprint equal to the
    // threshold does not warn: at "2GB", 2147483648 bytes pass and one byte more does not.
    if (!self || bytes <= thresholdBytes)
        co_return;
    // Logged in MiB: 3221225472 bytes appear as 3072.
    log(QStringLiteral("MemoryManager 应用内存过高：") + QString::number(double(bytes) / 1048576.0, 'g', 15));
    showMemoryWarning();
}

void AppMemoryManager::didHaveMemoryPressure()
{
    log(QStringLiteral("MemoryManager didHaveMemoryPressure 内存警告"));
}

void AppMemoryManager::showMemoryWarning()
{
    if (isWarningShown)
        return;
    const QDateTime now = fendal::Clock::now();
    // Holds back checks that come between ticks, such as the one after a threshold change: with an
    // interval of 600, a warning 120 seconds after the last one is skipped.
    if (lastWarningTime && lastWarningTime->secsTo(now) < checkIntervalSeconds)
        return;
    lastWarningTime = now;
    // Stays set while the dialog waits for an answer; both button callbacks clear it.
    isWarningShown = true;

    const Translations &t = m_window.translations();
    const QPointer<AppMemoryManager> self(this);
    AlertDialogOptions options;
    options.title = t.tr(QStringLiteral("prompt"));
    options.content = t.tr(QStringLiteral("memory_warning"));
    options.button1OnPressed = [self] {
        if (!self)
            return;
        self->isWarningShown = false;
        fendal::runDetached(self->restartApp(), self, QStringLiteral("MemoryManager restartApp"));
    };
    // The argument is kRemindIntervalSeconds in minutes, 300 / 60 = 5, and must be changed
    // together with it.
    options.button2Text = t.trArgs(QStringLiteral("remind_later"), {QStringLiteral("5")});
    options.button2OnPressed = [self] {
        if (!self)
            return;
        self->isWarningShown = false;
        self->log(QStringLiteral("MemoryManager 稍后提醒"));
        self->checkIntervalSeconds = kRemindIntervalSeconds;
        // Restarts the countdown from the press. With a warning at 0 s and a press at 40 s, the
        // next tick comes at 340 s and passes the 300 s gap test. Later ticks keep the shorter
        // interval.
        self->setupTimer();
    };
    options.isSameMobileStyle = true;
    m_dialog = CommonDialog::showAlertDialog(m_window.overlay(), t.tr(QStringLiteral("restart")), std::move(options));
}

OverlayDialog *AppMemoryManager::warningDialog() const
{
    // The pointer turns null when the dialog is destroyed, but a closed dialog may still exist, so
    // both cases are tested.
    return m_dialog && !m_dialog->isClosed() ? m_dialog.data() : nullptr;
}

QCoro::Task<> AppMemoryManager::restartApp()
{
    const QPointer<AppMemoryManager> self(this);
    // Awaited, unlike log(), so that the line is written before the process begins to exit.
    co_await logAwaited(QStringLiteral("MemoryManager 重启应用"));
    if (!self)
        co_return;
    std::exception_ptr failure;
    try {
        // The running program itself (the host that loaded App), started again with its arguments.
        const QString program = QCoreApplication::applicationFilePath();
        if (program.isEmpty())
            throw fendal::Exception(QStringLiteral("the running program's path is unknown"));
        co_await logAwaited(QStringLiteral("MemoryManager macos 重启应用 appPath: ") + program);
        if (!self)
            co_return;
        // The first argument is the program's own path and is dropped: "app --x" passes on only
        // "--x". An empty hook counts as a failed start.
        if (!startDetached || !startDetached(program, QCoreApplication::arguments().mid(1)))
            throw fendal::Exception(QStringLiteral("cannot start ") + program);
        if (exitProcess)
            exitProcess(0);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exit is reached only after a successful start, so after a failed one this process keeps
    // running and its timer goes on checking.
    if (failure && self)
        log(QStringLiteral("MemoryManager restartApp 失败：") + fendal::describeException(failure));
}

void AppMemoryManager::setupTimer()
{
    // Created and connected once, so repeated calls only restart it and one timeout does not run
    // several checks.
    if (!m_timer) {
        m_timer = new fendal::ClockTimer(this);
        connect(m_timer, &fendal::ClockTimer::timeout, this, [this] {
            // A failing check ends there; its error goes to the log of failures, the next tick tries again.
            fendal::runDetached(checkMemory(), this, QStringLiteral("MemoryManager check"));
        });
    }
    m_timer->stop();
    // The timer takes milliseconds: 600 seconds become 600000.
    m_timer->start(checkIntervalSeconds * 1000);
}

void AppMemoryManager::log(const QString &text)
{
    // Without a main instance there is no log file to write to, and the line is dropped.
    if (fendal::Fendal *main = m_instances.main())
        fendal::runDetached(main->logFile().writeToLogFile(text), main, QStringLiteral("MemoryManager log"));
}

// The text is taken by value because the coroutine can suspend while a caller's temporary string
// goes away.
QCoro::Task<> AppMemoryManager::logAwaited(QString text)
{
    if (fendal::Fendal *main = m_instances.main())
        co_await main->logFile().writeToLogFile(text);
}

} // namespace quorvi
