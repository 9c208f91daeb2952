/*
 * Runs a local HTTP or HTTPS server whose answers a test scripts by path. start() opens a counting
 * listener and binds it to the Qt HTTP server, which then calls handleRequest(). That method
 * checks the path prefix, records the request, picks a handler and passes its ApiReply to
 * answer(), which sends it normally, late, streamed, as raw bytes or as a broken connection. TLS
 * and the handshake delay are read in start() and have to be set before it. StalledListener stands
 * apart and offers an address where connecting hangs.
 */
#include "testkit/fake_api_server.h"

#include "testkit/test_certificate.h"
#include "util/json_text.h"

#include <algorithm>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

namespace testkit {

namespace {

// Ends the connection in the chosen way by writing to the socket directly, past the HTTP
// responder, which could not send a broken reply.
void cut(QTcpSocket *socket, ApiReply::Cut how)
{
    switch (how) {
    case ApiReply::Cut::none:
        return;
    case ApiReply::Cut::drop:
        socket->abort();
        return;
    // An orderly close without a single byte of reply, unlike `drop`, which aborts.
    case ApiReply::Cut::beforeStatus:
        socket->disconnectFromHost();
        return;
    case ApiReply::Cut::reset: {
        // A zero linger time makes closing send a reset instead of the orderly goodbye.
        const linger noLinger{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
        // Comes after the option is set, since abort() closes the descriptor that the option
        // applies to.
        socket->abort();
        return;
    }
    case ApiReply::Cut::garbageStatus:
        socket->write("SPDY/9 never mind\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case ApiReply::Cut::midBody:
        // Announces 100 bytes and sends 5, so the client sees the connection end inside the body.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"sta");
        socket->disconnectFromHost();
        return;
    }
}

// Writes a generated body a slice at a time, each when the socket has room: the server never
// holds more than a few slices, whatever the size.
constexpr qint64 kSlice = 64 * 1024;
// The pump stops adding once 256 KiB wait in the socket and goes on when some of it has been
// written.
constexpr qint64 kQueued = 4 * kSlice;

// Sends a valid envelope whose "data" is a long run of "x". The size asked for counts the whole
// JSON body, with the envelope but without headers or chunk framing.
void streamBody(QTcpSocket *socket, const ApiReply &reply)
{
    const QByteArray prefix = "{\"status\":0,\"data\":\"";
    const QByteArray suffix = "\"}";
    // The envelope alone takes 22 bytes (20 before the filler, 2 after), so a smaller request is
    // raised to 22 and the JSON stays complete.
    const qint64 total = qMax(reply.stream->bytes, qint64(prefix.size() + suffix.size()));
    const bool chunked = reply.stream->framing == ApiReply::Framing::chunked;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.httpStatus) + " Streamed\r\nContent-Type: "
        + reply.contentType + "\r\n";
    head += chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                    : "Content-Length: " + QByteArray::number(total) + "\r\n";
    // Slices leave at once: Nagle's wait for the peer's delayed acknowledgement would pace them.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->write(head + "\r\n");

    struct State {
        qint64 written = 0;
        bool done = false;
    };
    // Shared because the pump is copied into the signal connection: the first direct call and the
    // later signal calls must continue from the same position.
    auto state = std::make_shared<State>();
    QPointer<QTcpSocket> guard(socket);
    auto pump = [guard, state, prefix, suffix, total, chunked] {
        while (guard && guard->state() == QAbstractSocket::ConnectedState && !state->done
               && guard->bytesToWrite() < kQueued) {
            QByteArray slice;
            const qint64 from = state->written;
            const qint64 size = qMin(kSlice, total - from);
            slice.reserve(size);
            // Fills the slice by position in the body. For 100,000 bytes the first slice has the
            // 20 prefix bytes and 65,516 "x"; the second has the remaining 34,464 bytes, 34,462
            // "x" and the 2 closing ones. A prefix or suffix may also be split across slices.
            for (qint64 at = from; at < from + size;) {
                if (at < prefix.size()) {
                    slice += prefix.at(at++);
                } else if (at >= total - suffix.size()) {
                    slice += suffix.at(at++ - (total - suffix.size()));
                } else {
                    const qint64 run = qMin(from + size, total - suffix.size()) - at;
                    slice += QByteArray(run, 'x');
                    at += run;
                }
            }
            state->written += size;
            // The chunk length is in hexadecimal: a full slice of 65,536 bytes is announced as
            // "10000".
            if (chunked)
                slice = QByteArray::number(size, 16) + "\r\n" + slice + "\r\n";
            if (state->written >= total) {
                // Set along with the last slice, so later bytesWritten signals add nothing to the
                // connection.
                state->done = true;
                if (chunked)
                    slice += "0\r\n\r\n";
            }
            guard->write(slice);
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    // The first slices need this call, as bytesWritten comes only after something has been
    // written.
    pump();
}

// Listening servers that count the connections they accept.
class CountingServer : public QTcpServer {
public:
    explicit CountingServer(std::function<void()> accepted) : m_accepted(std::move(accepted)) {}

protected:
    // Counts at the moment of accepting, before a request has been read.
    void incomingConnection(qintptr socket) override
    {
        m_accepted();
        QTcpServer::incomingConnection(socket);
    }

private:
    std::function<void()> m_accepted;
};

class CountingTlsServer : public QSslServer {
public:
    CountingTlsServer(std::function<void()> accepted, int handshakeDelayMs)
        : m_accepted(std::move(accepted)), m_delayMs(handshakeDelayMs)
    {
    }

protected:
    void incomingConnection(qintptr socket) override
    {
        m_accepted();
        // Counted already, though the handshake may start later. Until then the client is
        // connected at TCP level and waits for the TLS answer.
        if (m_delayMs <= 0)
            return QSslServer::incomingConnection(socket);
        QTimer::singleShot(m_delayMs, Qt::PreciseTimer, this, [this, socket] { QSslServer::incomingConnection(socket); });
    }

private:
    std::function<void()> m_accepted;
    int m_delayMs;
};

QJsonValue parseJsonBody(const QByteArray &body)
{
    // Undefined marks a body that did not parse, which keeps it apart from a valid JSON null.
    return fendal::parseAnyJson(body).value_or(QJsonValue(QJsonValue::Undefined));
}

// Value of `key="..."` inside a Content-Disposition header.
QString dispositionParam(const QByteArray &disposition, const QByteArray &key)
{
    const QByteArray marker = key + "=\"";
    const int start = int(disposition.indexOf(marker));
    // A missing parameter gives a null string; a missing closing quote takes the rest of the line.
    if (start < 0)
        return {};
    const int from = start + int(marker.size());
    const int end = int(disposition.indexOf('"', from));
    return QString::fromUtf8(disposition.mid(from, end < 0 ? -1 : end - from));
}
} // namespace

std::optional<QString> ApiRequest::header(const QString &name) const
{
    // Header names compare without regard to case, and the first match wins if a name occurs
    // twice.
    for (const auto &[key, value] : headers) {
        if (QString::fromLatin1(key).compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    }
    return std::nullopt;
}

// Splits a multipart body at its boundary. Reading ends at the closing delimiter or at the first
// part that is cut short; the parts read up to then are returned.
QList<ApiRequest::Part> ApiRequest::formParts() const
{
    QList<Part> parts;
    const QString type = header(QStringLiteral("Content-Type")).value_or(QString());
    const int at = int(type.indexOf(QLatin1String("boundary=")));
    if (at < 0)
        return parts;
    // Takes what follows "boundary=" (9 characters) up to the next semicolon; the quotes some
    // clients put around it are removed below.
    QByteArray boundary = type.mid(at + 9).section(QLatin1Char(';'), 0, 0).trimmed().toUtf8();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the body.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (headerEnd < 0 || next < 0)
            break;
        Part part;
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const qsizetype colon = trimmed.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = trimmed.left(colon).trimmed().toLower();
            const QByteArray value = trimmed.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = dispositionParam(value, "name");
                part.fileName = dispositionParam(value, "filename");
            } else if (name == "content-type") {
                part.contentType = QString::fromUtf8(value);
            }
        }
        // Skips the 4 bytes of the blank line and stops before the line break that belongs to the
        // next delimiter, so binary content comes out unchanged.
        part.body = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(part);
        // Steps over the line break onto the delimiter itself, where the loop expects to be.
        pos = next + 2;
    }
    return parts;
}

ApiReply ApiReply::ok(const QJsonValue &data)
{
    return json(QJsonObject{{QStringLiteral("status"), 0}, {QStringLiteral("data"), data}});
}

// The status here is the one inside the JSON envelope, not the HTTP status. A missing `msg` leaves
// the key out.
ApiReply ApiReply::status(qint64 status, const std::optional<QString> &msg, const QJsonValue &data)
{
    QJsonObject envelope{{QStringLiteral("status"), status}, {QStringLiteral("data"), data}};
    if (msg)
        envelope.insert(QStringLiteral("msg"), *msg);
    return json(envelope);
}

ApiReply ApiReply::json(const QJsonValue &body, int httpStatus)
{
    ApiReply r;
    r.httpStatus = httpStatus;
    r.body = fendal::compactJsonText(body);
    return r;
}

ApiReply ApiReply::text(const QByteArray &body, const QByteArray &contentType, int httpStatus)
{
    ApiReply r;
    r.httpStatus = httpStatus;
    r.body = body;
    r.contentType = contentType;
    return r;
}

ApiReply ApiReply::dropConnection()
{
    ApiReply r;
    r.drop = true;
    return r;
}

ApiReply ApiReply::rawBytes(const QByteArray &bytes)
{
    ApiReply r;
    r.raw = bytes;
    return r;
}

ApiReply ApiReply::cutConnection(Cut how)
{
    ApiReply r;
    r.cut = how;
    return r;
}

ApiReply ApiReply::streamed(qint64 bytes, Framing framing, int httpStatus)
{
    ApiReply r;
    r.httpStatus = httpStatus;
    r.stream = Stream{bytes, framing};
    return r;
}

FakeApiServer::FakeApiServer(QObject *parent) : QAbstractHttpServer(parent)
{
    // Names the path in the 404 text, so a request nobody scripted is easy to spot in a test's
    // output.
    m_default = [](const ApiRequest &request) {
        return ApiReply::text("no handler for " + request.path.toUtf8(), "text/plain", 404);
    };
}

FakeApiServer::~FakeApiServer() = default;

void FakeApiServer::useTls(const TestCertificate &certificate) { m_tls = std::make_unique<TestCertificate>(certificate); }

bool FakeApiServer::start(quint16 port)
{
    // Runs for each accepted connection, while m_handshakes below rises once encryption is
    // established; the difference shows handshakes that did not finish.
    const auto accepted = [this] { ++m_accepted; };
    std::unique_ptr<QTcpServer> server;
    if (m_tls) {
        auto tls = std::make_unique<CountingTlsServer>(accepted, m_handshakeDelayMs);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(m_tls->certificate);
        config.setPrivateKey(m_tls->key);
        tls->setSslConfiguration(config);
        connect(tls.get(), &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *socket) {
            connect(socket, &QSslSocket::encrypted, this, [this] { ++m_handshakes; });
        });
        server = std::move(tls);
    } else {
        server = std::make_unique<CountingServer>(accepted);
    }
    // Port 0 lets the system choose a free port, which is read back below. On failure the listener
    // is destroyed here and the server stays unbound.
    if (!server->listen(QHostAddress::LocalHost, port))
        return false;
    m_port = server->serverPort();
    // The HTTP server takes over the listener, hence the release().
    bind(server.release());
    return m_port != 0;
}

QString FakeApiServer::publicBaseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2/api/").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(m_port);
}

