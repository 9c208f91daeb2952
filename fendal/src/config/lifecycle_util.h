#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <optional>

namespace fendal {

class Fendal;
class FendalConfig;

// The application's lifecycle states.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// Where the application's lifecycle changes come from. The desktop's follows
// QGuiApplication::applicationStateChanged; tests drive their own.
class AppLifecycleSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void stateChanged(fendal::AppLifecycleState state);
};

// Follows the Qt application's state: active is resumed, inactive inactive, hidden hidden,
// suspended paused. Without a GUI application it reports nothing.
class QtAppLifecycleSource : public AppLifecycleSource {
    Q_OBJECT
public:
    explicit QtAppLifecycleSource(QObject *parent = nullptr);
};

// Catches an account up when the application comes back to the foreground after more than 10 s
// in the background, at most once per 15 s.
class LifecycleUtil : public QObject {
    Q_OBJECT
public:
    LifecycleUtil(Fendal &fendal, FendalConfig &config);
    ~LifecycleUtil() override;

    // Starts following `source` (the platform's observers); a second registration replaces the first.
    void registerObserver(AppLifecycleSource *source);
    bool isRegistered() const { return bool(m_subscription); }
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Stops following the lifecycle (logout).
    void dispose();

    std::optional<QDateTime> pausedTime() const { return m_pausedTime; }
    std::optional<QDateTime> lastResumeTime() const { return m_lastResumeTime; }

    // Resumes closer together than this are not handled again.
    static constexpr qint64 resumeQuietSeconds = 15;
    // A catch-up needs more background time than this, in whole seconds.
    static constexpr qint64 pausedCatchUpSeconds = 10;

private:
    void log(const QString &text);
    void catchUp();

    Fendal &m_fendal;
    FendalConfig &m_config;
    std::optional<QDateTime> m_pausedTime;
    std::optional<QDateTime> m_lastResumeTime;
    QMetaObject::Connection m_subscription;
};

} // namespace fendal
