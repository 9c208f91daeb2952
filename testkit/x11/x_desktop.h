#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace testkit {

// A desktop of its own: an X server (Xvfb) on a display it finds free, with a small window
// manager (openbox) that maps, frames and places windows as a real desktop does. Both end with
// it, and with this process should it die first.
//
// What the screen shows is read from the server's framebuffer itself, as a monitor would show
// it. (Reading the root window back through the protocol is no substitute: on this server a
// window that lies wholly inside a larger window of the same program reads back black there,
// whatever it painted.)
class XDesktop {
public:
    struct Options {
        QSize screen{1600, 1000};
        bool windowManager = true;
        // How long the server and the window manager may take to come up.
        int startTimeoutMs = 30000;
    };

    explicit XDesktop(Options options);
    XDesktop() : XDesktop(Options()) {}
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    bool isRunning() const { return m_failure.isEmpty(); }
    // Why it did not start (empty when it runs).
    QString failure() const { return m_failure; }
    // ":<number>".
    QString display() const { return m_display; }
    // `base` for a program on this desktop: its display, no session manager, Qt on xcb.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;

    // The screen's pixels in `area` (the whole screen when empty), from the framebuffer.
    QImage screen(QRect area = {}) const;

    // Makes `process` die with this one (a test that crashes leaves no server behind).
    static void endWithParent(QProcess &process);

private:
    bool startServer(const Options &options);
    bool startWindowManager(const Options &options);
    static void stop(QProcess &process);

    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    QString m_failure;
};

} // namespace testkit