// With a secret the address has one more path segment in front of "api/"; handlers are still
// registered without it.
QString FakeApiServer::baseUrl() const
{
    if (m_secret.isEmpty())
        return publicBaseUrl();
    return QStringLiteral("%1://127.0.0.1:%2/%3/api/")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port)
        .arg(m_secret);
}

void FakeApiServer::setPathSecret(const QString &secret, const QStringList &publicPaths)
{
    m_secret = secret;
    m_publicPaths = publicPaths;
}

// A second handler for the same path replaces the first, even while the server is running.
void FakeApiServer::on(const QString &path, ApiHandler handler) { m_handlers.insert(path, std::move(handler)); }

void FakeApiServer::on(const QString &path, const ApiReply &reply)
{
    on(path, [reply](const ApiRequest &) { return reply; });
}

void FakeApiServer::setDefaultHandler(ApiHandler handler) { m_default = std::move(handler); }

// Prefix handlers are tried in the order of adding, after the exact paths, so add the more
// specific prefix first.
void FakeApiServer::onPrefix(const QString &prefix, ApiHandler handler)
{
    m_prefixHandlers.append({prefix, std::move(handler)});
}

QList<ApiRequest> FakeApiServer::requests(const QString &path) const
{
    QList<ApiRequest> matching;
    for (const auto &r : m_requests) {
        if (r.path == path)
            matching.append(r);
    }
    return matching;
}

