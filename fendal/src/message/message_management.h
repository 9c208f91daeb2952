#pragma once

#include "context/config_types.h"
#include "context/login_scope.h"
#include "model/message_model.h"
#include "model/proto/im_message.pb.h"
#include "network/api_response.h"
#include "pubnub/pubnub_service.h"
#include "util/async_lock.h"
#include "util/cancel_token.h"
#include "util/concurrent_pool.h"
#include "util/observable.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class ClockTimer;
class ConnectivityMonitor;
class ConversationApi;
class InstanceContext;
class InstanceStores;
class LoginUserData;
class MessageApi;
class UserService;
enum class ConnectivityKind;

// One account's receive dispatcher and offline catch-up. Every incoming message (live from the
// realtime connection or fetched by the catch-up) and every notification goes through here: it
// changes local state by the message's kind, stores what is kept, and announces what it handled
// on the account's event bus. The catch-up fetches, per channel, what was published after the
// last time token saved for it, through the process-wide request pool.
class MessageManagement : public QObject, public RealtimeReceiver {
    Q_OBJECT
public:
    static constexpr int firstSyncLimit = 15;
    static constexpr int pageLimit = 100;

    // `receivedStatus` is the account's catch-up state. Fills the stores' catch-up seams for its lifetime.
    MessageManagement(InstanceContext &context, LoginUserData &loginUser, InstanceStores &stores, UserService &user,
                      ConversationApi &conversationApi, MessageApi &messageApi,
                      Observable<IMMessageReceivedStatus> &receivedStatus, QObject *parent = nullptr);
    ~MessageManagement() override;

    // ---- receive dispatcher ----
    QCoro::Task<> handleNewMessage(MessageModelPtr message) override;
    QCoro::Task<> handleNotifyMessage(QString channel, im::message::pb::NotifyMessage notifyMessage) override;
    QCoro::Task<> handleSystemMessage(MessageModelPtr message);
    QCoro::Task<> handleEditMessage(MessageModelPtr edit);

    // The realtime connection of the current login: it hands its messages here, and the presence
    // notice goes out through it.
    void attach(PubnubService *service);
    // Mutes the local microphone of the current room (the voice-call service fills it in); unset,
    // a mute message fails with "VoiceCallService is not initialized".
    void setMuteLocalAudioStream(std::function<void(bool)> mute) { m_muteLocalAudioStream = std::move(mute); }

    // ---- offline catch-up ----
    // After login: a fresh cancel handle, a catch-up at once on a usable network, and another after
    // every connectivity change (300 ms debounced).
    QCoro::Task<> setup();
    // At logout: stops the debounce, cancels page requests, stops listening to connectivity and
    // forgets the catch-up state, so the next login catches every channel up again.
    void reset();
    // The full catch-up: every channel's state, then each channel's missed pages.
    QCoro::Task<> loadOfflineMessage() override;
    // Queues the next page of one channel (nothing when it is queued already).
    QCoro::Task<> _loopLoadOfflineMessage(QString channel);
    void _checkMessageReadStatus();
    void _handleNetworkStatus(const QList<ConnectivityKind> &kinds);
    void _processNetworkStatus(const QList<ConnectivityKind> &kinds);

    // The device's connectivity; the system's unless one is given before setup (tests).
    void setConnectivityMonitor(std::unique_ptr<ConnectivityMonitor> monitor);

    const QSet<QString> &loadingChannels() const { return m_loadingChannels; }
    // Channels listed by a catch-up and not caught up yet (failing ones included).
    int channelsDue() const { return int(m_due.size()); }
    QStringList dueChannels() const { return m_due.keys(); }
    bool isLoading() const { return m_isLoading; }
    CancelHandlePtr cancelToken() const { return m_cancelToken; }
    // The text that names this instance's page requests in the pool's keys.
    QString requestFunctionText() const;

private:
    struct PageContext {
        quint64 session = 0;
        quint64 gapSerial = 0;
        qint64 dueMark = 0; // the channel's due mark when the page was asked for
        bool isFirstSync = false;
    };

