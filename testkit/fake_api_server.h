#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace testkit {

struct TestCertificate;

// One request as the fake API server received it.
struct ApiRequest {
    QString path;   // below "api/", e.g. "core/channel/state"
    QString method;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QJsonValue json = QJsonValue::Undefined; // the parsed body when it is JSON

    // Case-insensitive; nullopt when the header was not sent.
    std::optional<QString> header(const QString &name) const;
    QJsonObject jsonObject() const { return json.toObject(); }

    // The parts of a multipart/form-data body.
    struct Part {
        QString name;
        QString fileName;
        QString contentType;
        QByteArray body;
    };
    QList<Part> formParts() const;
};

// What the fake server answers: any HTTP status, body and delay, raw bytes, a broken connection,
// or a generated body of any size streamed without being held in memory.
struct ApiReply {
    // How a misbehaving server ends the exchange instead of answering.
    enum class Cut {
        none,
        drop,          // close the socket at once (Qt's abort)
        beforeStatus,  // close cleanly before writing anything
        reset,         // reset the connection (RST) before writing anything
        garbageStatus, // a status line that is not HTTP, then close
        midBody,       // headers announcing more body than is sent, then close
    };
    // How a streamed body is framed: with its length announced up front, or chunked without one.
    enum class Framing { announced, chunked };
    struct Stream {
        qint64 bytes = 0; // body size: a JSON envelope {"status":0,"data":"xxx…"} padded to it
        Framing framing = Framing::announced;
    };

    int httpStatus = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<std::pair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool drop = false;           // close the connection instead of answering
    std::optional<QByteArray> raw; // written to the socket as it is, then the connection closes
    Cut cut = Cut::none;
    std::optional<Stream> stream;

    // {"status":0,"data":<data>}
    static ApiReply ok(const QJsonValue &data = QJsonValue::Null);
    // {"status":<status>,"msg":<msg>} (msg left out when absent)
    static ApiReply status(qint64 status, const std::optional<QString> &msg = std::nullopt,
                           const QJsonValue &data = QJsonValue::Null);
    static ApiReply json(const QJsonValue &body, int httpStatus = 200);
    static ApiReply text(const QByteArray &body, const QByteArray &contentType = "text/plain", int httpStatus = 200);
    static ApiReply dropConnection();
    static ApiReply rawBytes(const QByteArray &bytes);
    static ApiReply cutConnection(Cut how);
    // A body of `bytes` bytes, generated while it is written.
    static ApiReply streamed(qint64 bytes, Framing framing = Framing::announced, int httpStatus = 200);

    ApiReply after(int ms) const
    {
        ApiReply r = *this;
        r.delayMs = ms;
        return r;
    }
};

using ApiHandler = std::function<ApiReply(const ApiRequest &)>;

// Loopback HTTP server answering POSTs to "api/<path>" from per-path handlers; records every request.
// Paths without a handler get the default handler's reply (HTTP 404 unless set).
class FakeApiServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit FakeApiServer(QObject *parent = nullptr);
    ~FakeApiServer() override;

    // Listens on 127.0.0.1 (port 0: any free port); false when the port is taken.
    bool start(quint16 port = 0);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/" ("https://" with TLS), "…/<secret>/api/" behind a secret.
    QString baseUrl() const;
    // Answers only requests under "/<secret>/api/" (others get 404, as a path nobody serves),
    // except paths starting with one of `publicPaths`, which "/api/" answers too: the address
    // itself is the key a local stand-in gives its own client alone.
    void setPathSecret(const QString &secret, const QStringList &publicPaths = {});
    // "…/api/" without the secret: where the public paths are served.
    QString publicBaseUrl() const;

    // Speaks TLS with this certificate; call before start().
    void useTls(const TestCertificate &certificate);
    // Waits this long after accepting a connection before its TLS handshake (a stand-in for distance).
    void setHandshakeDelayMs(int ms) { m_handshakeDelayMs = ms; }
    // Closes each connection once its reply is written, as a server that ends idle connections
    // does (without announcing it in the reply).
    void setCloseAfterReply(bool close) { m_closeAfterReply = close; }
    // Connections accepted, TLS handshakes completed, and connections the server closed after a reply.
    int connectionsAccepted() const { return m_accepted; }
    int handshakes() const { return m_handshakes; }
    int connectionsClosed() const { return m_closed; }

    void on(const QString &path, ApiHandler handler);
    void on(const QString &path, const ApiReply &reply);
    // The handler of a path (null when none), to wrap it in another.
    ApiHandler handler(const QString &path) const { return m_handlers.value(path); }
    void setDefaultHandler(ApiHandler handler);
    // Answers every path that starts with `prefix` and has no handler of its own.
    void onPrefix(const QString &prefix, ApiHandler handler);
    // Off: requests are no longer kept (a long-running server receiving large uploads).
    void setKeepRequests(bool keep) { m_keepRequests = keep; }

    QList<ApiRequest> requests() const { return m_requests; }
    // Every request received so far, whatever the path.
    int received() const { return int(m_requests.size()); }
    QList<ApiRequest> requests(const QString &path) const;
    int count(const QString &path) const { return int(requests(path).size()); }
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const QString &path);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(const ApiRequest &request, const ApiReply &reply, const QHttpServerRequest &raw, QTcpSocket *socket);

    quint16 m_port = 0;
    QString m_secret;
    QStringList m_publicPaths;
    std::unique_ptr<TestCertificate> m_tls;
    int m_handshakeDelayMs = 0;
    bool m_closeAfterReply = false;
    int m_accepted = 0;
    int m_handshakes = 0;
    int m_closed = 0;
    QHash<QString, ApiHandler> m_handlers;
    ApiHandler m_default;
    QList<std::pair<QString, ApiHandler>> m_prefixHandlers;
    bool m_keepRequests = true;
    QList<ApiRequest> m_requests;
};

// A loopback port on which connections never complete: its accept queue is full and nothing
// accepts, so the kernel drops new connection attempts. For connection time-outs.
class StalledListener {
public:
    StalledListener();
    ~StalledListener();
    bool isReady() const { return m_ready; }
    QString baseUrl() const;

private:
    QTcpServer m_server;
    QTcpSocket m_filler;
    bool m_ready = false;
};

} // namespace testkit
