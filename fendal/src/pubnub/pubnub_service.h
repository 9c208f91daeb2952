#pragma once

#include "context/config_types.h"
#include "model/message_model.h"
#include "pubnub/realtime_client.h"
#include "util/observable.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace im::message::pb {
class NotifyMessage;
}

namespace fendal {

class ClockTimer;
class InstanceContext;

// Where the realtime connection hands what it receives: the receive dispatcher and the offline
// catch-up (MessageManagement implements it). The runtime that owns both sets it on the service
// and keeps it alive for as long as the service lives.
class RealtimeReceiver {
public:
    virtual ~RealtimeReceiver() = default;
    // Awaited by the envelope handler; a failure drops the message.
    virtual QCoro::Task<> handleNewMessage(MessageModelPtr message) = 0;
    // Started without waiting; a failure goes to the log.
    virtual QCoro::Task<> handleNotifyMessage(QString channel, im::message::pb::NotifyMessage message) = 0;
    // Catches up on what was missed while the connection was down; started without waiting.
    virtual QCoro::Task<> loadOfflineMessage() = 0;
};

// What to tell someone starting the program whose realtime keyset lacks a key ("" when it is
// whole): without the three keys the account cannot connect.
QString missingRealtimeKeyText(const PubNubConfig &config);

// One facade's connection to the realtime service: builds the client from the account's keyset,
// subscribes to the account's channel group, turns envelopes into messages and notifications for
// the receiver, and watches itself with a heartbeat: "ping" published to the user's own channel
// must come back through the subscription, else the whole client is rebuilt.
class PubnubService : public QObject {
    Q_OBJECT
public:
    // `connectionStatus` is the account's, set as the heartbeat finds the connection.
    PubnubService(InstanceContext *context, Observable<IMConnectionStatus> *connectionStatus, QObject *parent = nullptr);
    ~PubnubService() override;

    // Keeps both and builds a new client (replacing any previous one). Throws Exception when the
    // keyset lacks a key or the client cannot be built.
    PubnubService &setup(const PubNubConfig &config, const QString &uuid);
    // The channel group "gc" + the account's uuid with presence, then the connection check.
    // Throws Exception("UserService is not initialized") without a user service.
    void subscribe();
    // Tears down the check timer, the listeners, the subscription and the client.
    QCoro::Task<> unsubscribe();
    QCoro::Task<> reset(PubNubConfig config, QString uuid);
    QCoro::Task<> reConnect();
    // (Re)starts the check timer: 10 s while connected, 5 s otherwise.
    void startCheckConnection();
    // One heartbeat probe.
    QCoro::Task<> sendCheckMessage();
    // Sends `text` as a signal (a JSON string value) without waiting for the reply; failures are ignored.
    QCoro::Task<> sendSignal(QString channel, QString text);

    void setReceiver(RealtimeReceiver *receiver) { m_receiver = receiver; }
    RealtimeReceiver *receiver() const { return m_receiver; }

    // The user's own channel, read at first use and kept. Throws Exception("UserService is not
    // initialized") without a user service.
    QString myChannel();

    // The message an envelope carries: its payload in the receive form, with the envelope's time
    // token and channel in place of the payload's. Throws when the payload is no such message.
    static MessageModelPtr messageFromEnvelope(const RealtimeEnvelope &envelope);
    // Mobile push payloads ride along in the same channels: they carry "pn_apns" somewhere in their text.
    static bool isPushPayload(const QJsonValue &payload);

    RealtimeClient *client() const { return m_client; }
    RealtimeSubscription *subscription() const { return m_subscription; }
    // When the last probe started and the last "ping" came back, in ms since the epoch.
    std::optional<qint64> lastCheckTime() const { return m_lastCheckTime; }
    std::optional<qint64> lastPingTime() const { return m_lastPingTime; }
    // The running check timer's period, 0 when none runs.
    int checkPeriodMs() const;
    bool wasDisconnected() const { return m_wasDisconnected; }
    bool isReconnecting() const { return m_isReconnecting; }
    bool isChecking() const { return m_isChecking; }
    // True while the account exists and has not logged out since this service was made: a
    // service outliving its login never subscribes, reconnects or probes again.
    bool isCurrentLogin() const;

private:
    QCoro::Task<> _handleConnectError();
    QCoro::Task<> handleEnvelope(RealtimeEnvelope envelope);
    void handlePing();
    QCoro::Task<> handleSignal(RealtimeEnvelope envelope);
    void onCheckTick();
    void stopCheckTimer();
    void dropClient();
    void log(const QString &text);
    void start(QCoro::Task<> &&task, const QString &label);

    QPointer<InstanceContext> m_context;
    quint64 m_loginGeneration = 0;
    Observable<IMConnectionStatus> *m_connectionStatus; // the account's: used only while it exists
    QPointer<RealtimeClient> m_client;
    QPointer<RealtimeSubscription> m_subscription;
    QMetaObject::Connection m_messageListener;
    QMetaObject::Connection m_presenceListener;
    std::optional<PubNubConfig> m_config;
    QString m_uuid;
    std::optional<qint64> m_lastCheckTime;
    std::optional<qint64> m_lastPingTime;
    ClockTimer *m_checkTimer = nullptr; // a child of this service
    bool m_wasDisconnected = false;
    bool m_isReconnecting = false;
    bool m_isChecking = false;
    std::optional<QString> m_myChannel;
    RealtimeReceiver *m_receiver = nullptr;
};

} // namespace fendal
