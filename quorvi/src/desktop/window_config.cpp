/*
 * Switches one top-level widget between a login and a main role, and decides what closing it
 * means. Each setup hides the widget, applies the role's title and flags, replaces the size
 * limits, centres it and shows it again; the tray icon exists only in the main role. Close events
 * arrive through an event filter that weighs the role, the current route and the quitting flag.
 * Once that flag is set, closes pass through untouched.
 */
#include "desktop/window_config.h"

#include "engine/window_context.h"
#include "exception/im_error.h"
#include "routing/route_pages.h"
#include "routing/router.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quorvi {

namespace {

Qt::WindowFlags flagsFor(WindowConfig::Role role)
{
    // CustomizeWindowHint switches off the default decorations, so only the buttons named here are
    // requested.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (role == WindowConfig::Role::main)
        flags |= Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    return flags;
}

QString windowTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Tessbon") : name;
}

} // namespace

WindowConfig::WindowConfig(WindowContext &context, QObject *parent) : QObject(parent), m_window(context)
{
    if (context.role() != WindowContext::Role::main)
        throw fendal::Exception(QStringLiteral("WindowConfig belongs to the main window"));
    quitApplication = [] { QCoreApplication::exit(0); };
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // The root widget comes from the window context, so its close events are intercepted from
    // outside instead of in an overridden closeEvent.
    window()->installEventFilter(this);
    auto *quitShortcut = new QShortcut(kQuitShortcut, window());
    quitShortcut->setObjectName(QStringLiteral("quitShortcut"));
    quitShortcut->setContext(Qt::WindowShortcut);
    connect(quitShortcut, &QShortcut::activated, this, &WindowConfig::quit);
}

WindowConfig::~WindowConfig()
{
    removeTray();
}

QWidget *WindowConfig::window() const
{
    return m_window.root();
}

void WindowConfig::setupLoginWindow()
{
    QWidget *w = window();
    w->hide();
    applyRole(Role::login);
    // Fixed at its size: the login window cannot be resized.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(kLoginSize);
    w->setFixedSize(kLoginSize);
    centre();
    w->show();
    removeTray();
}

void WindowConfig::setupMainWindow()
{
    QWidget *w = window();
    w->hide();
    applyRole(Role::main);
    // After the login role both limits are 1019×670, and resize(980, 710) would be held to them.
    // Lifting them first lets the new size through.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    w->resize(kMainSize);
    centre();
    w->show();
    // 980×710 already exceeds this minimum, so setting it after the show does not change the size.
    w->setMinimumSize(kMainMinimumSize);
    setUpTray();
}

void WindowConfig::switchToLoginWindow()
{
    setupLoginWindow();
    // Raising and activating need a visible window, so this follows the setup that shows it.
    focus();
}

void WindowConfig::switchToMainWindow()
{
    setupMainWindow();
    focus();
}

void WindowConfig::show()
{
    QWidget *w = window();
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    if (w->isMinimized())
        w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    focus();
}

void WindowConfig::hide()
{
    window()->hide();
}

void WindowConfig::quit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // The icon leaves the tray now; the menu whose item may have called this stays until the
    // owner ends.
    if (m_tray)
        m_tray->hide();
    // The flag is already set, so the event filter lets this close through instead of hiding the
    // window.
    window()->close();
    if (quitApplication)
        quitApplication();
}

void WindowConfig::setTrayTitle(const QString &title)
{
    m_trayTitle = title;
    if (m_tray)
        m_tray->setToolTip(title);
}

void WindowConfig::onWindowClose()
{
    // An empty trayAvailable counts as a tray being present.
    if (!trayAvailable || trayAvailable())
        hide();
    else
        window()->showMinimized();
}

void WindowConfig::onTrayIconMouseDown()
{
    QWidget *w = window();
    // Unlike show() alone, this also returns a maximised window to its normal size.
    if (w->isMaximized() || w->isMinimized())
        w->showNormal();
    show();
}

bool WindowConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window() || event->type() != QEvent::Close || m_quitting)
        return QObject::eventFilter(watched, event);
    // Returning true keeps the event from the widget, and ignoring it refuses the close, so
    // onWindowClose alone decides what happens to the window. A window with no role yet falls
    // through to the login rules below.
    if (m_role == Role::main) {
        event->ignore();
        onWindowClose();
        return true;
    }
    // The login window: closing it on the login page ends the application; other pages keep it.
    Router *router = m_window.router();
    if (router && router->currentRoute() == RoutePages::pcLogin) {
        // The close goes on (accepted) while the application ends.
        m_quitting = true;
        if (quitApplication)
            quitApplication();
        return false;
    }
    // Also reached when there is no router: without a known route the window stays open.
    event->ignore();
    return true;
}

void WindowConfig::applyRole(Role role)
{
    m_role = role;
    QWidget *w = window();
    w->setWindowTitle(windowTitle());
    const Qt::WindowFlags flags = flagsFor(role);
    // Changing the flags makes a new native window: only when they change, and while hidden.
    if (w->windowFlags() != flags)
        w->setWindowFlags(flags);
}

void WindowConfig::setUpTray()
{
    // Repeated main setups keep the existing icon and menu.
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(QIcon(kTrayIconAsset), this);
    m_tray->setToolTip(m_trayTitle);
    m_trayMenu = new QMenu();
    QAction *quit = m_trayMenu->addAction(kQuitText);
    quit->setEnabled(true);
    connect(quit, &QAction::triggered, this, &WindowConfig::quit);
    m_tray->setContextMenu(m_trayMenu);
    // A secondary click opens the context menu by itself, leaving other applications in front.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            onTrayIconMouseDown();
    });
    m_tray->show();
}

void WindowConfig::removeTray()
{
    // The icon goes before the menu it refers to. Both pointers end up null, so a second call,
    // such as the destructor's after a login setup, finds nothing to delete.
    if (m_tray) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
    // The tray does not own its menu.
    delete m_trayMenu;
    m_trayMenu = nullptr;
}

void WindowConfig::centre()
{
    QWidget *w = window();
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // For an available area of 1920×1040 at the origin, a 980×710 window lands at (470, 165). The
    // available area leaves out space reserved by panels or taskbars.
    QRect frame(QPoint(0, 0), w->size());
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

void WindowConfig::focus()
{
    QWidget *w = window();
    // raise() only changes the stacking order; activateWindow() asks for the keyboard focus.
    w->raise();
    w->activateWindow();
}

} // namespace quorvi
