// The screenshot gallery: every built screen in its states, drawn offscreen at pixel ratio 1
// with the stand-in world's data, one PNG per screen, state and size.
//
//   tessbon-shots [--out <folder>] [--only <text>] [--list]
//
// --only keeps the pictures whose name holds the text. It fails (status 1) when a screen cannot
// be built or its picture is empty or of one colour, and before drawing anything when two rows
// of the table would write pictures of the same name.
#include "shots.h"

#include "analytics/log_store_manager.h"
#include "utils/network_image_loader.h"
#include "storage/child_account_storage.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QImage>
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

// A picture that shows something: not null and not one colour all over.
bool showsSomething(const QImage &image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); y += 3) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 3)
            if (line[x] != first)
                return true;
    }
    return false;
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
bool take(const shots::Shot &shot, QSize size, const QString &folder, const QString &name)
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
            picture = window->grab().toImage();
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
    // Offscreen, one device pixel per logical pixel, whatever the desktop says.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Videos need no further plug-ins with the ffmpeg backend; chosen before any media object.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication app(argc, argv);
    // The pictures are the output: the client's own console lines (no host, no tray) are not.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));

    QString folder = QStringLiteral("build/shots");
    QString only;
    bool list = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            folder = args[++i];
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) {
            only = args[++i];
        } else if (args[i] == QLatin1String("--list")) {
            list = true;
        } else {
            out() << "usage: tessbon-shots [--out <folder>] [--only <text>] [--list]\n";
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
            if (!only.isEmpty() && !name.contains(only))
                continue;
            if (list) {
                out() << name << "\n";
                continue;
            }
            if (take(shot, size, folder, name))
                ++taken;
            else
                ++failed;
        }
    }
    if (!list)
        out() << taken << " pictures in " << folder << (failed ? QStringLiteral(", %1 failed").arg(failed) : QString()) << "\n";
    return failed ? 1 : 0;
}
