/*
 * Runs a virtual X server, and a window manager on it if asked, inside a temporary folder that
 * also holds their logs, settings and the screen's framebuffer file. The server has to come first,
 * because the display number it reports goes into the environment and the connection used to start
 * the window manager. If either fails to come up, both are stopped and the reason is kept as the
 * sign that the desktop is not running. Screenshots are decoded straight from the framebuffer
 * file, without a request to the server.
 */
#include "testkit/x11/x_desktop.h"

#include "testkit/x11/x_display.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QtEndian>
#include <QDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace testkit {

// Does not throw: a failed start shows in failure(), and by then whatever had started is stopped
// again.
XDesktop::XDesktop(Options options)
{
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder for the desktop");
        return;
    }
    if (!startServer(options) || (options.windowManager && !startWindowManager(options))) {
        stop(m_windowManager);
        stop(m_server);
    }
}

XDesktop::~XDesktop()
{
    // The window manager first: it is a client of the server.
    stop(m_windowManager);
    stop(m_server);
}

// Must be called before the process is started, since the modifier runs in the child between fork
// and exec. The setting survives the exec. Linux sends the signal when the thread that started the
// child ends, so that thread should live as long as the child is needed.
void XDesktop::endWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Asks politely, waits up to 5 seconds, then kills and waits again, so one process can hold the
// caller for about 10 seconds at worst. The last wait also collects the killed child.
void XDesktop::stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

QProcessEnvironment XDesktop::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With this left in, a program could still find the user's own Wayland session instead of this
    // display.
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    base.remove(QStringLiteral("SESSION_MANAGER"));
    // startServer() gives the server no authority file, so the user's own has no use here.
    base.remove(QStringLiteral("XAUTHORITY"));
    // Programs on this desktop keep their settings here, never in the user's own folders.
    base.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    base.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    return base;
}

// Answers a null image when the file is missing, too short or in a pixel layout not handled here,
// and when the area lies wholly off the screen.
QImage XDesktop::screen(QRect area) const
{
    QFile file(m_dir.filePath(QStringLiteral("Xvfb_screen0")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An XWD file: a header of big-endian 32-bit fields, the window's name, a colour map, then
    // the pixels, line by line.
    const QByteArray head = file.read(100);
    if (head.size() < 100)
        return {};
    // Field i starts at byte 4 * i; the highest one used, 19, ends at byte 79, within the 100
    // bytes read.
    const auto field = [&](int i) { return qFromBigEndian<quint32>(head.constData() + 4 * i); };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const quint32 bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const QRect whole(0, 0, int(width), int(height));
    // The area is cut to the screen: on 1600x1000, a 200x200 area at (1500, 900) gives an image of
    // 100x100.
    area = area.isEmpty() ? whole : area.intersected(whole);
    if (area.isEmpty() || (bitsPerPixel != 24 && bitsPerPixel != 32) || byteOrder != 0)
        return {};
    const int bytes = int(bitsPerPixel / 8);
    // The header size already includes the window's name. Each colour map entry takes 12 bytes, so
    // 256 of them push the pixels 3072 bytes further.
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    QImage out(area.size(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y) {
        // With 6400 bytes a line and 4 a pixel, an area at (10, 2) starts 2 * 6400 + 10 * 4 =
        // 12840 bytes into the pixels. Lines are stepped by bytesPerLine, not by the width,
        // because they may be padded.
        if (!file.seek(pixels + qint64(area.y() + y) * bytesPerLine + qint64(area.x()) * bytes))
            return {};
        const QByteArray line = file.read(qint64(area.width()) * bytes);
        if (line.size() < qint64(area.width()) * bytes)
            return {};
        const auto *p = reinterpret_cast<const uchar *>(line.constData());
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        // Least significant byte first: blue, green, red.
        for (int x = 0; x < area.width(); ++x, p += bytes)
            to[x] = qRgb(p[2], p[1], p[0]);
    }
    return out;
}

// Standard output carries the display number, which is why it is kept apart from the error output.
// -noreset keeps the server from resetting itself when its last client disconnects.
bool XDesktop::startServer(const Options &options)
{
    // The server picks a free display itself and says which on the descriptor given.
    m_server.setProgram(QStringLiteral("Xvfb"));
    // The framebuffer is kept in a file of its own ("Xvfb_screen0", an XWD image) to read it.
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(options.screen.width()).arg(options.screen.height()),
                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                           QStringLiteral("-fbdir"), m_dir.path()});
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("xvfb.log")));
    endWithParent(m_server);
    m_server.start();
    if (!m_server.waitForStarted(options.startTimeoutMs)) {
        m_failure = QStringLiteral("Xvfb does not start (is the xvfb package installed?)");
        return false;
    }
    // A fresh allowance: the start and the display number may each take up to startTimeoutMs.
    const QDeadlineTimer deadline(options.startTimeoutMs);
    // Waits for a whole line, as part of a number would name another display: "1" out of "12\n".
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            QFile log(m_dir.filePath(QStringLiteral("xvfb.log")));
            log.open(QIODevice::ReadOnly);
            m_failure = QStringLiteral("Xvfb names no display: ") + QString::fromUtf8(log.readAll()).trimmed();
            return false;
        }
    }
    bool ok = false;
    const int number = QString::fromLatin1(m_server.readLine()).trimmed().toInt(&ok);
    if (!ok) {
        m_failure = QStringLiteral("Xvfb names no display");
        return false;
    }
    // "99\n" becomes ":99", which environment() and the window manager's probe need from here on.
    m_display = QStringLiteral(":%1").arg(number);
    return true;
}

bool XDesktop::startWindowManager(const Options &options)
{
    // The same folder that environment() passes on as XDG_CONFIG_HOME.
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    m_windowManager.setProgram(QStringLiteral("openbox"));
    m_windowManager.setArguments({QStringLiteral("--sm-disable")});
    m_windowManager.setProcessEnvironment(environment());
    m_windowManager.setStandardOutputFile(QProcess::nullDevice());
    m_windowManager.setStandardErrorFile(m_dir.filePath(QStringLiteral("openbox.log")));
    endWithParent(m_windowManager);
    m_windowManager.start();
    if (!m_windowManager.waitForStarted(options.startTimeoutMs)) {
        m_failure = QStringLiteral("openbox does not start (is the openbox package installed?)");
        return false;
    }
    // Ready once it has announced itself on the root window.
    XDisplay x(m_display);
    const QDeadlineTimer deadline(options.startTimeoutMs);
    // A started process is not enough: windows opened before it manages the display could miss
    // their frame and placement.
    while (!x.isOpen() || !x.hasWindowManager()) {
        if (deadline.hasExpired() || m_windowManager.state() == QProcess::NotRunning) {
            m_failure = QStringLiteral("openbox does not manage the display");
            return false;
        }
        // A connection that failed to open never recovers by itself, so a new one is tried each
        // time round until one opens.
        QThread::msleep(20);
        if (!x.isOpen())
            x = XDisplay(m_display);
    }
    return true;
}

} // namespace testkit
