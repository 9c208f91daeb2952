/*
 * Routes Qt's messages into the main instance's log file. The static handler finds the installed
 * object through a global pointer and sorts by type: debug and info end there, warnings go only to
 * the earlier handler, critical and fatal ones are logged and then passed on as well. Logging
 * happens on the thread this object belongs to, and the writes run detached, so nobody waits for
 * them.
 */
#include "main/error_hooks.h"

#include "config/fendal.h"
#include "manager/fendal_manager.h"
#include "util/detached.h"

#include <QPointer>
#include <QThread>
#include <atomic>
#include <execinfo.h>

namespace quorvi {

namespace {
// Qt's message handler is a plain function: it finds the installed hooks here.
std::atomic<ErrorHooks *> g_installed{nullptr};
// A line written while a message is handled must not come back through the handler.
thread_local bool t_handling = false;
} // namespace

ErrorHooks::ErrorHooks(FendalManager &manager, QObject *parent) : QObject(parent), m_manager(manager) {}

ErrorHooks::~ErrorHooks() { uninstall(); }

void ErrorHooks::install()
{
    // A second install would save our own handler as the previous one, and it would then call
    // itself without end.
    if (isInstalled())
        return;
    // Set before the handler goes in, so the first message already finds its hooks.
    g_installed = this;
    m_previous = qInstallMessageHandler(&ErrorHooks::messageHandler);
}

void ErrorHooks::uninstall()
{
    if (!isInstalled())
        return;
    qInstallMessageHandler(m_previous);
    g_installed = nullptr;
    m_previous = nullptr;
}

bool ErrorHooks::isInstalled() const { return g_installed.load() == this; }

QString ErrorHooks::frameworkLine(const QString &details)
{
    return QStringLiteral("IMErrorDetail:") + details + QStringLiteral(" \n");
}

QString ErrorHooks::zoneLine(const QString &error, const QString &stackTrace)
{
    return QStringLiteral("IMLogError:") + error + QStringLiteral(" \n IMLogStackTrace:") + stackTrace + QStringLiteral(" \n");
}

QString ErrorHooks::currentStackTrace()
{
    void *frames[32];
    const int count = backtrace(frames, 32);
    char **symbols = backtrace_symbols(frames, count);
    QStringList lines;
    // Frame 0 is this function itself and is skipped. If the symbols could not be allocated, the
    // trace is empty.
    for (int i = 1; symbols && i < count; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // One block holds the array and its strings, so a single free releases everything.
    free(symbols);
    return lines.join(QLatin1Char('\n'));
}

void ErrorHooks::onFrameworkError(const QString &details)
{
    if (details.contains(QLatin1String("smaller timestamp")))
        return;
    // One error makes two entries: first the one with the stack trace, then the framework line.
    onZoneError(details, currentStackTrace());
    write(frameworkLine(details));
}

void ErrorHooks::onZoneError(const QString &error, const QString &stackTrace)
{
    write(zoneLine(error, stackTrace));
}

void ErrorHooks::onPlatformError(const QString &text)
{
    write(text);
}

void ErrorHooks::write(const QString &line)
{
    // Without a main instance there is no log to write to, and the line is dropped.
    fendal::Fendal *main = m_manager.main();
    if (!main)
        return;
    fendal::runDetached(main->logFile().writeToLogFile(line), main, QStringLiteral("ErrorHooks"));
}

void ErrorHooks::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ErrorHooks *hooks = g_installed.load();
    if (!hooks)
        return;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        // Console prints of the application are dropped.
        return;
    case QtWarningMsg:
        if (hooks->m_previous)
            hooks->m_previous(type, context, message);
        return;
    case QtCriticalMsg:
    case QtFatalMsg:
        break;
    }
    // A critical message raised on this thread while another is being handled skips the log but
    // still reaches the earlier handler.
    if (!t_handling) {
        t_handling = true;
        if (QThread::currentThread() == hooks->thread()) {
            hooks->onFrameworkError(message);
        } else {
            // The log is written on the main window's loop.
            QPointer<ErrorHooks> target(hooks);
            QMetaObject::invokeMethod(hooks, [target, message] {
                if (target)
                    target->onFrameworkError(message);
            }, Qt::QueuedConnection);
        }
        t_handling = false;
    }
    if (hooks->m_previous)
        hooks->m_previous(type, context, message);
}

} // namespace quorvi