// Returning false leaves the request to missingHandler(), and it is neither recorded nor
// announced.
bool FakeApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString fullPath = request.url().path();
    const QString open = QStringLiteral("/api/");
    // With the secret "abc", "/abc/api/core/message/send" becomes the path "core/message/send".
    // The plain "/api/" form is then accepted for the public paths alone.
    const QString prefix = m_secret.isEmpty() ? open : QLatin1Char('/') + m_secret + open;
    QString path;
    if (fullPath.startsWith(prefix)) {
        path = fullPath.mid(prefix.size());
    } else if (fullPath.startsWith(open)) {
        path = fullPath.mid(open.size());
        const bool isPublic = std::any_of(m_publicPaths.cbegin(), m_publicPaths.cend(),
                                          [&path](const QString &p) { return path.startsWith(p); });
        if (!isPublic)
            return false;
    } else {
        return false;
    }

    ApiRequest recorded;
    recorded.path = path;
    switch (request.method()) {
    case QHttpServerRequest::Method::Post: recorded.method = QStringLiteral("POST"); break;
    case QHttpServerRequest::Method::Get: recorded.method = QStringLiteral("GET"); break;
    default: recorded.method = QStringLiteral("OTHER"); break;
    }
    for (const auto &[key, value] : request.headers())
        recorded.headers.append({key, value});
    recorded.body = request.body();
    const QString type = recorded.header(QStringLiteral("Content-Type")).value_or(QString());
    // Matches by beginning, so "application/json; charset=utf-8" is parsed too.
    if (type.startsWith(QLatin1String("application/json")))
        recorded.json = parseJsonBody(recorded.body);
    // Recorded before the handler runs, so a handler can already find its own request in
    // requests().
    if (m_keepRequests)
        m_requests.append(recorded);

    // Held as a copy, so a handler may script its own path anew while it runs.
    ApiHandler handler = m_handlers.value(recorded.path);
    for (qsizetype i = 0; !handler && i < m_prefixHandlers.size(); ++i) {
        if (recorded.path.startsWith(m_prefixHandlers[i].first))
            handler = m_prefixHandlers[i].second;
    }
    if (!handler)
        handler = m_default;
    const ApiReply reply = handler(recorded);
    // Sent before the reply is written: a directly connected slot runs while the client is still
    // waiting.
    Q_EMIT requestReceived(recorded.path);
    answer(recorded, reply, request, socket);
    return true;
}

