#pragma once

#include "context/config_types.h"
#include "user/user_service.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class AppLifecycleSource;
class ClockTimer;
class CommonDatabaseManager;
class ConversationDatabase;
class Fendal;
class GroupDatabase;
class LifecycleUtil;
class MessageDatabase;
class PubnubService;
class UserDatabase;

// The runtime of one instance: prepares the process-wide services at start-up, turns a login into
// a running account (stores opened, realtime connection subscribed, catch-up started, presence
// signalled, lifecycle followed) and tears all of it down at logout.
class FendalConfig : public QObject, public AccountRuntime {
    Q_OBJECT
public:
    FendalConfig(Fendal &fendal, PubNubConfig pubNubConfig);
    ~FendalConfig() override;

    // The file folder, the lifecycle observer (made, not registered), the preferences loaded
    // before any account data is read, the log store opened.
    QCoro::Task<> setup();
    // The login sequence: account data stored (or reloaded without a record), message and
    // conversation stores opened (awaited), then the realtime connection, catch-up, presence,
    // lifecycle observer, profile refresh, child-account check and pinned channels, each started.
    // A failure tears down what had started and reaches the caller.
    QCoro::Task<> handleLoginSuccess(std::optional<LoginModel> model = std::nullopt) override;
    // Synchronous: the token emptied, and every timer, subscription, catch-up and store of the
    // login stopped or closed; the closing runs on without being waited for.
    void handleLogout() override;

    // The application's lifecycle source; without one the Qt application's is used.
    void setLifecycleSource(AppLifecycleSource *source);

    PubNubConfig pubNubConfig() const { return m_pubNubConfig; }
    // The realtime connection of the current login; null before the first login and after a logout.
    PubnubService *pubnubService() const { return m_pubnubService.get(); }
    // The presence timer; null before the first login of a main instance.
    ClockTimer *loopTimer() const { return m_loopTimer; }
    LifecycleUtil &lifecycleUtil();

    MessageDatabase &messageDatabase() const;
    ConversationDatabase &conversationDatabase() const;
    GroupDatabase &groupDatabase() const;
    UserDatabase &userDatabase() const;
    CommonDatabaseManager &commonDatabase() const;

    // The receive dispatcher's catch-up as the runtime drives it: started after login (and again
    // at every connectivity change), forgotten at logout, run again on a resume.
    struct CatchUp {
        std::function<QCoro::Task<>()> setup;
        std::function<void()> reset;
        std::function<QCoro::Task<>()> loadOfflineMessage;
    };
    void setCatchUp(CatchUp catchUp) { m_catchUp = std::move(catchUp); }
    const CatchUp &catchUp() const { return m_catchUp; }

private:
    void _connectPubnub();
    void _disConnectPubnub();
    void _loopTimerStart();
    // Stops what a login started (shared by the logout and a failed login sequence).
    void _teardown(bool logout);
    void log(const QString &text);

    Fendal &m_fendal;
    PubNubConfig m_pubNubConfig;
    std::unique_ptr<PubnubService> m_pubnubService;
    ClockTimer *m_loopTimer = nullptr; // a child of this runtime
    std::unique_ptr<LifecycleUtil> m_lifecycleUtil;
    AppLifecycleSource *m_lifecycleSource = nullptr;
    std::unique_ptr<AppLifecycleSource> m_ownLifecycleSource;
    CatchUp m_catchUp;
};

} // namespace fendal
