/*
 * Keeps a long-poll subscription to a PubNub-style realtime service running and sends publishes
 * and signals over plain HTTP GET requests. The client owns the network manager, the checked
 * origin and the optional cipher; each subscription is its child and runs one coroutine loop that
 * polls, moves its time token cursor on, emits the envelopes and polls again. Polls, leave calls
 * and sends share one request routine, which reports failures as an outcome value and leaves it to
 * the caller to retry, log or throw. Loops are ended by raising a generation number and then
 * waking whatever they wait for, so each loop has to recheck that number after a suspension before
 * touching members. A subscription that runs out of retries or gets a final refusal pauses, keeps
 * its cursor and waits to be resumed.
 */
#include "pubnub/realtime_client.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "network/reply_limits.h"
#include "util/json_text.h"
#include "util/detached.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcRealtime, "fendal.pubnub")

// A long poll carries at most 100 envelopes of under 64 KiB each.
constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;
// Set on a reply just before abort(), so that get() can tell a deliberate abort from a network
// error.
const char *const kAbortedByUs = "realtimeAbortedByUs";
const QByteArray kSdk = QByteArrayLiteral("Tessbon-Cpp/" TESSBON_VERSION);
const QString kPresenceSuffix = QStringLiteral("-pnpres");

// Escapes everything but unreserved characters, so a '/', ',' or '&' inside a name cannot split
// the path or the query.
QByteArray enc(const QString &text) { return text.toUtf8().toPercentEncoding(); }

// The separating commas stay literal while commas inside a name are escaped: "a,b" and "c" give
// "a%2Cb,c".
QByteArray encList(const QStringList &items)
{
    QByteArrayList parts;
    parts.reserve(items.size());
    for (const QString &item : items)
        parts << enc(item);
    return parts.join(',');
}

// Decides from the text alone, without a name lookup: a host name other than "localhost" does not
// parse as an address and so counts as remote.
bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl parseOrigin(const QString &setting)
{
    const QString origin = setting.trimmed();
    QUrl url = origin.contains(QLatin1String("://")) ? QUrl(origin, QUrl::StrictMode)
                                                     : QUrl(QStringLiteral("https://") + origin, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()
        || (url.path() != QLatin1String("/") && !url.path().isEmpty()))
        throw Exception(QStringLiteral("realtime origin is not a host: ") + origin);
    const QString scheme = url.scheme().toLower();
    // Plain http only for a local stand-in; the service itself is always reached over TLS.
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopback(url.host())))
        throw Exception(QStringLiteral("realtime origin must use https: ") + origin);
    url.setPath(QString());
    return url;
}