void FakeApiServer::answer(const ApiRequest &, const ApiReply &reply, const QHttpServerRequest &raw, QTcpSocket *socket)
{
    // The responder is made now: the request object is reused for the connection's next request.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(raw, socket));
    // The socket is held weakly because the client may have gone by the time a delayed reply is
    // due.
    auto send = [this, reply, responder, socket = QPointer<QTcpSocket>(socket)] {
        if (!socket)
            return;
        // The forms of reply are tried in this order and the first one set wins; the ordinary
        // reply comes last.
        if (reply.drop) {
            socket->abort();
            return;
        }
        if (reply.cut != ApiReply::Cut::none) {
            cut(socket, reply.cut);
            return;
        }
        if (reply.stream) {
            streamBody(socket, reply);
            return;
        }
        if (reply.raw) {
            socket->write(*reply.raw);
            socket->disconnectFromHost();
            return;
        }
        responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.httpStatus));
        responder->writeHeader("Content-Type", reply.contentType);
        for (const auto &[name, value] : reply.headers)
            responder->writeHeader(name, value);
        responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        responder->writeBody(reply.body);
        if (m_closeAfterReply) {
            // Connected before the close is asked for, since the socket may disconnect at once.
            connect(socket, &QAbstractSocket::disconnected, this, [this] { ++m_closed; });
            socket->disconnectFromHost();
        }
    };
    // The socket is the timer's context, so a delayed reply is cancelled when the connection is
    // destroyed.
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, socket, send);
    else
        send();
}

void FakeApiServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

StalledListener::StalledListener()
{
    // Backlog 0 keeps one finished connection waiting; with accepting paused, the filler holds that
    // place and the kernel drops every later connection attempt.
    m_server.setListenBacklogSize(0);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return;
    // Has to come before the filler connects, or the server could accept it and free the place in
    // the queue.
    m_server.pauseAccepting();
    m_filler.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
    // Waits up to 2 seconds. Until the filler is connected the queue is not full, so the address
    // stalls clients only when m_ready is true.
    m_ready = m_filler.waitForConnected(2000);
}

StalledListener::~StalledListener()
{
    m_filler.abort();
    m_server.close();
}

QString StalledListener::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/api/").arg(m_server.serverPort());
}

} // namespace testkit
