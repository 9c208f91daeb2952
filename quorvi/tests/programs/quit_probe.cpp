// One run of the application as the host runs it (App's own entry, the owner ended with the event
// loop), signed in against stand-in servers of this process, then quit the way the first argument
// says once the main window is up:
//
//   quorvi_quit_probe shown|hidden|minimised|no-tray
//
// "shown", "hidden" and "minimised" put the main window in that state and click the tray's quit
// item (the desktop is told to have a tray); "no-tray" has no tray, closes the window (which
// minimises it) and quits with the window's quit shortcut. It prints "open stores: N" (the write-ahead
// logs of the account's stores in the documents folder, $TESSBON_HOME) just before quitting and
// ends with the application's status. A run that has not ended 20 s after quitting says so and
// ends with status 3.
#include "channel/method_channel.h"
#include "desktop/window_config.h"
#include "main/app_main.h"
#include "main/main_window_app.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"

#include <QApplication>
#include <QDirIterator>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

using namespace quorvi;

namespace {

int openStores()
{
    int count = 0;
    QDirIterator it(qEnvironmentVariable("TESSBON_HOME"), {QStringLiteral("*-wal")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // As the host: closing the last window never ends the process by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shown");
    if (qEnvironmentVariable("TESSBON_HOME").isEmpty()) {
        say(QStringLiteral("TESSBON_HOME is not set"));
        return 2;
    }

    testkit::FakeApiServer api;
    if (!api.start())
        return 2;
    testkit::FakeApiCatalogue catalogue(api);
    testkit::FakeRealtimeServer realtime;
    const QString pub = QStringLiteral("pub-c-probe"), sub = QStringLiteral("sub-c-probe"),
                  cipher = QStringLiteral("0123456789abcdef");
    realtime.setKeys(pub, sub, cipher);
    if (!realtime.listen())
        return 2;
    qputenv("TESSBON_API_BASE_URL", api.baseUrl().toUtf8());
    qputenv("TESSBON_PUBNUB_ORIGIN", realtime.origin().toUtf8());
    qputenv("TESSBON_PUBNUB_PUBLISH_KEY", pub.toUtf8());
    qputenv("TESSBON_PUBNUB_SUBSCRIBE_KEY", sub.toUtf8());
    qputenv("TESSBON_PUBNUB_CIPHER_KEY", cipher.toUtf8());

    // A login stored by an earlier run: the start-up opens the account's stores.
    QCoro::waitFor(fendal::Storage::getInstance());
    fendal::LoginUserData account;
    account.setUserId(1001);
    account.setUuid(QStringLiteral("uuid-1001"));
    account.setChannel(QStringLiteral("chsf-1001"));
    account.setNickName(QStringLiteral("Tester"));
    account.setLanguage(QStringLiteral("en"));
    account.setCountryCode(QStringLiteral("US"));
    account.setToken(QStringLiteral("probe-token"));

    ChannelMessenger messenger;
    auto *owner = qobject_cast<MainWindowApp *>(appMain({}, &messenger));
    if (!owner)
        return 2;
    WindowConfig &windows = owner->windowConfig();
    const bool tray = mode != QLatin1String("no-tray");
    windows.trayAvailable = [tray] { return tray; };

    QObject::connect(owner, &MainWindowApp::started, owner, [owner, mode] {
        WindowConfig &windows = owner->windowConfig();
        QWidget *window = owner->window();
        if (mode == QLatin1String("hidden") || mode == QLatin1String("no-tray"))
            window->close();
        else if (mode == QLatin1String("minimised"))
            window->showMinimized();
        // Once the stores have opened and the window has settled in its state.
        QTimer::singleShot(300, owner, [owner, mode, &windows = windows] {
            say(QStringLiteral("open stores: %1").arg(openStores()));
            say(QStringLiteral("window visible: %1 minimised: %2")
                    .arg(owner->window()->isVisible())
                    .arg(owner->window()->isMinimized()));
            QTimer::singleShot(20000, [] {
                say(QStringLiteral("still running 20 s after quitting"));
                ::_exit(3);
            });
            if (mode == QLatin1String("no-tray")) {
                if (auto *shortcut = owner->window()->findChild<QShortcut *>(QStringLiteral("quitShortcut")))
                    Q_EMIT shortcut->activated();
            } else if (QMenu *menu = windows.trayMenu(); menu && !menu->actions().isEmpty()) {
                menu->actions().first()->trigger();
            } else {
                say(QStringLiteral("no tray menu"));
            }
        });
    });
    return app.exec();
}
