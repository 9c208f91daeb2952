#pragma once

#include "network/http_types.h"
#include "network/reply_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractSocket;
class QTimer;

namespace fendal {

class RequestBody;

// The status line and headers of an HTTP/1.x reply.
struct Http1Head {
    int status = 0;
    int minorVersion = 1;
    QByteArray reason;
    QList<std::pair<QByteArray, QByteArray>> headers; // in the server's order, names as sent

    // The first value of a header (case-insensitive name).
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Every value of a header, comma lists split, trimmed.
    QList<QByteArray> values(QByteArrayView name) const;
};

// Reads an HTTP/1.x reply from bytes as they arrive, in any pieces: status line, headers, and a
// body framed by Content-Length, chunked transfer coding or the end of the connection. Interim
// (1xx) replies are skipped. Anything malformed or beyond the limits below fails the reply with a
// message; nothing is buffered beyond one line.
class Http1ResponseParser {
public:
    static constexpr qsizetype kMaxLineBytes = 16 * 1024;
    static constexpr int kMaxHeaders = 100;
    static constexpr int kMaxInterimReplies = 8;

    // Called once the final head is read; returning false stops the reply there.
    std::function<bool(const Http1Head &)> onHead;
    // Called with each piece of the body; returning false stops the reply there.
    std::function<bool(QByteArrayView)> onBody;

    explicit Http1ResponseParser(bool headRequest = false) : m_headRequest(headRequest) {}

    // Reads what it can of `bytes`; false once the reply failed or was stopped. Bytes after the
    // end of the reply are ignored.
    bool feed(QByteArrayView bytes);
    // The peer closed the connection: ends a body that runs to the close, fails anything else
    // that is unfinished.
    void endOfInput();

    bool isDone() const { return m_state == State::done; }
    bool hasFailed() const { return m_state == State::failed; }
    bool isStopped() const { return m_state == State::stopped; }
    bool sawAnything() const { return m_sawAnything; }
    QString error() const { return m_error; }
    const Http1Head &head() const { return m_head; }
    // The connection may carry another request once this reply is done.
    bool keepAlive() const { return m_keepAlive; }
    // The final head's Content-Length (valid by the time onHead is called).
    std::optional<qint64> announcedLength() const { return m_announced; }

private:
    enum class State { statusLine, headers, lengthBody, closeBody, chunkSize, chunkData, chunkEnd, trailers, done, failed, stopped };

    bool fail(const QString &why);
    // Collects a line; true when `line` holds a whole one (without its line end).
    bool takeLine(QByteArrayView &bytes, QByteArray &line);
    bool onStatusLine(const QByteArray &line);
    bool onHeaderLine(const QByteArray &line, bool trailer);
    bool onHeadEnd();
    bool onChunkSizeLine(const QByteArray &line);
    bool deliver(QByteArrayView piece);

    State m_state = State::statusLine;
    bool m_headRequest = false;
    bool m_sawAnything = false;
    bool m_keepAlive = false;
    int m_interim = 0;
    int m_headerLines = 0;
    qint64 m_remaining = 0;
    std::optional<qint64> m_announced;
    QByteArray m_line;
    Http1Head m_head;
    QString m_error;
};

// One HTTP/1.1 request and its reply over a connection of its own (TLS for https, checked against
// the system's certificate authorities for the URL's host name, through the application's proxy
// settings), with the reply's limits kept while it is read: the body is counted as it arrives
// (after decompression too) and refused the moment it passes the ceiling, so no reply is ever held
// whole beyond the ceiling, whatever its framing and however fast the server sends it. The socket
// reads at most kReadBufferBytes ahead of us.
//
// The request is written once: its body is read once from a RequestBody and never sent again.
class Http1Exchange : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    struct Request {
        QUrl url;
        QByteArray method = "POST";
        QList<std::pair<QByteArray, QByteArray>> headers;
        std::unique_ptr<RequestBody> body; // none: an empty body
    };
    struct Limits {
        int connectTimeoutMs = 0; // until the connection (and TLS) stands; 0: none
        int idleTimeoutMs = 0;    // from then on, restarted by every byte sent or received
        qint64 maxBytes = -1;     // ceiling on the body (announced, received or decoded); -1: none
    };
    struct Failure {
        TransportErrorKind kind;
        QString message;
    };

    Http1Exchange(Request request, Limits limits, QObject *parent = nullptr);
    ~Http1Exchange() override;

    // Called with the body bytes sent so far and the body's length.
    std::function<void(qint64 sent, qint64 total)> onSendProgress;

    void start();
    // Ends the exchange for `why` unless it is over already.
    void abortFor(ReplyLimit why);

    // True once finished() has been emitted (always from the event loop, never inside start()).
    bool isFinished() const { return m_finished; }
    std::optional<ReplyLimit> endedBy() const { return m_endedBy; }
    const std::optional<Failure> &failure() const { return m_failure; }
    // The reply's head and body (decompressed) when it succeeded.
    const Http1Head &head() const { return m_parser.head(); }
    QByteArray takeBody();

Q_SIGNALS:
    void finished();

private:
    class Decoder;
    void connected();
    void readSome();
    void sendSome();
    void socketError();
    void traffic();
    bool acceptHead(const Http1Head &head);
    bool acceptBody(QByteArrayView piece);
    bool keep(QByteArrayView decoded);
    void fail(TransportErrorKind kind, const QString &message);
    void complete();
    void finish();

    Request m_request;
    Limits m_limits;
    Http1ResponseParser m_parser;
    std::unique_ptr<Decoder> m_decoder;
    QPointer<QAbstractSocket> m_socket;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_idleTimer = nullptr;
    bool m_established = false;
    bool m_ending = false;
    bool m_finished = false;
    qint64 m_headBytes = 0;
    qint64 m_written = 0; // head and body bytes the socket has sent
    qint64 m_bodyQueued = 0;
    qint64 m_bodyLength = 0;
    qint64 m_wireBytes = 0; // compressed body bytes
    qint64 m_kept = 0;
    QList<QByteArray> m_body; // in pieces: one copy, made only for a reply that is accepted
    std::optional<ReplyLimit> m_endedBy;
    std::optional<Failure> m_failure;
};

} // namespace fendal
