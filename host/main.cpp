#include "channel/method_channel.h"
#include "channel/multi_window_host.h"
#include "linux_host_services.h"
#include "main/app_entry.h"
#include "main_window_plugins.h"
#include "single_instance.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <cstdio>
#include <vector>

namespace {
// App sits beside the program in the build folder, and in its own library folder once installed.
QString appLibraryPath()
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(QStringLiteral("libApp.so"));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(programDir.filePath(QStringLiteral(TESSBON_INSTALLED_APP_DIR "/libApp.so")));
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessbon"));
    QApplication::setApplicationVersion(QStringLiteral(TESSBON_VERSION));
    // Ties the windows and notifications to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tessbon"));
    // Closing the last window never ends the process: App decides when to quit.
    QApplication::setQuitOnLastWindowClosed(false);

    // One running copy per documents folder: a second start shows the running copy's main window
    // and ends before anything of App is loaded.
    host::LinuxHostServices services(QDBusConnection::sessionBus());
    host::SingleInstance instance(services.documentsFolder(), QDBusConnection::sessionBus());
    // The desktop entry's "Quit" action: the running copy quits, nothing starts here.
    if (QCoreApplication::arguments().contains(host::SingleInstance::kQuitArgument)) {
        if (instance.quitRunningCopy() != host::SingleInstance::QuitOutcome::refused)
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));
        return 1;
    }
    switch (instance.claim()) {
    case host::SingleInstance::Outcome::first:
        break;
    case host::SingleInstance::Outcome::activated:
        return 0;
    case host::SingleInstance::Outcome::refused:
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));
        return 1;
    }

    QLibrary appLibrary(appLibraryPath());
    auto entry = reinterpret_cast<TessbonAppMain>(appLibrary.resolve("tessbon_app_main"));
    if (!entry) {
        std::fprintf(stderr, "Tessbon: cannot load App: %s\n", qPrintable(appLibrary.errorString()));
        return 1;
    }

    // The main window's channels and their host side; they live as long as the process. App
    // makes and manages its own windows.
    quorvi::ChannelMessenger messenger;
    host::MainWindowPlugins plugins(messenger, services);
    QObject::connect(&instance, &host::SingleInstance::quitRequested, &messenger,
                     [&messenger] { host::SingleInstance::quitApplication(messenger); });

    // Later windows (the media preview) get a messenger of their own without the plugins above,
    // and run in this process on App's same entry.
    quorvi::MultiWindowHost windows(messenger, [entry](const QStringList &args, quorvi::ChannelMessenger *windowMessenger) {
        QList<QByteArray> bytes;
        for (const QString &arg : args)
            bytes << arg.toUtf8();
        std::vector<const char *> argv;
        for (const QByteArray &b : bytes)
            argv.push_back(b.constData());
        return entry(int(argv.size()), argv.data(), windowMessenger) == 0;
    });
    // Another start of this folder brings every window back, the preview's too.
    QObject::connect(&instance, &host::SingleInstance::activateRequested, &messenger,
                     [&messenger, &windows] { host::SingleInstance::showEveryWindow(messenger, windows); });

    const char *const appArgs[] = {nullptr};
    if (entry(0, appArgs, &messenger) != 0)
        return 1;
    return app.exec();
}
