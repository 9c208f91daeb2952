#pragma once

#include "network/http_types.h"
#include "network/reply_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSocketNotifier;
class QTimer;

namespace fendal {

class BodyInflater;
class CurlExchange;
class RequestBody;

// One libcurl multi handle driven by Qt's event loop (a socket notifier per socket libcurl
// watches, one timer for its time-outs). Its exchanges share its connections: a connection is
// kept alive after a reply and reused for the next request to the same host (several at once
// over HTTP/2, which is used when a TLS server offers it).
class CurlSession : public QObject {
    Q_OBJECT
public:
    explicit CurlSession(QObject *parent = nullptr);
    ~CurlSession() override;

private:
    friend class CurlExchange;
    // The notifiers of one socket libcurl watches.
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    struct Socket {
        quint64 id = 0;
        int requests = 0; // requests started on it
        int active = 0;   // exchanges using it now
    };

    void attach(CurlExchange *exchange);
    void detach(CurlExchange *exchange);
    // The connection a request is about to be sent on, by its local and remote ports. False when
    // it is a kept-alive connection that went bad while idle (the server closed it, or sent
    // something unasked): it is shut down, and nothing has been sent on it for this request.
    bool claim(int localPort, int remotePort, std::pair<int, quint64> &socket);
    void release(std::pair<int, quint64> socket);

    friend struct CurlCallbacks;
    void watch(int fd, int what);
    void act(int fd, int events);
    void finishDone();

    void *m_multi = nullptr;
    QTimer *m_timer = nullptr;
    QHash<int, Watch> m_watches;
    QHash<int, Socket> m_sockets;
    QSet<CurlExchange *> m_exchanges;
    quint64 m_nextSocketId = 1;
};

// The status line and headers of a reply.
struct ReplyHead {
    int status = 0;
    QByteArray reason;
    QList<std::pair<QByteArray, QByteArray>> headers; // in the server's order, names as sent

    // The first value of a header (case-insensitive name).
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Every value of a header, comma lists split, trimmed.
    QList<QByteArray> values(QByteArrayView name) const;
};

// One request and its reply on a session's connections, with the reply's limits kept while it
// is read: the body is counted as it arrives and as it inflates, and refused the moment either
// passes the ceiling, so no reply is ever held whole beyond the ceiling.
//
// The request is sent once. Its body is read once from a RequestBody, and libcurl may not send it
// again by itself: where it would (a kept-alive connection that died under the request), the
// exchange fails instead, and the retry interceptor decides. Only a kept-alive connection found
// bad before anything was sent on it is left for a new one.
class CurlExchange : public QObject {
    Q_OBJECT
public:
    // A refused reply's body is kept up to this much when accepted bodies are streamed.
    static constexpr qsizetype kRefusedBodyBytes = 64 * 1024;

    struct Request {
        QUrl url;
        QByteArray method = "POST";
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::unique_ptr<RequestBody> body; // none: an empty body
        QByteArray trustedCertificates;    // PEM; empty: the system's authorities
    };
    struct Limits {
        int connectTimeoutMs = 0; // until the connection (and TLS) stands; 0: none
        int idleTimeoutMs = 0;    // from then on, restarted by every byte sent or received
        int totalTimeoutMs = 0;   // the whole exchange
        qint64 maxBytes = -1;     // ceiling on the body (announced, received or inflated); -1: none
    };
    struct Failure {
        TransportErrorKind kind;
        QString message;
    };

    CurlExchange(CurlSession *session, Request request, Limits limits);
    ~CurlExchange() override;

    // Called with the body bytes sent so far and the body's length.
    std::function<void(qint64 sent, qint64 total)> onSendProgress;
    // Set both to stream the body of a reply with a status in 200..299 instead of keeping it
    // (a refused reply's body is then kept up to kRefusedBodyBytes). Either may throw: that ends
    // the exchange, and error() holds what was thrown.
    std::function<void(const ReplyHead &)> onAcceptedHead;
    std::function<void(QByteArrayView)> onAcceptedBody;

    void start();
    // Ends the exchange for `why` unless it is over already.
    void abortFor(ReplyLimit why);

    // True once finished() has been emitted (always from the event loop, never inside start()).
    bool isFinished() const { return m_finished; }
    std::optional<ReplyLimit> endedBy() const { return m_endedBy; }
    const std::optional<Failure> &failure() const { return m_failure; }
    std::exception_ptr error() const { return m_error; }
    const ReplyHead &head() const { return m_head; }
    // The body (inflated) of a reply that was not streamed.
    QByteArray takeBody();

Q_SIGNALS:
    void finished();

private:
    friend class CurlSession;
    friend struct CurlCallbacks;

    bool configure();
    bool headerLine(QByteArrayView line);
    bool headEnded();
    bool bodyData(QByteArrayView piece);
    bool keep(QByteArrayView piece);
    void traffic();
    void reportSent(qint64 total);
    bool stopping() const { return m_endedBy || m_failure || m_error; }
    // The first outcome stands.
    void setFailure(TransportErrorKind kind, const QString &message);

    // libcurl is done with the transfer (from the session, outside libcurl's calls).
    void transferDone(int result);
    void finish();
    void leaveSession();

    QPointer<CurlSession> m_session;
    Request m_request;
    Limits m_limits;
    void *m_easy = nullptr;
    void *m_headerList = nullptr;
    QByteArray m_errorText;
    bool m_attached = false;
    bool m_inCallback = false;
    bool m_established = false;
    int m_sends = 0; // times libcurl was about to send the request
    bool m_staleConnection = false;
    std::pair<int, quint64> m_socket{-1, 0}; // the connection claimed from the session
    qint64 m_bodyRead = 0;
    qint64 m_sent = 0;
    bool m_reportPending = false;

    QTimer *m_connectTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_totalTimer = nullptr;

    bool m_inHead = false;
    bool m_headDone = false;
    bool m_sawStatus = false;
    bool m_accepted = false;
    ReplyHead m_head;
    std::unique_ptr<BodyInflater> m_inflater;
    qint64 m_wireBytes = 0;
    qint64 m_kept = 0;
    QList<QByteArray> m_body; // in pieces: one copy, made only for a reply that is kept
    qsizetype m_bodyBytes = 0;

    bool m_ending = false;
    bool m_finished = false;
    std::optional<ReplyLimit> m_endedBy;
    std::optional<Failure> m_failure;
    std::exception_ptr m_error;
};

} // namespace fendal