// Finds the readable text in an error body. Of an array it takes the second element, so
// [0,"Invalid Key"] gives "Invalid Key"; of an object, the first of the three keys that holds a
// non-empty string, so a boolean "error" is passed over. Anything else gives an empty string.
QString serviceMessage(const QByteArray &body)
{
    const auto value = parseAnyJson(body);
    if (!value)
        return {};
    if (value->isArray()) {
        const QJsonArray a = value->toArray();
        return a.size() > 1 && a.at(1).isString() ? a.at(1).toString() : QString();
    }
    if (value->isObject()) {
        const QJsonObject o = value->toObject();
        for (const char *key : {"message", "error_message", "error"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    return {};
}

// Accepts a decimal string or a whole number. For 0.5, toInteger() falls back to 0, which differs
// from 0.5, so the result is empty instead of a rounded token.
std::optional<qint64> timetokenOf(const QJsonValue &v)
{
    if (v.isString()) {
        bool ok = false;
        const qint64 t = v.toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(t) : std::nullopt;
    }
    if (v.isDouble() && double(v.toInteger()) == v.toDouble())
        return v.toInteger();
    return std::nullopt;
}

// Retried: no reply at all, a time-out, an oversized reply, or the service saying "later".
bool isRetryable(int status)
{
    return status == 0 || status == 408 || status == 429 || status >= 500;
}

} // namespace

QString PublishResult::toString() const
{
    return QStringLiteral("PublishResult(isError: %1, description: %2, timetoken: %3, status: %4)")
        .arg(isError ? QStringLiteral("true") : QStringLiteral("false"), description)
        .arg(timetoken)
        .arg(httpStatus);
}

// The order matters: get() leaves the status at 0 for time-outs and oversized replies too, so both
// must be tested before the "no reply" case.
QString RealtimeClient::HttpOutcome::describe() const
{
    if (timedOut)
        return QStringLiteral("timed out");
    if (tooLarge)
        return QStringLiteral("reply larger than %1 bytes").arg(kMaxReplyBytes);
    if (status == 0)
        return QStringLiteral("no reply (%1)").arg(errorText);
    const QString text = serviceMessage(body);
    return text.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("HTTP %1 %2").arg(status).arg(text);
}

// ---------------------------------------------------------------------------------------------
// RealtimeSubscription

RealtimeSubscription::RealtimeSubscription(RealtimeClient *client, QStringList channels, QStringList groups,
                                           bool withPresence, qint64 timetoken)
    : QObject(client)
    , m_client(client)
    , m_channels(std::move(channels))
    , m_groups(std::move(groups))
    , m_withPresence(withPresence)
    , m_policy(client->config().maxRetries)
{
    m_cursor.timetoken = timetoken;
    m_retryTimer.setSingleShot(true);
    // The retry timer and stop() both fire the same waker, so the loop's pause between retries has
    // a single signal to wait for.
    connect(&m_retryTimer, &ClockTimer::timeout, &m_waker, &detail::RealtimeWaker::wake);
}

RealtimeSubscription::~RealtimeSubscription()
{
    // Lets a suspended loop see that it is over while this object still exists.
    stop();
}

// Silent when nothing changes, so a connected loop does not announce itself again after each poll.
void RealtimeSubscription::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// The new generation number makes any earlier loop end at its next check. Clearing the failure
// count gives the new loop its full number of retries, while the cursor is left alone so that it
// continues from the last time token.
void RealtimeSubscription::start()
{
    const quint64 generation = ++m_generation;
    m_failures = 0;
    setState(State::connecting);
    runDetached(run(generation), this, QStringLiteral("realtime subscribe loop"));
}

// Ends the loop without changing the state; callers set that themselves. The generation goes up
// first because the abort and the wake can resume the loop at once, and it must then find itself
// outdated.
void RealtimeSubscription::stop()
{
    ++m_generation;
    m_retryTimer.stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        // Cleared before abort(), which emits finished() and may run code that looks at this
        // member.
        m_reply = nullptr;
        reply->setProperty(kAbortedByUs, true);
        reply->abort();
    }
    m_waker.wake();
}

// Works only from the paused state, so a running loop is not doubled and a cancelled subscription
// does not come back.
void RealtimeSubscription::resume()
{
    if (m_state != State::paused || !m_client)
        return;
    start();
}

// Stops polling for good, tells the service, then schedules its own deletion. The state is set
// before the wait, so a second call returns at once. A failed leave request is only logged and
// does not undo the cancel.
QCoro::Task<> RealtimeSubscription::cancel()
{
    if (m_state == State::cancelled)
        co_return;
    stop();
    setState(State::cancelled);
    // Both objects may be destroyed while the leave request is pending, hence the guarded pointers
    // tested after the wait.
    QPointer<RealtimeSubscription> self(this);
    QPointer<RealtimeClient> client = m_client;
    if (!client)
        co_return;
    client->forget(this);

    // A lone comma fills the channel position of the path when only channel groups are subscribed.
    QByteArray path = "/v2/presence/sub-key/" + enc(client->config().subscribeKey) + "/channel/"
        + (m_channels.isEmpty() ? QByteArray(",") : encList(m_channels)) + "/leave";
    QList<QPair<QByteArray, QByteArray>> query;
    if (!m_groups.isEmpty())
        query.append({"channel-group", encList(m_groups)});
    const auto outcome = co_await client->get(client->makeUrl(path, query), Timings::current().pubnubRequestTimeoutMs);
    if (client && !outcome.isSuccess() && !outcome.aborted)
        client->log(RealtimeLogLevel::warning, QStringLiteral("realtime leave failed: ") + outcome.describe());
    if (self)
        self->deleteLater();
}

// Builds the next poll from the cursor. With no channels, group "g", presence on and time token 0,
// the path ends in "/,/0" and the query starts with "tt=0&channel-group=g,g-pnpres".
QUrl RealtimeSubscription::subscribeUrl() const
{
    QStringList channels = m_channels;
    QStringList groups = m_groups;
    if (m_withPresence) {
        for (const QString &c : m_channels)
            channels << c + kPresenceSuffix;
        for (const QString &g : m_groups)
            groups << g + kPresenceSuffix;
    }
    const QByteArray path = "/v2/subscribe/" + enc(m_client->config().subscribeKey) + '/'
        + (channels.isEmpty() ? QByteArray(",") : encList(channels)) + "/0";
    QList<QPair<QByteArray, QByteArray>> query;
    query.append({"tt", QByteArray::number(m_cursor.timetoken)});
    // The region belongs to a received cursor, so it is left out when starting from time token 0.
    if (m_cursor.region && m_cursor.timetoken != 0)
        query.append({"tr", QByteArray::number(*m_cursor.region)});
    if (!groups.isEmpty())
        query.append({"channel-group", encList(groups)});
    return m_client->makeUrl(path, query);
}

// One pass is one long poll. Success polls again at once; a failure waits and retries, or pauses
// the subscription. A listener may stop, restart or delete the subscription at any emit, and the
// generation check catches that.
QCoro::Task<> RealtimeSubscription::run(quint64 generation)
{
    QPointer<RealtimeSubscription> self(this);
    // Checked after every suspension: deleted, cancelled, paused or restarted means this loop is over.
    const auto over = [&] { return !self || m_generation != generation || !m_client; };
    // A reply over the ceiling was refused last time.
    bool refusedLast = false;

    while (!over()) {
        // Passing m_reply lets stop() abort this poll while the loop is suspended in it.
        const auto outcome = co_await m_client->get(subscribeUrl(), Timings::current().pubnubSubscribeTimeoutMs, &m_reply);
        if (over())
            co_return;
        // Cleared only after the check above: an outdated loop must not wipe the pointer, which
        // may already belong to its successor's poll.
        m_reply = nullptr;

        QString problem;
        bool retryable = true;
        if (outcome.isSuccess()) {
            QString error;
            const auto dropped = [client = m_client](const QString &reason) {
                if (client)
                    client->log(RealtimeLogLevel::warning, QStringLiteral("realtime: ") + reason);
            };
            auto response = parseSubscribeResponse(outcome.body, m_client->cryptoModule(), dropped, &error);
            if (response) {
                refusedLast = false;
                m_failures = 0;
                m_lastError.clear();
                // The cursor moves on before the envelopes are emitted, so a restart from inside a
                // listener asks for what follows this batch and does not receive it twice.
                m_cursor.timetoken = response->cursor.timetoken;
                // A reply without a region keeps the one already known.
                if (response->cursor.region)
                    m_cursor.region = response->cursor.region;
                setState(State::connected);
                for (const RealtimeEnvelope &envelope : std::as_const(response->envelopes)) {
                    if (over())
                        co_return;
                    // Everything that is not presence, signals included, goes out through
                    // message(); listeners tell them apart by kind.
                    if (envelope.kind == RealtimeEnvelopeKind::presence)
                        Q_EMIT presence(envelope);
                    else
                        Q_EMIT message(envelope);
                }
                continue;
            }
            // A success status with an unreadable body counts as a passing fault and is retried,
            // since retryable is still true here.
            problem = QStringLiteral("unreadable reply: ") + error;
        } else if (outcome.tooLarge && !refusedLast) {
            // The cursor is where it was: asking again at once loses nothing and keeps live
            // delivery going. A second refusal in a row waits like any other failure.
            refusedLast = true;
            m_client->log(RealtimeLogLevel::warning,
                          QStringLiteral("realtime subscribe: %1; subscribing again from the same time token").arg(outcome.describe()));
            continue;
        } else {
            problem = outcome.describe();
            // For example, 403 pauses at once, while 503 or no reply at all (status 0) goes
            // through the retry delays.
            retryable = isRetryable(outcome.status);
        }
        // Keeps the flag through a run of oversized replies: the first is repeated at once, the
        // second and later ones wait. Any other failure in between clears it, which allows one
        // immediate repeat again.
        refusedLast = outcome.tooLarge;

        m_lastError = problem;
        if (!retryable) {
            m_client->log(RealtimeLogLevel::error, QStringLiteral("realtime subscribe stopped: ") + problem);
            setState(State::paused);
            co_return;
        }
        // Counts failures in a row, as a readable reply resets it. The policy turns the count into
        // a delay, or into nothing once the retries are used up.
        ++m_failures;
        const auto delay = m_policy.delayBeforeRetry(m_failures);
        if (!delay) {
            m_client->log(RealtimeLogLevel::error, QStringLiteral("realtime subscribe stopped after %1 retries: %2")
                                                       .arg(m_policy.maxRetries())
                                                       .arg(problem));
            setState(State::paused);
            co_return;
        }
        m_client->log(RealtimeLogLevel::warning, QStringLiteral("realtime subscribe failed (%1); retry %2 of %3 in %4 ms")
                                                     .arg(problem)
                                                     .arg(m_failures)
                                                     .arg(m_policy.maxRetries())
                                                     .arg(*delay));
        setState(State::retrying);
        m_retryTimer.start(*delay);
        // Resumes when the delay is over or earlier when stop() wakes it; the check that follows
        // tells the two apart.
        co_await qCoro(&m_waker, &detail::RealtimeWaker::woken);
        if (over())
            co_return;
        setState(State::connecting);
    }
}

// ---------------------------------------------------------------------------------------------
// RealtimeClient

RealtimeClient::RealtimeClient(RealtimeConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_network(new QNetworkAccessManager(this))
{
    if (m_config.subscribeKey.isEmpty())
        throw Exception(QStringLiteral("realtime client without a subscribe key"));
    if (m_config.userId.isEmpty())
        throw Exception(QStringLiteral("realtime client without a user id"));
    // An origin in the config wins over the one in the settings.
    m_origin = parseOrigin(m_config.origin.isEmpty() ? Settings::current().pubnubOrigin : m_config.origin);
    m_originText = m_origin.toString(QUrl::FullyEncoded).toUtf8();
    // Request paths begin with '/', so a trailing one here would double it.
    while (m_originText.endsWith('/'))
        m_originText.chop(1);
    // Without a cipher key m_crypto stays null, and publish() then sends the JSON as it is.
    if (!m_config.cipherKey.isEmpty())
        m_crypto = std::make_unique<PubnubCryptoModule>(m_config.cipherKey);
}

RealtimeClient::~RealtimeClient()
{
    // Loops and requests end here, while everything they touch still exists.
    for (const auto &subscription : std::as_const(m_subscriptions)) {
        if (subscription)
            subscription->stop();
    }
    // A copy, because each abort can resume get(), which removes its reply from m_inflight during
    // the loop.
    const auto inflight = m_inflight;
    for (QNetworkReply *reply : inflight) {
        reply->setProperty(kAbortedByUs, true);
        reply->abort();
    }
}

void RealtimeClient::setLogSink(RealtimeLogSink sink)
{
    m_logSink = std::move(sink);
}

// A sink replaces the logging category entirely; without one, errors are logged as critical and
// the other levels as warnings.
void RealtimeClient::log(RealtimeLogLevel level, const QString &text) const
{
    if (m_logSink)
        m_logSink(level, text);
    else if (level == RealtimeLogLevel::error)
        qCCritical(lcRealtime).noquote() << text;
    else
        qCWarning(lcRealtime).noquote() << text;
}

// The result is a child of this client, not owned by the caller. Its loop is already started on
// return, so a state change emitted by start() is over before the caller can connect.
RealtimeSubscription *RealtimeClient::subscribe(const QStringList &channels, const QStringList &channelGroups,
                                                bool withPresence, qint64 timetoken)
{
    auto *subscription = new RealtimeSubscription(this, channels, channelGroups, withPresence, timetoken);
    m_subscriptions.append(subscription);
    subscription->start();
    return subscription;
}

QList<RealtimeSubscription *> RealtimeClient::subscriptions() const
{
    QList<RealtimeSubscription *> list;
    for (const auto &subscription : m_subscriptions) {
        if (subscription)
            list << subscription;
    }
    return list;
}

// Also sweeps out entries whose subscription has been deleted in the meantime.
void RealtimeClient::forget(RealtimeSubscription *subscription)
{
    m_subscriptions.removeIf([subscription](const QPointer<RealtimeSubscription> &s) { return !s || s == subscription; });
}

QCoro::Task<> RealtimeClient::unsubscribeAll()
{
    // A snapshot, since cancel() calls forget(), which changes m_subscriptions.
    const auto list = subscriptions();
    for (RealtimeSubscription *subscription : list) {
        QPointer<RealtimeSubscription> guard(subscription);
        if (guard)
            co_await guard->cancel();
    }
}

// Expects the path and the query values already percent-encoded and joins them as they are, so
// nothing is escaped twice. The user id and the library name go on every request: path "/x" with
// tt=0 becomes "/x?tt=0&uuid=...&pnsdk=...".
QUrl RealtimeClient::makeUrl(const QByteArray &encodedPath, QList<QPair<QByteArray, QByteArray>> query) const
{
    query.append({"uuid", enc(m_config.userId)});
    query.append({"pnsdk", kSdk.toPercentEncoding()});
    QByteArray text = m_originText + encodedPath + '?';
    for (qsizetype i = 0; i < query.size(); ++i) {
        if (i)
            text += '&';
        text += query[i].first + '=' + query[i].second;
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// Does not throw for network or HTTP errors; the caller reads them from the outcome. A status of 0
// means there is no usable reply: it failed, timed out, grew too large or was aborted.
QCoro::Task<RealtimeClient::HttpOutcome> RealtimeClient::get(QUrl url, int timeoutMs, QPointer<QNetworkReply> *slot)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/javascript");
    // The service never redirects; a redirect is an answer of its own, not something to follow.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // Registered so that the client's destructor can abort it while this coroutine may still use
    // the members.
    m_inflight.insert(reply);
    // Filled in before the wait, as the caller needs the pointer during it to abort the request.
    if (slot)
        *slot = reply;

    // On the library's clock, so tests step through time-outs without waiting.
    ReplyLimits limits(reply, ReplyLimits::Clock::library);
    limits.setMaxBytes(kMaxReplyBytes);
    limits.setTotalTimeout(timeoutMs);
    co_await reply;
    m_inflight.remove(reply);

    HttpOutcome outcome;
    outcome.timedOut = limits.endedBy() == ReplyLimit::totalTime;
    outcome.tooLarge = limits.endedBy() == ReplyLimit::size;
    outcome.aborted = reply->property(kAbortedByUs).toBool();
    outcome.error = reply->error();
    outcome.errorText = reply->errorString();
    // Status and body are taken only from a reply that ended by itself, so a cut-off body is never
    // parsed.
    if (!outcome.timedOut && !outcome.tooLarge && !outcome.aborted) {
        outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        outcome.body = limits.takeBody();
    }
    // Deferred because this code can be running inside the reply's own finished() signal.
    reply->deleteLater();
    co_return outcome;
}

namespace {
// Reads [1,"Sent","17000000000000000"] as success with that time token; a first element other than
// the number 1 is an error. An object is always an error with its message as description. An
// unreadable body throws under a 2xx status, where the outcome would be unknown, but under another
// status it becomes an ordinary error result.
PublishResult readPublishReply(const QByteArray &body, int status, const QString &what)
{
    PublishResult result;
    result.httpStatus = status;
    const auto value = parseAnyJson(body);
    if (value && value->isArray() && !value->toArray().isEmpty()) {
        const QJsonArray a = value->toArray();
        result.isError = !(a.at(0).isDouble() && a.at(0).toInteger() == 1);
        result.description = a.size() > 1 && a.at(1).isString() ? a.at(1).toString() : QString();
        if (a.size() > 2)
            result.timetoken = timetokenOf(a.at(2)).value_or(0);
    } else if (value && value->isObject()) {
        result.isError = true;
        result.description = serviceMessage(body);
    } else if (status >= 200 && status < 300) {
        throw IMError(status, QStringLiteral("realtime %1: unreadable reply").arg(what));
    } else {
        result.isError = true;
    }
    // The HTTP status has the last word: even a body starting with 1 is an error under, say, 403.
    // The status text fills in only when the body gave no description.
    if (status < 200 || status >= 300) {
        result.isError = true;
        if (result.description.isEmpty())
            result.description = QStringLiteral("HTTP %1").arg(status);
    }
    return result;
}
} // namespace

// Failures reach the caller in two ways: no usable reply throws IMError with code -1, while a
// refusal by the service comes back as a result with isError set. Callers have to handle both.
QCoro::Task<PublishResult> RealtimeClient::send(QUrl url, QString what)
{
    const HttpOutcome outcome = co_await get(std::move(url), Timings::current().pubnubRequestTimeoutMs);
    // `this` may be gone here: only the outcome is used.
    if (outcome.status == 0)
        throw IMError(-1, QStringLiteral("realtime %1 failed: %2").arg(what, outcome.describe()));
    co_return readPublishReply(outcome.body, outcome.status, what);
}

// The message travels inside the URL path. The arguments are references, so they are used up
// before the first suspension and need not outlive it.
QCoro::Task<PublishResult> RealtimeClient::publish(const QString &channel, const QJsonValue &message)
{
    if (m_config.publishKey.isEmpty())
        throw IMError(-1, QStringLiteral("realtime publish without a publish key"));
    QByteArray payload = compactJsonText(message);
    // With a cipher the JSON text is encrypted and the base64 wrapped as a JSON string, so the
    // payload is still valid JSON. Base64 can contain '/' and '+', which the percent-encoding
    // below keeps from breaking the path.
    if (m_crypto)
        payload = compactJsonText(QJsonValue(QString::fromLatin1(m_crypto->encryptToBase64(payload))));
    const QByteArray path = "/publish/" + enc(m_config.publishKey) + '/' + enc(m_config.subscribeKey) + "/0/"
        + enc(channel) + "/0/" + payload.toPercentEncoding();
    co_return co_await send(makeUrl(path, {}), QStringLiteral("publish"));
}

// Same path layout and failure handling as publish(), but the JSON is sent without passing through
// m_crypto, even when a cipher key is set.
QCoro::Task<PublishResult> RealtimeClient::signal(const QString &channel, const QJsonValue &message)
{
    if (m_config.publishKey.isEmpty())
        throw IMError(-1, QStringLiteral("realtime signal without a publish key"));
    const QByteArray path = "/signal/" + enc(m_config.publishKey) + '/' + enc(m_config.subscribeKey) + "/0/"
        + enc(channel) + "/0/" + compactJsonText(message).toPercentEncoding();
    co_return co_await send(makeUrl(path, {}), QStringLiteral("signal"));
}

} // namespace fendal
