/*
 * Accepts plain HTTP on a loopback port and plays the realtime service from memory. Bytes from a
 * socket are cut into requests, which are recorded, sorted by path and passed to a handler that
 * replies through respond(). A published message or presence event goes through store(), which
 * stamps it with a rising time token and then tries to answer the waiting long polls. A connection
 * handles one request at a time: its busy flag is set before the request is handled and cleared by
 * respond(), so a request left unanswered blocks later ones on that socket. Fault settings are
 * plain members that the handlers read as they run.
 */
#include "testkit/fake_realtime_server.h"

#include "pubnub/crypto_module.h"
#include "util/json_text.h"
#include "util/clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace testkit {

namespace {

// Marks presence names for both channels and channel groups: "room-pnpres" carries the join and
// leave events of "room".
const QString kPresenceSuffix = QStringLiteral("-pnpres");
// Stored messages stop being added at this count and the reply's cursor stays at the last one
// added, so 250 waiting messages reach a client that follows the cursor as 100, 100 and 50.
constexpr int kMaxEnvelopesPerReply = 100;
// Beyond this the oldest message is dropped, and a poll with an older time token no longer
// receives it.
constexpr int kMaxKeptMessages = 10000;
// What the service refuses: a message of 32 KiB or more (for a GET its request line, for a POST
// its body, for one published here its payload), a signal payload over 64 bytes.
constexpr qsizetype kMaxMessageBytes = 32 * 1024;
// Unlike the message limit this one is inclusive: a signal of exactly 64 bytes passes. It is
// checked only for signals that arrive over HTTP.
constexpr qsizetype kMaxSignalBytes = 64;

// Percent escapes are undone before the UTF-8 step because one character can span several of them,
// as in %C3%A9. A plus sign stays a plus sign.
QString decode(const QByteArray &encoded) { return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded)); }

// Skipping empty parts lets a lone "," in the channel position mean "no channels", which a
// subscribe with groups only needs.
QStringList splitList(const QString &text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

const char *reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Request Entity Too Large";
    case 414: return "Request-URI Too Long";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

// The first match wins. A missing parameter and an empty one both give an empty string; hasParam()
// tells them apart.
QString FakeRealtimeServer::Request::param(const QString &key) const
{
    for (const auto &[k, v] : query) {
        if (k == key)
            return v;
    }
    return {};
}

bool FakeRealtimeServer::Request::hasParam(const QString &key) const
{
    for (const auto &item : query) {
        if (item.first == key)
            return true;
    }
    return false;
}

FakeRealtimeServer::FakeRealtimeServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeRealtimeServer::onNewConnection);
}

FakeRealtimeServer::~FakeRealtimeServer()
{
    m_server.close();
    const auto sockets = m_connections.keys();
    // Signals are disconnected first because abort() emits disconnected at once, and
    // onDisconnected() would then edit the tables and schedule a second deletion of the same
    // socket.
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool FakeRealtimeServer::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks the port. The real number is kept so that origin() can report
    // it and setRefusingConnections() can listen on it again.
    m_port = m_server.serverPort();
    return true;
}

QString FakeRealtimeServer::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeRealtimeServer::setKeys(const QString &publishKey, const QString &subscribeKey, const QString &cipherKey)
{
    m_publishKey = publishKey;
    m_subscribeKey = subscribeKey;
    m_cipherKey = cipherKey;
}

// The list keeps the order of adding for replies, and the set answers membership tests in route().
// Both must change together. Duplicates are skipped, and an empty channel list still creates the
// group.
void FakeRealtimeServer::addChannelsToGroup(const QString &group, const QStringList &channels)
{
    QStringList &list = m_groups[group];
    QSet<QString> &members = m_groupMembers[group];
    for (const QString &c : channels) {
        if (!members.contains(c)) {
            members.insert(c);
            list << c;
        }
    }
}

QStringList FakeRealtimeServer::channelsOfGroup(const QString &group) const
{
    return m_groups.value(group);
}

