// The screenshot gallery: every built screen in its states, drawn offscreen at pixel ratio 1
// with the stand-in world's data, one PNG per screen, state and size.
//
//   tessbon-shots [--out <folder>] [--only <text>]... [--list] [--x11]
//
// --only keeps the pictures whose name holds the text (any of them, when given more than once).
// --x11 draws the windows on a real X server instead (Xvfb with a window manager, started on a
// free display and ended with the program) and pictures each window as the server shows it. It
// fails (status 1) when a screen cannot be built or its picture is empty or (nearly) of one colour,
// and before drawing anything when two rows of the table would write pictures of the same name.
#include "shots.h"

#include "testkit/x11/x_desktop.h"
#include "testkit/x11/x_display.h"

#include "analytics/log_store_manager.h"
#include "utils/network_image_loader.h"
#include "storage/child_account_storage.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QWindow>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTextStream>
#include <QWidget>
#include <exception>
#include <stdexcept>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// A picture that shows something: not null and not (nearly) one colour all over. A window that
// never painted is one colour but for the odd stray pixel.
bool showsSomething(const QImage &image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return false;
    return testkit::oneColourShare(image) < 0.998;
}

// The window as the X server shows it on its screen, once the window manager has mapped it and its
// paints have landed: the picture no longer changes.
QImage grabFromServer(QWidget *window, shots::Stage &stage, const testkit::XDesktop &desktop)
{
    QWindow *handle = window->windowHandle();
    stage.waitUntil([&] { return handle && handle->isExposed(); }, 10000);
    QImage last;
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        stage.waitUntil([] { return false; }, 100);
        // The window's own area on the screen (without the frame the window manager adds).
        QImage now = desktop.screen(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
        if (!now.isNull() && now == last)
            break;
        last = std::move(now);
    }
    return last;
}

QString pictureName(const shots::Shot &shot, QSize size)
{
    return QStringLiteral("%1-%2-%3x%4").arg(shot.screen, shot.state).arg(size.width()).arg(size.height());
}

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("an unknown failure");
    }
}

// One picture: a fresh documents folder and stage, the screen built, the window at the size.
bool take(const shots::Shot &shot, QSize size, const QString &folder, const QString &name, const testkit::XDesktop *desktop)
{
    QTemporaryDir home;
    qputenv("TESSBON_HOME", home.path().toUtf8());
    fendal::Storage::resetForTests();
    fendal::LogStoreManager::resetForTests();
    fendal::ChildAccountStorage::resetForTests();
    QImage picture;
    try {
        shots::Stage stage(size, shot.locale);
        QWidget *view = shot.build(stage);
        if (!view)
            throw std::runtime_error("the builder gave no view");
        QWidget *window = view->window();
        window->setMinimumSize(0, 0);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->resize(size);
        window->show();
        // Entrances, fades and page transitions end; the window lays itself out at its size.
        stage.advance(600);
        // Pictures made on workers (the main window's background) and pictures on their way
        // over loopback (avatars, thumbnails) are in before the picture. Painting starts the
        // loads of what comes on screen, so the window is drawn until a drawing starts none.
        quorvi::NetworkImageLoader &loader = quorvi::NetworkImageLoader::instance();
        for (int round = 0; round < 8; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            stage.settle();
            picture = desktop ? grabFromServer(window, stage, *desktop) : window->grab().toImage();
            if (loader.loadingCount() == 0)
                break;
            if (!stage.waitUntil([&] { return loader.loadingCount() == 0; }, 15000))
                throw std::runtime_error("pictures of the screen did not arrive");
        }
    } catch (...) {
        out() << "FAIL " << name << ": " << describe(std::current_exception()) << "\n" << Qt::flush;
        return false;
    }
    if (!showsSomething(picture)) {
        out() << "FAIL " << name << ": the picture is empty\n" << Qt::flush;
        return false;
    }
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!picture.save(path)) {
        out() << "FAIL " << name << ": cannot write " << path << "\n" << Qt::flush;
        return false;
    }
    out() << "shot " << path << "\n" << Qt::flush;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool x11 = std::any_of(argv + 1, argv + argc, [](const char *arg) { return qstrcmp(arg, "--x11") == 0; });
    // Ends after the application, which is its client.
    std::unique_ptr<testkit::XDesktop> desktop;
    if (x11) {
        desktop = std::make_unique<testkit::XDesktop>();
        if (!desktop->isRunning()) {
            out() << "no X server for the gallery: " << desktop->failure() << "\n";
            return 1;
        }
        const QProcessEnvironment environment = desktop->environment();
        for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("XDG_CONFIG_HOME"),
                                    QStringLiteral("XDG_CACHE_HOME")})
            qputenv(name.toLatin1().constData(), environment.value(name).toUtf8());
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("SESSION_MANAGER");
        // The pointer waits in a corner no window reaches, out of the pictures.
        testkit::XDisplay pointer(desktop->display());
        const QSize screen = pointer.screenSize();
        pointer.moveTo(QPoint(screen.width() - 1, screen.height() - 1));
        pointer.sync();
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Offscreen, one device pixel per logical pixel, whatever the desktop says.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Videos need no further plug-ins with the ffmpeg backend; chosen before any media object.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    // The pictures are the output: the client's own console lines (no host, no tray) are not.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));

    QString folder = QStringLiteral("build/shots");
    QStringList only;
    bool list = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) {
            only << args[++i];
        } else if (args[i] == QLatin1String("--list")) {
            list = true;
        } else if (args[i] == QLatin1String("--x11")) {
            continue;
        } else {
            out() << "usage: tessbon-shots [--out <folder>] [--only <text>]... [--list] [--x11]\n";
            return 2;
        }
    }
    if (!list && !QDir().mkpath(folder)) {
        out() << "cannot make " << folder << "\n";
        return 1;
    }

    const QList<shots::Shot> shots = shots::allShots();
    // Every picture's name is drawn once: a second row of the same name would overwrite the first.
    QSet<QString> names;
    QStringList twice;
    for (const shots::Shot &shot : shots) {
        for (const QSize size : shot.sizes.isEmpty() ? shots::gallerySizes() : shot.sizes) {
            const QString name = pictureName(shot, size);
            if (names.contains(name))
                twice << name;
            names.insert(name);
        }
    }
    if (!twice.isEmpty()) {
        for (const QString &name : twice)
            out() << "FAIL " << name << ": drawn twice\n";
        return 1;
    }

    int failed = 0, taken = 0;
    for (const shots::Shot &shot : shots) {
        const QList<QSize> sizes = shot.sizes.isEmpty() ? shots::gallerySizes() : shot.sizes;
        for (const QSize size : sizes) {
            const QString name = pictureName(shot, size);
            if (!only.isEmpty() && std::none_of(only.cbegin(), only.cend(), [&](const QString &text) { return name.contains(text); }))
                continue;
            if (list) {
                out() << name << "\n";
                continue;
            }
            if (take(shot, size, folder, name, desktop.get()))
                ++taken;
            else
                ++failed;
        }
    }
    if (!list)
        out() << taken << " pictures in " << folder << (failed ? QStringLiteral(", %1 failed").arg(failed) : QString()) << "\n";
    return failed ? 1 : 0;
}