    // The channel's pages asked for under `dueMark` have ended: no longer due (in the store too),
    // unless a later listing marked it again.
    QCoro::Task<> markCaughtUp(QString channel, qint64 dueMark, std::optional<qint64> timeToken);

    // A channel's next page, at the pool's `priority`: retries of failed channels wait behind the
    // channels not asked for yet, so that a server that fails or does not answer for some
    // channels does not hold the others back.
    QCoro::Task<> queueChannelPage(QString channel, int priority);
    static constexpr int retryPriority = -1;
    QCoro::Task<> _netMessageHandleSuccess(RawApiResponse reply, PoolParams params, PageContext page);
    QCoro::Task<> _loadChildAccountInfo(qint64 childUserId);
    QCoro::Task<> dispatch(MessageModelPtr message);
    // Who issued a system message, as far as it says: the server (no sending user), this account,
    // or anyone else.
    enum class Issuer { server, self, other };
    Issuer issuerOf(const MessageModel &message) const;
    // Whether the issuer is an owner or a manager of the channel's group, as the group store
    // knows the account's role and the members.
    QCoro::Task<bool> isGroupModerator(MessageModelPtr message);
    // Whether a notice that deletes or signs out may be acted on from its issuer; false for one
    // that is ignored (after one log line).
    QCoro::Task<bool> mayAct(MessageModelPtr message);
    QCoro::Task<> store(MessageModelPtr message);
    // Fetched messages that are only stored: stored together, each announced in order. False when
    // one of them could not be stored.
    QCoro::Task<bool> storeFetched(QList<MessageModelPtr> run);
    static void markOwnSent(MessageModel &message, const QString &uuid);
    void channelPageEnded(const QString &channel, const PageContext &page);
    void markGap(const QString &channel);
    void onPageFailed(const QString &channel, const PageContext &page);

    // Redeliveries: the same message (channel and server token) reaching the dispatcher again in
    // one login, live and fetched alike, is handled once.
    bool rememberHandled(const QString &key);
    void forgetHandled(const QString &key);

    // Live messages' time tokens of one event-loop turn are saved together: one preferences
    // write instead of one per message. Saved before any other read or write of the tokens here.
    void queueToken(const QString &channel, qint64 timeToken);
    void saveQueuedTokens();

    void log(const QString &text);
    void start(QCoro::Task<> &&task, const QString &label);

    InstanceContext &m_context;
    LoginUserData &m_loginUser;
    InstanceStores &m_stores;
    UserService &m_user;
    ConversationApi &m_conversationApi;
    MessageApi &m_messageApi;
    Observable<IMMessageReceivedStatus> &m_receivedStatus;
    QPointer<PubnubService> m_pubnubService;
    std::function<void(bool)> m_muteLocalAudioStream;
    const quint64 m_instanceSerial;

    // Catch-up state.
    CancelHandlePtr m_cancelToken;
    std::unique_ptr<ConnectivityMonitor> m_connectivity;
    QMetaObject::Connection m_connectivitySubscription;
    ClockTimer *m_debounceTimer = nullptr;
    bool m_isLoading = false;
    // Shared, so that a body still holding it when the instance goes can release it safely.
    std::shared_ptr<AsyncLock> m_lock = std::make_shared<AsyncLock>();
    QSet<QString> m_loadingChannels;
    // Channels a catch-up listed and has not caught up yet, with their due marks (the store keeps
    // them too, so that a catch-up cut short goes on where it stopped).
    QHash<QString, qint64> m_due;
    // Counts resets: work begun for an earlier login finds it changed and stops.
    quint64 m_session = 0;
    // Channels whose live sequence broke, by the serial of the break: until a page requested after
    // the break has caught the channel up, live messages do not move its saved token.
    QHash<QString, quint64> m_gapChannels;
    quint64 m_gapSerial = 0;
    QList<QPair<QString, qint64>> m_queuedTokens;
    qint64 m_queuedTokensUser = 0;
    QSet<QString> m_handled;
    std::deque<QString> m_handledOrder;
};

} // namespace fendal
