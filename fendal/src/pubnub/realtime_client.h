#pragma once

#include "pubnub/crypto_module.h"
#include "pubnub/realtime_types.h"
#include "pubnub/retry_policy.h"
#include "pubnub/subscribe_response.h"
#include "util/clock_timer.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

namespace fendal {

struct RealtimeConfig {
    QString publishKey;
    QString subscribeKey;
    QString cipherKey;   // empty: payloads travel in the clear
    QString userId;
    // Host of the service ("ps.pndsn.com", reached over TLS), or a full origin; plain http is
    // accepted for loopback hosts only. Settings::pubnubOrigin when empty.
    QString origin;
    int maxRetries = 6;  // consecutive failed long polls retried before the subscription pauses
};

class RealtimeClient;

namespace detail {
// Wakes a subscription's loop out of its back-off wait.
class RealtimeWaker : public QObject {
    Q_OBJECT
public:
    void wake() { Q_EMIT woken(); }
Q_SIGNALS:
    void woken();
};
} // namespace detail

// One long-poll loop on a set of channels and channel groups: a handshake with time token 0, then
// one request at a time from the cursor of the last reply. Failures of the connection, time-outs
// and the service's 429 and 5xx replies are retried with exponential back-off from the same cursor,
// so nothing published meanwhile is missed; once the retries are used up, or on any other error
// reply, the subscription pauses until resume(). Owned by its client.
class RealtimeSubscription : public QObject {
    Q_OBJECT
public:
    enum class State { connecting, connected, retrying, paused, cancelled };
    Q_ENUM(State)

    ~RealtimeSubscription() override;

    State state() const { return m_state; }
    // Not listening to the service: the loop stopped after an error (or was cancelled).
    bool isPaused() const { return m_state == State::paused || m_state == State::cancelled; }
    const QStringList &channels() const { return m_channels; }
    const QStringList &channelGroups() const { return m_groups; }
    bool withPresence() const { return m_withPresence; }
    SubscribeCursor cursor() const { return m_cursor; }
    // Consecutive failed long polls so far; 0 after any good reply.
    int failures() const { return m_failures; }
    QString lastError() const { return m_lastError; }

    // Restarts a paused loop from its cursor with a fresh retry count; nothing otherwise.
    void resume();
    // Ends the loop at once (an open long poll is aborted), then tells the service it left.
    // The subscription deletes itself afterwards.
    QCoro::Task<> cancel();

Q_SIGNALS:
    // Messages, signals and other kinds, in arrival order.
    void message(const fendal::RealtimeEnvelope &envelope);
    void presence(const fendal::RealtimeEnvelope &envelope);
    void stateChanged(fendal::RealtimeSubscription::State state);

private:
    friend class RealtimeClient;
    RealtimeSubscription(RealtimeClient *client, QStringList channels, QStringList groups, bool withPresence,
                         qint64 timetoken);

    void start();
    void stop();
    void setState(State state);
    QCoro::Task<> run(quint64 generation);
    QUrl subscribeUrl() const;

    QPointer<RealtimeClient> m_client;
    QStringList m_channels;
    QStringList m_groups;
    bool m_withPresence = false;
    ExponentialRetryPolicy m_policy;
    SubscribeCursor m_cursor;
    State m_state = State::connecting;
    int m_failures = 0;
    QString m_lastError;
    quint64 m_generation = 0;
    QPointer<QNetworkReply> m_reply;
    ClockTimer m_retryTimer;
    detail::RealtimeWaker m_waker;
};

// Our client of the realtime service's REST protocol: long-poll subscriptions, publish
// (encrypted when a cipher key is set) and signal (never encrypted), over TLS with the
// system's certificate checks.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    // Throws Exception for a configuration it cannot use (no subscribe key or user id, an origin
    // that is neither https nor loopback).
    explicit RealtimeClient(RealtimeConfig config, QObject *parent = nullptr);
    ~RealtimeClient() override;

    const RealtimeConfig &config() const { return m_config; }
    QUrl originUrl() const { return m_origin; }
    const PubnubCryptoModule *cryptoModule() const { return m_crypto.get(); }
    std::shared_ptr<const PubnubCryptoModule> sharedCryptoModule() const { return m_crypto; }

    // Warnings (retries, dropped input) and errors (a paused subscription); qWarning by default.
    void setLogSink(RealtimeLogSink sink);

    // Starts listening at once. Presence adds each group's and channel's "-pnpres" twin.
    RealtimeSubscription *subscribe(const QStringList &channels, const QStringList &channelGroups,
                                    bool withPresence, qint64 timetoken = 0);
    QList<RealtimeSubscription *> subscriptions() const;
    // Cancels every subscription (each ends at once and sends leave).
    QCoro::Task<> unsubscribeAll();

    // The service's reply, error replies included (isError). Throws IMError when no reply came
    // (connection failure, time-out) or it could not be read.
    QCoro::Task<PublishResult> publish(const QString &channel, const QJsonValue &message);
    QCoro::Task<PublishResult> signal(const QString &channel, const QJsonValue &message);

private:
    friend class RealtimeSubscription;

    struct HttpOutcome {
        int status = 0; // 0: no HTTP reply arrived
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorText;
        bool timedOut = false;
        bool tooLarge = false;
        bool aborted = false;
        bool isSuccess() const { return status >= 200 && status < 300; }
        QString describe() const;
    };

    QCoro::Task<HttpOutcome> get(QUrl url, int timeoutMs, QPointer<QNetworkReply> *slot = nullptr);
    QUrl makeUrl(const QByteArray &encodedPath, QList<QPair<QByteArray, QByteArray>> query) const;
    QCoro::Task<PublishResult> send(QUrl url, QString what);
    void log(RealtimeLogLevel level, const QString &text) const;
    void forget(RealtimeSubscription *subscription);

    RealtimeConfig m_config;
    QUrl m_origin;
    QByteArray m_originText;
    // Shared with a reply being read on a worker, which may outlive the client.
    std::shared_ptr<const PubnubCryptoModule> m_crypto;
    QNetworkAccessManager *m_network;
    QSet<QNetworkReply *> m_inflight;
    QList<QPointer<RealtimeSubscription>> m_subscriptions;
    RealtimeLogSink m_logSink;
};

} // namespace fendal