QList<FakeRealtimeServer::Request> FakeRealtimeServer::requests(const QString &kind) const
{
    QList<Request> list;
    for (const Request &r : m_requests) {
        if (r.kind == kind)
            list << r;
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Publishing and storing

qint64 FakeRealtimeServer::nextTimetoken()
{
    // 17-digit tokens (tenths of microseconds), strictly increasing even on a stopped test clock.
    m_lastTimetoken = qMax(m_lastTimetoken + 1, fendal::Clock::nowMicros() * 10);
    // With the clock stopped at 1700000000000000 microseconds, the first call gives
    // 17000000000000000 and the next one 17000000000000001.
    return m_lastTimetoken;
}

// Any time token already in the message is overwritten. Appending in token order keeps m_messages
// ascending, which the cursor in tryAnswer() depends on. Waiting polls are answered before this
// returns, so a subscriber's reply can be written before the publisher's own.
qint64 FakeRealtimeServer::store(Message message)
{
    // Only type 0 is measured, on the payload as stored, so for an encrypted message the Base64
    // text counts and not the plain text.
    if (message.type == 0 && fendal::compactJsonText(message.payload).size() >= kMaxMessageBytes)
        return 0; // refused, as the service refuses it
    message.timetoken = nextTimetoken();
    m_messages.append(message);
    if (m_messages.size() > kMaxKeptMessages)
        m_messages.removeFirst();
    answerWaiting();
    return message.timetoken;
}

qint64 FakeRealtimeServer::publishAs(const QString &uuid, const QString &channel, const QJsonValue &message)
{
    QJsonValue payload = message;
    // The encrypted payload becomes a JSON string. Base64 adds a third, so a plain text of 24576
    // bytes already reaches the 32768 limit in store() and is refused.
    if (!m_cipherKey.isEmpty()) {
        const fendal::PubnubCryptoModule crypto(m_cipherKey);
        payload = QString::fromLatin1(crypto.encryptToBase64(fendal::compactJsonText(message)));
    }
    return store({0, channel, payload, 0, uuid});
}

// Signals are stored in plain form even when a cipher key is set, which is why plainPayload()
// returns them untouched.
qint64 FakeRealtimeServer::signalAs(const QString &uuid, const QString &channel, const QJsonValue &message)
{
    return store({0, channel, message, 1, uuid});
}

// Skips encryption even with a cipher key set, so a test can deliver text that the client cannot
// decrypt. The size limit in store() still applies to type 0.
qint64 FakeRealtimeServer::publishRawPayload(const QString &channel, const QJsonValue &payload, int type,
                                             const QString &uuid)
{
    return store({0, channel, payload, type, uuid});
}

// Uses the cipher key set now, not the one in force when the message was stored. If decryption or
// parsing fails, the stored payload is returned as it is.
QJsonValue FakeRealtimeServer::plainPayload(const Message &message) const
{
    if (m_cipherKey.isEmpty() || message.type != 0 || !message.payload.isString())
        return message.payload;
    const fendal::PubnubCryptoModule crypto(m_cipherKey);
    const auto plain = crypto.decryptBase64(message.payload.toString().toLatin1());
    if (!plain)
        return message.payload;
    return fendal::parseAnyJson(*plain).value_or(message.payload);
}

// A user already present is passed over, so a repeated handshake produces no second join event.
// Occupancy is counted after the insert: the first user to join reports 1.
void FakeRealtimeServer::join(const QString &uuid, const QStringList &channels)
{
    for (const QString &channel : channels) {
        QSet<QString> &present = m_occupants[channel];
        if (present.contains(uuid))
            continue;
        present.insert(uuid);
        const QJsonObject event{{QStringLiteral("action"), QStringLiteral("join")},
                                {QStringLiteral("uuid"), uuid},
                                {QStringLiteral("timestamp"), fendal::Clock::nowMs() / 1000},
                                {QStringLiteral("occupancy"), int(present.size())}};
        // The event is stored as an ordinary message on the presence channel, so it gets its own
        // time token and wakes the polls that watch that channel.
        store({0, channel + kPresenceSuffix, event, 0, QString()});
    }
}

// The reverse of join(): only a user who was present causes an event, and occupancy is counted
// after the removal, so one of two leaving reports 1.
void FakeRealtimeServer::leave(const QString &uuid, const QStringList &channels)
{
    for (const QString &channel : channels) {
        QSet<QString> &present = m_occupants[channel];
        if (!present.remove(uuid))
            continue;
        const QJsonObject event{{QStringLiteral("action"), QStringLiteral("leave")},
                                {QStringLiteral("uuid"), uuid},
                                {QStringLiteral("timestamp"), fendal::Clock::nowMs() / 1000},
                                {QStringLiteral("occupancy"), int(present.size())}};
        store({0, channel + kPresenceSuffix, event, 0, QString()});
    }
}

// Gives the channels a user really occupies, without repeats and in the order asked. Presence
// names are skipped because watching a channel's presence is not joining it: "a", "a-pnpres" and a
// group holding a and b give a, b.
QStringList FakeRealtimeServer::memberChannels(const QStringList &channels, const QStringList &groups) const
{
    QStringList members;
    QSet<QString> seen;
    for (const QString &c : channels) {
        if (!c.endsWith(kPresenceSuffix) && !seen.contains(c)) {
            seen.insert(c);
            members << c;
        }
    }
    for (const QString &g : groups) {
        if (g.endsWith(kPresenceSuffix))
            continue;
        for (const QString &c : m_groups.value(g)) {
            if (!seen.contains(c)) {
                seen.insert(c);
                members << c;
            }
        }
    }
    return members;
}

// An empty string means the channel was subscribed to directly, which is distinct from nullopt and
// wins over a group match. Group membership is read at each call, so a changed group also counts
// for polls already waiting.
std::optional<QString> FakeRealtimeServer::route(const Poll &poll, const QString &channel) const
{
    if (poll.channels.contains(channel))
        return QString();
    const bool isPresence = channel.endsWith(kPresenceSuffix);
    const QString base = isPresence ? channel.chopped(kPresenceSuffix.size()) : channel;
    for (const QString &g : poll.groups) {
        const bool presenceGroup = g.endsWith(kPresenceSuffix);
        // Plain groups carry only plain channels and presence groups only presence channels. With
        // "room" in group "g", an event on "room-pnpres" arrives through "g-pnpres" and not
        // through "g".
        if (presenceGroup != isPresence)
            continue;
        const QString group = presenceGroup ? g.chopped(kPresenceSuffix.size()) : g;
        if (m_groupMembers.value(group).contains(base))
            return g;
    }
    return std::nullopt;
}

QJsonObject FakeRealtimeServer::envelope(const Message &message, const QString &subscription) const
{
    // The time token is sent as a string because 17 digits exceed 2^53, about 9.007e15, beyond
    // which a JSON number read as a double loses its last digits.
    QJsonObject env{{QStringLiteral("a"), QStringLiteral("4")},
                    {QStringLiteral("f"), 0},
                    {QStringLiteral("p"), QJsonObject{{QStringLiteral("t"), QString::number(message.timetoken)},
                                                      {QStringLiteral("r"), m_region}}},
                    {QStringLiteral("k"), m_subscribeKey},
                    {QStringLiteral("c"), message.channel},
                    {QStringLiteral("d"), message.payload}};
    if (!message.publisher.isEmpty())
        env.insert(QStringLiteral("i"), message.publisher);
    if (!subscription.isEmpty())
        env.insert(QStringLiteral("b"), subscription);
    if (message.type != 0)
        env.insert(QStringLiteral("e"), message.type);
    return env;
}

// ---------------------------------------------------------------------------------------------
// Long polls

bool FakeRealtimeServer::tryAnswer(QTcpSocket *socket, bool force)
{
    // Returns true when a reply was sent and the poll has ended. The hold timer passes force,
    // which sends a reply even if it is empty and even while long polls are held.
    auto it = m_polls.find(socket);
    if (it == m_polls.end())
        return false;
    if (m_holdLongPolls && !force)
        return false;
    // The injected body replaces the whole reply and is used once. Queued envelopes and stored
    // messages are not consumed, so a client that polls again with its old time token still gets
    // them.
    if (m_injectedBody) {
        const auto [status, body] = *m_injectedBody;
        m_injectedBody.reset();
        endPoll(socket);
        respond(socket, status, body);
        return true;
    }
    // This refers into m_polls and is no longer valid after endPoll(), so everything needed from
    // it is taken before that call.
    const Poll &poll = *it;
    // Injected envelopes go first and are not capped themselves, but they count towards the limit
    // for the stored messages that follow.
    QJsonArray list;
    for (const QJsonValue &raw : std::as_const(m_injectedEnvelopes))
        list.append(raw);
    // Starting from the poll's own token means that a reply that is empty, or holds only injected
    // envelopes, sends the client back to the same position.
    qint64 cursor = poll.timetoken;
    for (const Message &message : std::as_const(m_messages)) {
        if (list.size() >= kMaxEnvelopesPerReply)
            break;
        // The client's token names the last thing it has seen, so the comparison is strict: a poll
        // at 500 gets 501 but not 500 again.
        if (message.timetoken <= poll.timetoken)
            continue;
        if (const auto b = route(poll, message.channel)) {
            list.append(envelope(message, *b));
            cursor = message.timetoken;
        }
    }
    if (list.isEmpty() && !force)
        return false;
    // The queue is shared, so the first poll to be answered takes all injected envelopes and the
    // others see none.
    m_injectedEnvelopes.clear();
    endPoll(socket);
    const QJsonObject reply{{QStringLiteral("t"), QJsonObject{{QStringLiteral("t"), QString::number(cursor)},
                                                              {QStringLiteral("r"), m_region}}},
                            {QStringLiteral("m"), list}};
    respondJson(socket, 200, reply);
    return true;
}

void FakeRealtimeServer::answerWaiting()
{
    // Works on a copy of the keys because tryAnswer() erases the polls it answers. The hash has no
    // fixed order, so which of several polls takes an injected reply is not defined.
    const auto sockets = m_polls.keys();
    for (QTcpSocket *socket : sockets)
        tryAnswer(socket, false);
}

void FakeRealtimeServer::endPoll(QTcpSocket *socket)
{
    auto it = m_polls.find(socket);
    if (it == m_polls.end())
        return;
    // The timer goes with its poll; otherwise its timeout could force an early reply to a later
    // poll on the same socket.
    delete it->holdTimer;
    m_polls.erase(it);
}

// Checks the request, then either answers a handshake at once or parks the socket as a long poll.
// "/v2/subscribe/sub-c-fake/a,b/0" gives the five segments required.
void FakeRealtimeServer::handleSubscribe(QTcpSocket *socket, const Request &request)
{
    // v2/subscribe/{sub}/{channels}/0
    if (request.path.size() != 5 || request.path[4] != QLatin1String("0")) {
        respondJson(socket, 400, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid Arguments")},
                                             {QStringLiteral("error"), true},
                                             {QStringLiteral("status"), 400}});
        return;
    }
    Poll poll;
    poll.socket = socket;
    poll.channels = splitList(request.path[3]);
    poll.groups = splitList(request.param(QStringLiteral("channel-group")));
    bool ok = true;
    // A missing "tt" counts as 0 and so as a handshake, while one that is present but not a number
    // leads to the 400 below.
    poll.timetoken = request.hasParam(QStringLiteral("tt")) ? request.param(QStringLiteral("tt")).toLongLong(&ok) : 0;
    if (!ok || (poll.channels.isEmpty() && poll.groups.isEmpty())) {
        respondJson(socket, 400, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid Arguments")},
                                             {QStringLiteral("error"), true},
                                             {QStringLiteral("status"), 400}});
        return;
    }
    if (poll.timetoken == 0) {
        // Handshake: the current time token at once, as the service does, so that nothing
        // published before it is ever delivered; this user joins its channels.
        const qint64 now = nextTimetoken();
        // A handshake also uses up an injected body, and it is answered even while long polls are
        // held.
        if (m_injectedBody) {
            const auto [status, body] = *m_injectedBody;
            m_injectedBody.reset();
            respond(socket, status, body);
        } else {
            respondJson(socket, 200,
                        QJsonObject{{QStringLiteral("t"), QJsonObject{{QStringLiteral("t"), QString::number(now)},
                                                                      {QStringLiteral("r"), m_region}}},
                                    {QStringLiteral("m"), QJsonArray()}});
        }
        // Joining comes after the handshake token was taken, so the join event has a later token
        // and reaches this user's own next poll if that poll watches presence.
        const QString uuid = request.param(QStringLiteral("uuid"));
        if (!uuid.isEmpty())
            join(uuid, memberChannels(poll.channels, poll.groups));
        return;
    }
    poll.holdTimer = new QTimer(this);
    poll.holdTimer->setSingleShot(true);
    connect(poll.holdTimer, &QTimer::timeout, this, [this, socket] { tryAnswer(socket, true); });
    poll.holdTimer->start(m_holdMs);
    // The poll must be in the table before tryAnswer() looks it up. The attempt is made at once
    // because messages newer than its token may already be stored.
    m_polls.insert(socket, poll);
    tryAnswer(socket, false);
}

