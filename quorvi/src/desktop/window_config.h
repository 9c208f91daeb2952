#pragma once

#include <QKeySequence>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quorvi {

class WindowContext;

// The main window: its content (`WindowContext::root()`) shown as a top-level window in one of
// two roles. The main window's owner holds the one instance:
//
//   WindowConfig windows(mainWindow);   // throws for a sub-window
//   windows.setupLoginWindow();    // 1019×670, centred, fixed size, not minimisable, no tray
//   windows.setupMainWindow();     // 980×710 (at least 830×556), centred, resizable, tray shown
//   windows.switchToMainWindow();  // after a login: main role, then the keyboard focus
//   windows.switchToLoginWindow(); // after a logout (the desktop integration calls it)
//   windows.show();                // an incoming call: shows, raises and focuses the window
//
// Closing: in the main role a close hides the window (it keeps its engine, instances and
// connections); a primary click on the tray icon shows it again and the tray's one menu item
// "退出Quorvi" quits. A desktop without a system tray could never bring a hidden window back:
// there the close minimises it instead, and Ctrl+Q (in either role, with or without a tray) is
// the quit every desktop has. In the login role a close quits only while the current route is
// "/pcLogin"; on any other route the window stays.
//
// Quitting (`quit`) always ends the application: the window's close is accepted from then on
// and `quitApplication` runs, QCoreApplication::exit(0) unless replaced (as tests do). Not
// QCoreApplication::quit: that first asks every window to close and gives up when one refuses,
// which the main role's close always did, so the tray's item often only hid the window.
class WindowConfig : public QObject {
    Q_OBJECT
public:
    enum class Role { none, login, main };

    static constexpr QSize kLoginSize{1019, 670};
    static constexpr QSize kMainSize{980, 710};
    static constexpr QSize kMainMinimumSize{830, 556};
    static inline const QString kTrayIconAsset = QStringLiteral(":/assets/desktop/images/app_icon_128px.png");
    static inline const QString kQuitText = QStringLiteral("退出Quorvi");
    static inline const QKeySequence kQuitShortcut{Qt::CTRL | Qt::Key_Q};

    explicit WindowConfig(WindowContext &context, QObject *parent = nullptr);
    ~WindowConfig() override;

    QWidget *window() const;
    Role role() const { return m_role; }

    void setupLoginWindow();
    void setupMainWindow();
    void switchToLoginWindow();
    void switchToMainWindow();
    void show();
    void hide();
    // Ends the application (the tray's item, Ctrl+Q, closing the login page).
    void quit();
    bool isQuitting() const { return m_quitting; }

    // The tray icon while the main role is set up; null otherwise.
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    QMenu *trayMenu() const { return m_trayMenu; }
    // The unread count beside the icon ("" for none). The desktop tray has no title of its own:
    // the text is the icon's tooltip. Kept while there is no tray and given to the next one.
    void setTrayTitle(const QString &title);
    QString trayTitle() const { return m_trayTitle; }

    // The window manager's and the tray's events.
    void onWindowClose();
    void onTrayIconMouseDown();

    std::function<void()> quitApplication;
    // Whether the desktop shows tray icons (QSystemTrayIcon::isSystemTrayAvailable unless replaced).
    std::function<bool()> trayAvailable;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyRole(Role role);
    void setUpTray();
    void removeTray();
    void centre();
    void focus();

    WindowContext &m_window;
    Role m_role = Role::none;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QString m_trayTitle;
    bool m_quitting = false;
};

} // namespace quorvi
