/*
 * Keeps one login's realtime connection: setup() builds the client, subscribe() connects its
 * signals, and envelopes are sorted into signals, pings and messages for m_receiver. A check timer
 * runs onCheckTick(), which publishes "ping" to the account's own channel; a failed probe or a
 * last ping that is too old leads to _handleConnectError(), which rebuilds client and
 * subscription. An arriving ping marks the connection as connected and, after an outage, fetches
 * offline messages. m_isChecking and m_isReconnecting keep these steps from overlapping, and
 * isCurrentLogin() stops them after a logout.
 */
#include "pubnub/pubnub_service.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "model/proto_json.h"
#include "pubnub/realtime_client.h"
#include "pubnub/realtime_line.h"
#include "util/json_text.h"
#include "storage/login_user_data.h"
#include "util/clock.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

namespace fendal {

namespace {

// Presence events are only printed, and only when this category is switched on.
Q_LOGGING_CATEGORY(lcPresence, "fendal.pubnub.presence", QtInfoMsg)

const QString kPing = QStringLiteral("ping");
const QLatin1String kPushMarker("pn_apns");

// The marker is plain ASCII without quotes or backslashes, so it occurs in a value's JSON text
// exactly when it occurs in one of its keys or strings: no need to write the text out.
bool containsPushMarker(const QJsonValue &value)
{
    // Searches depth first and stops at the first hit; numbers, booleans and null cannot hold the
    // marker.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString().contains(kPushMarker);
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &item : array) {
            if (containsPushMarker(item))
                return true;
        }
        return false;
    }
    case QJsonValue::Object: {
        // Kept in a local so that begin() and end() belong to one object and it lives through the
        // loop.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().contains(kPushMarker) || containsPushMarker(it.value()))
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// A probe's publish, raced against its time limit: whichever ends first wakes the prober, once
// (a second wake queued before the first is delivered would resume a finished wait).
struct ProbeOutcome {
    detail::RealtimeWaker done;
    std::optional<PublishResult> result;
    std::exception_ptr error;
    // Set when the publish ended, well or badly; still false after the wait means the time limit
    // did the waking.
    bool finished = false;
    bool woken = false;
    void wake()
    {
        if (woken)
            return;
        woken = true;
        done.wake();
    }
};

// Takes the outcome as a shared_ptr so that a publish slower than the limit still has somewhere to
// write after the prober has moved on; its late wake() does nothing.
QCoro::Task<> collectPublish(QCoro::Task<PublishResult> publish, std::shared_ptr<ProbeOutcome> outcome)
{
    try {
        outcome->result = co_await std::move(publish);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->finished = true;
    outcome->wake();
}

QCoro::Task<> ignoringFailure(QCoro::Task<PublishResult> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        dropFailure("ignoringFailure");
    }
}

} // namespace

// The logout generation is noted here, and isCurrentLogin() compares it with the context's present
// one.
PubnubService::PubnubService(InstanceContext *context, Observable<IMConnectionStatus> *connectionStatus, QObject *parent)
    : QObject(parent), m_context(context), m_loginGeneration(context ? context->logoutGeneration() : 0),
      m_connectionStatus(connectionStatus)
{
}

bool PubnubService::isCurrentLogin() const
{
    return m_context && m_context->logoutGeneration() == m_loginGeneration;
}

PubnubService::~PubnubService()
{
    stopCheckTimer();
}

void PubnubService::log(const QString &text)
{
    if (m_context)
        runDetached(m_context->logFile().writeToLogFile(text), m_context.data(), QStringLiteral("LogFile writeToLogFile"));
}

void PubnubService::start(QCoro::Task<> &&task, const QString &label)
{
    runDetached(std::move(task), this, label);
}

QString PubnubService::myChannel()
{
    // Cached at the first successful call, so later calls work without the context; before that, a
    // missing context throws.
    if (!m_myChannel) {
        if (!m_context)
            throw Exception(QStringLiteral("UserService is not initialized"));
        m_myChannel = m_context->channel();
    }
    return *m_myChannel;
}

int PubnubService::checkPeriodMs() const
{
    return m_checkTimer && m_checkTimer->isActive() ? m_checkTimer->interval() : 0;
}

QString missingRealtimeKeyText(const PubNubConfig &config)
{
    // Names the first empty key in this order: with publishKey and cipherKey both empty, the text
    // speaks of publishKey. An empty result means all three are set.
    const char *name = config.publishKey.isEmpty()     ? "publishKey"
                       : config.subscribeKey.isEmpty() ? "subscribeKey"
                       : config.cipherKey.isEmpty()    ? "cipherKey"
                                                       : nullptr;
    if (!name)
        return QString();
    return QStringLiteral("no realtime %1 is configured, so the account cannot connect: set TESSBON_PUBNUB_PUBLISH_KEY, "
                          "TESSBON_PUBNUB_SUBSCRIBE_KEY and TESSBON_PUBNUB_CIPHER_KEY (or their keys in settings.json)")
        .arg(QLatin1String(name));
}

// ---------------------------------------------------------------------------------------------
// Client and subscription

PubnubService &PubnubService::setup(const PubNubConfig &config, const QString &uuid)
{
    // Stored before the keys are checked, so reConnect() has a configuration to retry with even
    // when this call throws.
    m_config = config;
    m_uuid = uuid;
    // Said on the console too, and the failure's text is what the login window shows: without
    // the keys nothing is received, and the log store is not where someone starting the program looks.
    if (const QString missing = missingRealtimeKeyText(config); !missing.isEmpty()) {
        qWarning("Tessbon: %s", qPrintable(missing));
        throw Exception(missing);
    }

    // The origin is the configured one on the line chosen in the settings; the back-off comes
    // from Timings.
    RealtimeConfig realtime{config.publishKey, config.subscribeKey, config.cipherKey, uuid, chosenRealtimeOrigin(), 6};
    auto *client = new RealtimeClient(std::move(realtime), this);
    // The client is a child of this service and is deleted in the QObject destructor, when log()
    // can no longer be used; the guard is empty by then.
    QPointer<PubnubService> self(this);
    if (config.logRouter) {
        client->setLogSink([router = config.logRouter](RealtimeLogLevel level, const QString &text) {
            router(level == RealtimeLogLevel::error, text);
        });
    } else {
        client->setLogSink([self](RealtimeLogLevel, const QString &text) {
            if (self)
                self->log(QStringLiteral("RealtimeClient ") + text);
        });
    }
    // Replaced only after the new client is ready; deleteLater() lets a signal handler of the old
    // one that is still running finish.
    if (m_client)
        m_client->deleteLater();
    m_client = client;
    return *this;
}

void PubnubService::subscribe()
{
    if (!m_context)
        throw Exception(QStringLiteral("UserService is not initialized"));
    if (!isCurrentLogin())
        return;
    // The group name is derived from the context's uuid: "u1" gives "gcu1".
    const QString group = QStringLiteral("gc") + m_context->uuid();
    if (m_client) {
        RealtimeSubscription *subscription = m_client->subscribe({}, {group}, true, 0);
        m_subscription = subscription;
        // The connection is kept so that unsubscribe() can cut it before it waits.
        // handleEnvelope() takes its envelope by value, since the signal's reference may end
        // before the coroutine does.
        m_messageListener = connect(subscription, &RealtimeSubscription::message, this,
                                    [this](const RealtimeEnvelope &envelope) {
                                        start(handleEnvelope(envelope), QStringLiteral("PubnubService envelope"));
                                    });
        m_presenceListener = connect(subscription, &RealtimeSubscription::presence, this,
                                     [](const RealtimeEnvelope &envelope) {
                                         qCDebug(lcPresence).noquote() << "PubnubService presence" << envelope.channel
                                                            << QString::fromUtf8(compactJsonText(envelope.payload));
                                     });
    } else {
        m_subscription = nullptr;
    }
    // Started without a client too, so that ticks can try a reconnection when an outage is on
    // record.
    startCheckConnection();
}

QCoro::Task<> PubnubService::unsubscribe()
{
    log(QStringLiteral("PubnubService 取消订阅"));
    stopCheckTimer();
    // Cut before the first wait, so envelopes arriving while the subscription closes are not
    // handled any more.
    QObject::disconnect(m_messageListener);
    QObject::disconnect(m_presenceListener);
    QPointer<PubnubService> self(this);

    if (QPointer<RealtimeSubscription> subscription = m_subscription) {
        co_await subscription->cancel();
        if (!self)
            co_return;
        // The wait may have let another subscription be set; only the one cancelled here is
        // cleared.
        if (m_subscription == subscription)
            m_subscription = nullptr;
    }
    if (QPointer<RealtimeClient> client = m_client) {
        co_await client->unsubscribeAll();
        if (!self)
            co_return;
        if (m_client == client)
            m_client = nullptr;
        if (client)
            client->deleteLater();
    }
}

// Takes copies, so the wait in unsubscribe() does not depend on the caller's configuration staying
// alive.
QCoro::Task<> PubnubService::reset(PubNubConfig config, QString uuid)
{
    QPointer<PubnubService> self(this);
    co_await unsubscribe();
    if (self && isCurrentLogin())
        setup(config, uuid);
}

// Fails with an exception without an earlier setup(), or when setup() finds a key missing;
// _handleConnectError() catches both.
QCoro::Task<> PubnubService::reConnect()
{
    log(QStringLiteral("PubnubService 开始重连"));
    if (!m_config)
        throw Exception(QStringLiteral("PubnubService is not set up"));
    QPointer<PubnubService> self(this);
    co_await reset(*m_config, m_uuid);
    // A logout while the old subscription closed: the new one is never made.
    if (self && isCurrentLogin())
        subscribe();
}

// ---------------------------------------------------------------------------------------------
// Envelopes

bool PubnubService::isPushPayload(const QJsonValue &payload)
{
    return containsPushMarker(payload);
}

// A string payload is taken as JSON text, an object as parsed JSON; other types throw, which
// handleEnvelope() turns into a drop.
MessageModelPtr PubnubService::messageFromEnvelope(const RealtimeEnvelope &envelope)
{
    im::message::pb::ChannelMessage message;
    if (envelope.payload.isString())
        mergeFromProto3Json(message, envelope.payload.toString().toUtf8());
    else if (envelope.payload.isObject())
        mergeFromProto3Json(message, envelope.payload.toObject());
    else
        throw Exception(QStringLiteral("realtime payload is not a message"));
    MessageModelPtr model = MessageModel::fromProtoBuf(message);
    // Where and when the service says it was published, whatever the sender wrote.
    model->pubTimeServer = envelope.timetoken;
    model->channel = envelope.channel;
    return model;
}

QCoro::Task<> PubnubService::handleEnvelope(RealtimeEnvelope envelope)
{
    if (envelope.kind == RealtimeEnvelopeKind::signal) {
        co_await handleSignal(std::move(envelope));
        co_return;
    }
    if (envelope.kind != RealtimeEnvelopeKind::message || isPushPayload(envelope.payload))
        co_return;
    // Tested before the payload is parsed as a message, because the bare word ping is not JSON.
    if (envelope.payload.isString() && envelope.payload.toString() == kPing) {
        handlePing();
        co_return;
    }
    // A payload that is no message, or that the dispatcher fails on, is dropped.
    MessageModelPtr model;
    try {
        model = messageFromEnvelope(envelope);
    } catch (...) {
        dropFailure("PubnubService message envelope");
        co_return;
    }
    RealtimeReceiver *receiver = m_receiver;
    if (!receiver)
        co_return;
    try {
        co_await receiver->handleNewMessage(std::move(model));
    } catch (...) {
        dropFailure("PubnubService::handleEnvelope");
    }
}

void PubnubService::handlePing()
{
    log(QStringLiteral("PubnubService 收到心跳包ping"));
    // The time of arrival is what onCheckTick() measures the age from.
    m_lastPingTime = Clock::nowMs();
    // The status is touched only while there is a context. A change to connected restarts the
    // timer, because the period depends on the status.
    if (m_context && m_connectionStatus->value() != IMConnectionStatus::connected) {
        m_connectionStatus->set(IMConnectionStatus::connected);
        startCheckConnection();
    }
    // The flag stays set from _handleConnectError() until the next ping, so one outage leads to at
    // most one load.
    if (m_wasDisconnected) {
        log(QStringLiteral("PubnubService 连接恢复"));
        if (m_receiver)
            start(m_receiver->loadOfflineMessage(), QStringLiteral("MessageManagement loadOfflineMessage"));
    }
    m_wasDisconnected = false;
}

QCoro::Task<> PubnubService::handleSignal(RealtimeEnvelope envelope)
{
    // A notice that cannot be read is dropped here, with a line in the log, rather than escaping.
    im::message::pb::NotifyMessage notify;
    try {
        if (envelope.payload.isString())
            mergeFromProto3Json(notify, envelope.payload.toString().toUtf8());
        else if (envelope.payload.isObject())
            mergeFromProto3Json(notify, envelope.payload.toObject());
        else
            throw Exception(QStringLiteral("signal payload is not a JSON object"));
    } catch (...) {
        log(QStringLiteral("PubnubService 信令解析失败 channel=%1 error=%2")
                .arg(envelope.channel, describeException(std::current_exception())));
        co_return;
    }
    // Started, not awaited: the signal counts as handled before the receiver is done.
    if (m_receiver)
        start(m_receiver->handleNotifyMessage(envelope.channel, std::move(notify)),
              QStringLiteral("MessageManagement handleNotifyMessage"));
}

// ---------------------------------------------------------------------------------------------
// Connection check

void PubnubService::stopCheckTimer()
{
    if (!m_checkTimer)
        return;
    // Possibly called from the timer's own tick: it goes once the tick is over.
    m_checkTimer->stop();
    // Keeps a timeout of the stopped timer from reaching onCheckTick() before the deletion.
    m_checkTimer->disconnect(this);
    m_checkTimer->deleteLater();
    m_checkTimer = nullptr;
}

void PubnubService::startCheckConnection()
{
    log(QStringLiteral("PubnubService 开启状态检测计时器"));
    // A timer already running is replaced, so calling this repeatedly leaves one timer.
    stopCheckTimer();
    const bool connected = m_context && m_connectionStatus->value() == IMConnectionStatus::connected;
    m_checkTimer = new ClockTimer(this);
    connect(m_checkTimer, &ClockTimer::timeout, this, &PubnubService::onCheckTick);
    m_checkTimer->start(connected ? Timings::current().pubnubCheckConnectedMs
                                  : Timings::current().pubnubCheckDisconnectedMs);
}

void PubnubService::onCheckTick()
{
    // The timer ends itself at the first tick after a logout.
    if (!isCurrentLogin()) {
        stopCheckTimer();
        return;
    }
    if (m_isChecking || m_isReconnecting)
        return;
    // A reconnection that could not build a client leaves none behind: keep trying rather than
    // stay down until the next login.
    if (!m_client && m_wasDisconnected) {
        start(_handleConnectError(), QStringLiteral("PubnubService _handleConnectError"));
        return;
    }
    if (m_subscription && m_subscription->isPaused())
        m_subscription->resume();
    // No age test before the first probe after a start or an outage, as no ping could be expected
    // yet.
    if (m_lastCheckTime) {
        // Whole seconds, rounded down: 59,999 ms counts as 59, and the age must exceed the limit
        // to trigger a reconnection.
        const qint64 seconds = m_lastPingTime ? (Clock::nowMs() - *m_lastPingTime) / 1000 : 999;
        if (seconds > Timings::current().pubnubHeartbeatMaxAgeSeconds) {
            log(QStringLiteral("PubnubService 长时间未收到心跳包, duration=%1s").arg(seconds));
            start(_handleConnectError(), QStringLiteral("PubnubService _handleConnectError"));
            return;
        }
    }
    start(sendCheckMessage(), QStringLiteral("PubnubService sendCheckMessage"));
}

QCoro::Task<> PubnubService::sendCheckMessage()
{
    if (!m_client || m_isChecking || !isCurrentLogin())
        co_return;
    // Set before the first suspension, so a tick that comes during the wait starts no second
    // probe.
    m_isChecking = true;
    if (m_wasDisconnected)
        log(QStringLiteral("PubnubService 状态检测开始********"));
    m_lastCheckTime = Clock::nowMs();
    if (!m_lastPingTime)
        m_lastPingTime = m_lastCheckTime; // a new probe gets the full age limit for its "ping"

    QPointer<PubnubService> self(this);
    std::optional<PublishResult> result;
    std::exception_ptr failure;
    try {
        auto outcome = std::make_shared<ProbeOutcome>();
        // A QCoro task starts at once and runs on without its handle. myChannel() may throw here,
        // which counts as a failed probe.
        collectPublish(m_client->publish(myChannel(), QJsonValue(kPing)), outcome);
        if (!outcome->finished) {
            // Local to this block, so leaving it destroys the timer and a limit that was not
            // reached cannot fire later.
            ClockTimer limit;
            limit.setSingleShot(true);
            connect(&limit, &ClockTimer::timeout, &outcome->done, [outcome] { outcome->wake(); });
            limit.start(Timings::current().pubnubProbeTimeoutMs);
            co_await qCoro(&outcome->done, &detail::RealtimeWaker::woken);
        }
        if (!outcome->finished)
            throw IMError(-1, QStringLiteral("TimeoutException after %1 ms: no publish result")
                                  .arg(Timings::current().pubnubProbeTimeoutMs));
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        result = outcome->result;
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may have been deleted during the wait; no member may be touched before this
    // check.
    if (!self)
        co_return;

    if (failure) {
        m_isChecking = false;
        log(QStringLiteral("PubnubService 状态检查失败 ") + describeException(failure));
        start(_handleConnectError(), QStringLiteral("PubnubService _handleConnectError"));
        co_return;
    }
    // A publish that completes can still carry an error, and it is treated like a failed probe.
    if (!result || result->isError) {
        log(QStringLiteral("PubnubService 状态异常 ") + (result ? result->toString() : QStringLiteral("null")));
        start(_handleConnectError(), QStringLiteral("PubnubService _handleConnectError"));
    } else {
        log(QStringLiteral("PubnubService 心跳发送成功"));
    }
    m_isChecking = false;
}

QCoro::Task<> PubnubService::_handleConnectError()
{
    if (m_isReconnecting)
        co_return;
    // Set before anything can suspend; a failed probe and an old ping may both ask for a
    // reconnection, and only the first runs it.
    m_isReconnecting = true;
    if (m_context)
        m_connectionStatus->set(IMConnectionStatus::disconnected);
    stopCheckTimer();
    m_wasDisconnected = true;
    // Cleared so that the new connection is not judged by pings of the old one: the next probe
    // sets both times afresh.
    m_lastCheckTime.reset();
    m_lastPingTime.reset();

    QPointer<PubnubService> self(this);
    std::exception_ptr failure;
    try {
        co_await reConnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        log(QStringLiteral("PubnubService _handleConnectError 重连失败 ") + describeException(failure));
    log(QStringLiteral("PubnubService 重连完成"));
    m_isReconnecting = false;
    // Also after a failed attempt: with no client left, the next tick tries again.
    if (isCurrentLogin())
        startCheckConnection();
}

// ---------------------------------------------------------------------------------------------
// Signals

QCoro::Task<> PubnubService::sendSignal(QString channel, QString text)
{
    // Not awaited: the caller does not learn whether the signal was sent, and a failure ends in
    // ignoringFailure(). Without a client nothing is sent.
    if (m_client)
        ignoringFailure(m_client->signal(channel, QJsonValue(text)));
    co_return;
}

} // namespace fendal