void FakeRealtimeServer::injectEnvelope(const QJsonValue &raw)
{
    m_injectedEnvelopes.append(raw);
    answerWaiting();
}

// Only one body is kept: a second call before any poll has used the first replaces it.
void FakeRealtimeServer::injectReplyBody(const QByteArray &body, int status)
{
    m_injectedBody = qMakePair(status, body);
    answerWaiting();
}

// Stops replies caused by new messages or injections, but the hold timer still ends a held poll
// with whatever is waiting. Releasing answers the polls that have something to receive.
void FakeRealtimeServer::setHoldLongPolls(bool hold)
{
    m_holdLongPolls = hold;
    if (!hold)
        answerWaiting();
}

void FakeRealtimeServer::dropLongPolls()
{
    const auto sockets = m_polls.keys();
    for (QTcpSocket *socket : sockets) {
        endPoll(socket);
        socket->abort();
    }
}

// ---------------------------------------------------------------------------------------------
// Publish, signal, presence, groups

void FakeRealtimeServer::handlePublish(QTcpSocket *socket, const Request &request, int type)
{
    // publish|signal/{pub}/{sub}/0/{channel}/0/{payload}   (POST: payload in the body)
    const bool post = request.method == "POST";
    // A GET has seven segments, as in /publish/{pub}/{sub}/0/room/0/%22hi%22. A slash inside the
    // payload must be escaped, or it adds a segment and the request is refused.
    if (request.path.size() != (post ? 6 : 7) || request.path[3] != QLatin1String("0")
        || request.path[5] != QLatin1String("0")) {
        respondJson(socket, 400, QJsonArray{0, QStringLiteral("Invalid Arguments"), QString::number(m_lastTimetoken)});
        return;
    }
    // With no respond() the connection stays busy until it closes. Switching the setting off
    // affects later requests only and does not answer those already held.
    if (m_publishesUnanswered) {
        m_unansweredPublishes.insert(socket);
        return;
    }
    if (post && request.body.size() >= kMaxMessageBytes) {
        respondJson(socket, 413, QJsonArray{0, QString::fromLatin1(reason(413)), QString::number(m_lastTimetoken)});
        return;
    }
    // Counts the method, one space and the target as sent, so an escaped quote costs three bytes.
    // For a GET, a target of 32763 bytes passes and one of 32764 is refused.
    if (!post && request.method.size() + 1 + request.target.size() >= kMaxMessageBytes) {
        respondJson(socket, 414, QJsonArray{0, QString::fromLatin1(reason(414)), QString::number(m_lastTimetoken)});
        return;
    }
    // Comes after the size checks, so an oversized publish still gets 413 or 414 while a failure
    // status is set.
    if (m_publishFailure) {
        respondJson(socket, m_publishFailure, QJsonArray{0, QString::fromLatin1(reason(m_publishFailure)),
                                                         QString::number(m_lastTimetoken)});
        return;
    }
    if (request.path[1] != m_publishKey || request.path[2] != m_subscribeKey) {
        respondJson(socket, 400, QJsonArray{0, QStringLiteral("Invalid Key"), QString::number(m_lastTimetoken)});
        return;
    }
    const QString channel = request.path[4];
    // The GET payload was decoded when the request was parsed, so the signal limit counts its
    // UTF-8 bytes without escapes, just as for a POST body.
    const QByteArray payloadText = post ? request.body : request.path[6].toUtf8();
    if (type == 1 && payloadText.size() > kMaxSignalBytes) {
        respondJson(socket, 400, QJsonArray{0, QStringLiteral("Signal size too large"), QString::number(m_lastTimetoken)});
        return;
    }
    const auto payload = fendal::parseAnyJson(payloadText);
    if (channel.isEmpty() || !payload) {
        respondJson(socket, 400, QJsonArray{0, QStringLiteral("Invalid JSON"), QString::number(m_lastTimetoken)});
        return;
    }
    const qint64 tt = store({0, channel, *payload, type, request.param(QStringLiteral("uuid"))});
    respondJson(socket, 200, QJsonArray{1, QStringLiteral("Sent"), QString::number(tt)});
}

