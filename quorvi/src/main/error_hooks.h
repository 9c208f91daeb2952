#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace quorvi {

class FendalManager;

// The main window's error hooks. Lines go to the main instance's log, and only once it exists.
// While installed, the hooks take every Qt message of the process: critical and fatal ones are
// the framework's errors, debug and info prints are dropped, warnings go on to the handler that
// was installed before.
class ErrorHooks : public QObject {
    Q_OBJECT
public:
    explicit ErrorHooks(FendalManager &manager, QObject *parent = nullptr);
    ~ErrorHooks() override;

    void install();
    void uninstall();
    bool isInstalled() const;

    // "IMErrorDetail:<details> \n"
    static QString frameworkLine(const QString &details);
    // "IMLogError:<error> \n IMLogStackTrace:<stack> \n"
    static QString zoneLine(const QString &error, const QString &stackTrace);
    // The calling thread's stack, one frame a line.
    static QString currentStackTrace();

    // An error the framework reported: one with "smaller timestamp" is ignored; any other goes to
    // the zone hook first, then is logged with its details.
    void onFrameworkError(const QString &details);
    // An error that escaped the start-up.
    void onZoneError(const QString &error, const QString &stackTrace);
    // An error that reached the event loop uncaught: its text is logged.
    void onPlatformError(const QString &text);

private:
    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void write(const QString &line);

    FendalManager &m_manager;
    QtMessageHandler m_previous = nullptr;
};

} // namespace quorvi
