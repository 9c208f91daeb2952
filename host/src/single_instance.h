#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace quorvi {
class ChannelMessenger;
class MultiWindowHost;
}

namespace host {

// One running copy per documents folder. The first start holds an exclusive lock on a file of
// the folder for the process's life (the kernel's lock, gone with the process however it ends,
// so a killed copy leaves nothing stale) and a name on the session bus derived from the folder.
// A later start with the same folder finds the lock taken and asks the running copy over the bus
// to show its windows (org.freedesktop.Application.Activate), touching no file of the folder; without a bus, or without an answer, it is refused. Another folder is another copy.
// The desktop entry's "Quit" action starts the program with --quit: it asks the running copy of
// its folder to quit (org.freedesktop.Application.ActivateAction "quit") and ends; with no copy
// running there is nothing to do.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Outcome {
        first,     // this process runs the folder
        activated, // the running copy was asked to show its window: end with status 0
        refused,   // another copy runs it and could not be reached (message()): end with status 1
    };

    static inline const QString kLockFileName = QStringLiteral("tessbon.lock");
    // App's method on "com.quorvi.channel" that shows the main window as a tray click does.
    static inline const QString kShowMainWindow = QStringLiteral("showMainWindow");
    // App's method on "com.quorvi.channel" that quits the application as the tray's item does.
    static inline const QString kQuitApplication = QStringLiteral("quitApplication");
    // The program's argument of the desktop entry's "Quit" action, and the action's name.
    static inline const QString kQuitArgument = QStringLiteral("--quit");
    static inline const QString kQuitAction = QStringLiteral("quit");

    enum class QuitOutcome {
        quit,       // the running copy was asked to quit
        notRunning, // no copy runs the folder
        refused,    // a copy runs it and could not be reached (message())
    };

    SingleInstance(QString documentsFolder, QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    Outcome claim();
    // Asks the copy running the folder to quit, without claiming the folder or making anything
    // in it.
    QuitOutcome quitRunningCopy();
    // Why this start was refused, as one line for the console.
    QString message() const { return m_message; }

    // "com.quorvi.Tessbon.Home_" and 32 hexadecimal digits of the folder's SHA-256.
    static QString busName(const QString &documentsFolder);
    // The bus name as an object path ("/com/quorvi/Tessbon/Home_…").
    static QString objectPath(const QString &documentsFolder);

    // Asks App, through the main window's messenger, to show its main window.
    static void showMainWindow(quorvi::ChannelMessenger &messenger);
    // Another start of the folder: every window of this copy is shown, restored and raised, the
    // main window first (through App, which knows whether it may show yet), then each later
    // window (the media preview) in the order they were opened.
    static void showEveryWindow(quorvi::ChannelMessenger &mainWindow, const quorvi::MultiWindowHost &windows);
    // Asks App, through the main window's messenger, to quit.
    static void quitApplication(quorvi::ChannelMessenger &messenger);

public Q_SLOTS:
    // Another start of the same folder: the main window is wanted.
    void Activate(const QVariantMap &platformData);
    // A desktop entry's action: "quit" is the only one; others are ignored.
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData);

Q_SIGNALS:
    void activateRequested();
    void quitRequested();

private:
    Outcome askRunningCopy();
    // Calls `method` of the running copy's interface; false with m_message set when it failed.
    bool callRunningCopy(const QString &method, const QVariantList &arguments);

    QString m_folder;
    QDBusConnection m_bus;
    int m_lock = -1;
    QString m_busName;
    QString m_objectPath;
    QString m_message;
};

} // namespace host