// handle() passes on only presence paths of seven segments, so indexes 5 and 6 exist. A heartbeat
// is acknowledged without changing who is present.
void FakeRealtimeServer::handlePresence(QTcpSocket *socket, const Request &request)
{
    // v2/presence/sub-key/{sub}/channel/{channels}/leave|heartbeat
    const QStringList channels = splitList(request.path[5]);
    const QStringList groups = splitList(request.param(QStringLiteral("channel-group")));
    if (request.path[6] == QLatin1String("leave")) {
        // Returns before leave(), so the user stays among the occupants and no leave event is
        // stored.
        if (m_leavesUnanswered) {
            m_unansweredPublishes.insert(socket); // held open like an unanswered publish
            return;
        }
        leave(request.param(QStringLiteral("uuid")), memberChannels(channels, groups));
        respondJson(socket, 200, QJsonObject{{QStringLiteral("status"), 200},
                                             {QStringLiteral("action"), QStringLiteral("leave")},
                                             {QStringLiteral("message"), QStringLiteral("OK")},
                                             {QStringLiteral("service"), QStringLiteral("Presence")}});
        return;
    }
    respondJson(socket, 200, QJsonObject{{QStringLiteral("status"), 200},
                                         {QStringLiteral("message"), QStringLiteral("OK")},
                                         {QStringLiteral("service"), QStringLiteral("Presence")}});
}

