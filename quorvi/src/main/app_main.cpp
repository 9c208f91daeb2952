#include "main/app_main.h"

#include "main/main_window_app.h"
#include "sub_window/sub_window_app.h"
#include "util/detached.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QWidget>
#include <cstdio>

namespace quorvi {

QObject *appMain(const QStringList &args, ChannelMessenger *messenger)
{
    QObject *owner = nullptr;
    if (std::optional<SubWindowArguments> sub = SubWindowArguments::parse(args)) {
        // The multi-window service places, titles and shows it.
        owner = new SubWindowApp(std::move(*sub), messenger);
    } else {
        auto *mainWindow = new MainWindowApp(MainWindowApp::Options{
            .messenger = messenger,
            .lifecycleBuses = fendal::SessionBuses{QDBusConnection::systemBus(), QDBusConnection::sessionBus()}});
        // The start-up benchmark waits for this line.
        if (qEnvironmentVariableIsSet("TESSBON_STARTUP_REPORT")) {
            QObject::connect(mainWindow, &MainWindowApp::started, mainWindow, [] {
                std::fputs("tessbon: first page shown\n", stdout);
                std::fflush(stdout);
            });
        }
        fendal::runDetached(mainWindow->run(), mainWindow, QStringLiteral("start-up"));
        owner = mainWindow;
    }
    endWithApplication(owner);
    return owner;
}

void endWithApplication(QObject *owner)
{
    // Everything a window's owner holds ends with the application, its stores closed in order.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [guard = QPointer<QObject>(owner)] { delete guard.data(); });
}

} // namespace quorvi
