#include "channel/method_channel.h"
#include "main/app_entry.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessbon"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));

    QLibrary appLibrary(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so")));
    auto entry = reinterpret_cast<TessbonAppMain>(appLibrary.resolve("tessbon_app_main"));
    if (!entry) {
        std::fprintf(stderr, "Tessbon: cannot load App: %s\n", qPrintable(appLibrary.errorString()));
        return 1;
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tessbon"));
    window.resize(1080, 720);
    window.show();

    // The main window's channels; they live as long as the process.
    quorvi::ChannelMessenger messenger;
    const char *const appArgs[] = {nullptr};
    if (entry(0, appArgs, &messenger) != 0)
        return 1;
    return app.exec();
}