// handle() guarantees the five leading segments. Five alone list all groups; with a group name the
// request deletes it, adds to it, removes from it or lists it, tested in that order, so "add" wins
// over "remove".
void FakeRealtimeServer::handleChannelGroup(QTcpSocket *socket, const Request &request)
{
    // v1/channel-registration/sub-key/{sub}/channel-group[/{group}[/remove]]
    const auto ok = [](const QJsonObject &payload) {
        return QJsonObject{{QStringLiteral("status"), 200},
                           {QStringLiteral("message"), QStringLiteral("OK")},
                           {QStringLiteral("payload"), payload},
                           {QStringLiteral("service"), QStringLiteral("ChannelGroups")},
                           {QStringLiteral("error"), false}};
    };
    if (request.path.size() == 5) {
        respondJson(socket, 200, ok({{QStringLiteral("groups"), QJsonArray::fromStringList(m_groups.keys())}}));
        return;
    }
    const QString group = request.path[5];
    if (request.path.size() == 7 && request.path[6] == QLatin1String("remove")) {
        m_groups.remove(group);
        m_groupMembers.remove(group);
        respondJson(socket, 200, ok({}));
        return;
    }
    if (request.hasParam(QStringLiteral("add"))) {
        addChannelsToGroup(group, splitList(request.param(QStringLiteral("add"))));
        respondJson(socket, 200, ok({}));
        return;
    }
    if (request.hasParam(QStringLiteral("remove"))) {
        QStringList &list = m_groups[group];
        for (const QString &c : splitList(request.param(QStringLiteral("remove")))) {
            list.removeAll(c);
            m_groupMembers[group].remove(c);
        }
        respondJson(socket, 200, ok({}));
        return;
    }
    // An unknown group is answered with 200 and an empty channel list, not with an error.
    respondJson(socket, 200, ok({{QStringLiteral("group"), group},
                                 {QStringLiteral("channels"), QJsonArray::fromStringList(m_groups.value(group))}}));
}

void FakeRealtimeServer::setPublishFailure(int status)
{
    m_publishFailure = status;
}

void FakeRealtimeServer::setPublishesUnanswered(bool unanswered)
{
    m_publishesUnanswered = unanswered;
}

void FakeRealtimeServer::setLeavesUnanswered(bool unanswered)
{
    m_leavesUnanswered = unanswered;
}

// ---------------------------------------------------------------------------------------------
// HTTP over the sockets

void FakeRealtimeServer::onNewConnection()
{
    // One newConnection signal may stand for several pending sockets, so the queue is drained.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The server owns the sockets it hands out. Detaching them leaves their deletion to
        // onDisconnected() and the destructor alone.
        socket->setParent(nullptr);
        m_connections.insert(socket, Connection{socket, {}, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
    }
}

// Clears the pointer from every table before the socket goes. Deletion is deferred because this
// runs inside the socket's own signal, and the check on remove() keeps it to one deletion.
void FakeRealtimeServer::onDisconnected(QTcpSocket *socket)
{
    endPoll(socket);
    m_unansweredPublishes.remove(socket);
    if (m_connections.remove(socket))
        socket->deleteLater();
}

void FakeRealtimeServer::cutAllConnections()
{
    const auto sockets = m_connections.keys();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

// The listener closes before the cut, so a client that reconnects at once is refused. Listening
// resumes on the same port, which keeps the address given by origin() valid.
void FakeRealtimeServer::setRefusingConnections(bool refusing)
{
    if (refusing) {
        m_server.close();
        cutAllConnections();
    } else if (!m_server.isListening()) {
        m_server.listen(QHostAddress::LocalHost, m_port);
    }
}

// Runs when bytes arrive and again after each reply. It takes complete requests from the buffer
// and leaves a partial one, or one behind a busy request, for a later call.
void FakeRealtimeServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    while (true) {
        // Looked up afresh on each pass because handling a request emits a signal whose receivers
        // may close connections and so change the table.
        it = m_connections.find(socket);
        if (it == m_connections.end() || it->busy)
            return;
        const qsizetype headEnd = it->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QByteArray head = it->buffer.left(headEnd);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the blank line that ends the head: a head of 120 bytes with a content length of
        // 30 needs 154 bytes in the buffer.
        if (it->buffer.size() < headEnd + 4 + contentLength)
            return;
        Request request;
        request.body = it->buffer.mid(headEnd + 4, contentLength);
        it->buffer.remove(0, headEnd + 4 + contentLength);
        // Must be set before the request is handled, because respond() clears it. Setting it
        // afterwards would leave an answered connection blocked.
        it->busy = true;
        if (requestLine.size() != 3) {
            respond(socket, 400, QByteArray());
            continue;
        }
        request.method = requestLine[0];
        request.target = requestLine[1];
        // Path and query are split before they are decoded, so an escaped slash, question mark or
        // ampersand stays inside its value.
        const qsizetype q = request.target.indexOf('?');
        const QByteArray path = q < 0 ? request.target : request.target.left(q);
        for (const QByteArray &segment : path.split('/')) {
            // The leading slash produces an empty first piece; dropping it makes "/time/0" into
            // "time" and "0", the positions handle() expects.
            if (!segment.isEmpty())
                request.path << decode(segment);
        }
        if (q >= 0) {
            for (const QByteArray &item : request.target.mid(q + 1).split('&')) {
                if (item.isEmpty())
                    continue;
                const qsizetype eq = item.indexOf('=');
                // Only the first "=" separates: "a=b=c" gives a with the value "b=c", and an item
                // without one becomes a name with an empty value.
                request.query.append({decode(eq < 0 ? item : item.left(eq)), eq < 0 ? QString() : decode(item.mid(eq + 1))});
            }
        }
        handle(socket, std::move(request));
    }
}

void FakeRealtimeServer::handle(QTcpSocket *socket, Request request)
{
    const QStringList &p = request.path;
    const auto is = [&p](int i, const char *text) { return p.size() > i && p[i] == QLatin1String(text); };
    if (is(0, "v2") && is(1, "subscribe") && p.size() >= 3)
        request.kind = QStringLiteral("subscribe");
    else if (is(0, "publish"))
        request.kind = QStringLiteral("publish");
    else if (is(0, "signal"))
        request.kind = QStringLiteral("signal");
    else if (is(0, "v2") && is(1, "presence") && is(2, "sub-key") && is(4, "channel") && p.size() == 7)
        request.kind = is(6, "leave") ? QStringLiteral("leave") : QStringLiteral("heartbeat");
    else if (is(0, "v1") && is(1, "channel-registration") && is(2, "sub-key") && is(4, "channel-group"))
        request.kind = QStringLiteral("channel-group");
    else if (is(0, "time") && is(1, "0"))
        request.kind = QStringLiteral("time");
    else
        request.kind = QStringLiteral("unknown");
    // Recorded before keys or arguments are checked, so tests also see requests that are then
    // refused. The signal comes before the reply, so a directly connected slot can still change
    // the fault settings for this very request.
    m_requests.append(request);
    Q_EMIT requestReceived(request);

    if (request.kind == QLatin1String("unknown")) {
        respondJson(socket, 404, QJsonObject{{QStringLiteral("status"), 404},
                                             {QStringLiteral("error"), true},
                                             {QStringLiteral("message"), QStringLiteral("Not Found")}});
        return;
    }
    // Answered ahead of the key check because a time request carries no key.
    if (request.kind == QLatin1String("time")) {
        respond(socket, 200, '[' + QByteArray::number(nextTimetoken()) + ']');
        return;
    }
    // The subscribe key is the third segment in publish, signal and subscribe paths and the fourth
    // in presence and channel group paths, where "sub-key" precedes it.
    const int subKeyAt = request.kind == QLatin1String("publish") || request.kind == QLatin1String("signal") ? 2
        : request.kind == QLatin1String("subscribe") ? 2 : 3;
    if (p.value(subKeyAt) != m_subscribeKey) {
        respondJson(socket, 400, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid Subscribe Key")},
                                             {QStringLiteral("error"), true},
                                             {QStringLiteral("service"), QStringLiteral("Access Manager")},
                                             {QStringLiteral("status"), 400}});
        return;
    }
    if (request.kind == QLatin1String("subscribe"))
        handleSubscribe(socket, request);
    else if (request.kind == QLatin1String("publish"))
        handlePublish(socket, request, 0);
    else if (request.kind == QLatin1String("signal"))
        handlePublish(socket, request, 1);
    else if (request.kind == QLatin1String("channel-group"))
        handleChannelGroup(socket, request);
    else
        handlePresence(socket, request);
}

void FakeRealtimeServer::respondJson(QTcpSocket *socket, int status, const QJsonValue &value)
{
    respond(socket, status, fendal::compactJsonText(value));
}

// Does nothing if the connection has gone. The content length must match the body exactly because
// the connection stays open and the client has no other mark of where the reply ends.
void FakeRealtimeServer::respond(QTcpSocket *socket, int status, const QByteArray &body)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: text/javascript; charset=UTF-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: keep-alive\r\n\r\n";
    socket->write(head + body);
    it->busy = false;
    // A further request may already sit in the buffer.
    QTimer::singleShot(0, this, [this, socket] {
        // The socket may be gone by the time this runs, so its pointer serves only as a lookup key
        // until it is found. Running from the event loop also keeps respond() from re-entering the
        // parsing loop that called it.
        if (m_connections.contains(socket))
            onReadyRead(socket);
    });
}

} // namespace testkit
