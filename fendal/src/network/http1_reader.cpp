/*
 * Sends one HTTP/1.1 request over a plain or TLS socket and reads the reply within time and size
 * limits. Http1Exchange writes the head and body, then passes the bytes it receives to
 * Http1ResponseParser, a state machine that calls back into acceptHead and acceptBody. Those two
 * pick a decoder and count bytes before keep() stores them. An outcome, whether success, failure
 * or a limit, goes through finish(), which sets m_ending. The socket and timer handlers test that
 * flag, so the first outcome stands, and finished() is emitted later from the event loop.
 */
#include "network/http1_reader.h"

#include "network/request_body.h"
#include "util/hex_digit.h"

#include <QLocale>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <zlib.h>

namespace fendal {

namespace {

bool isTokenChar(char c)
{
    if (c >= 'a' && c <= 'z')
        return true;
    if (c >= 'A' && c <= 'Z')
        return true;
    if (c >= '0' && c <= '9')
        return true;
    // strchr also matches the terminating zero of its string, so without the second test a NUL
    // byte would count as a token character.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// An empty name is no token. Blanks are refused too, so a reply header written as "Name : x" fails
// in onHeaderLine.
bool isToken(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal length of at most 18 digits (no sign, no blanks): anything else is no length.
std::optional<qint64> decimalLength(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    // Eighteen digits stay below 10^18, which fits in a qint64 (about 9.2 * 10^18), so the sum
    // below cannot overflow and needs no check per digit.
    qint64 value = 0;
    for (char c : text) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// `word` has to be given in lower case, because only the list's values are lowered before the
// comparison.
bool containsLower(const QList<QByteArray> &values, const char *word)
{
    for (const QByteArray &v : values) {
        if (v.toLower() == word)
            return true;
    }
    return false;
}

} // namespace

// ---- head ----

std::optional<QByteArray> Http1Head::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Joins repeated headers and comma lists into one flat list: the lines "a, b" and "c" give a, b,
// c, and empty parts as in "a,,b" are dropped. It splits at each comma, even one inside quotes, so
// it suits list headers and not free text.
QList<QByteArray> Http1Head::values(QByteArrayView name) const
{
    QList<QByteArray> all;
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &part : value.split(',')) {
            const QByteArray trimmed = part.trimmed();
            if (!trimmed.isEmpty())
                all.append(trimmed);
        }
    }
    return all;
}

// ---- parser ----

bool Http1ResponseParser::fail(const QString &why)
{
    // The first error is kept, and a parser already stopped by a callback does not become failed.
    // The result is false in either case, so that a caller can write `return fail(...)`.
    if (m_state != State::failed && m_state != State::stopped) {
        m_state = State::failed;
        m_error = why;
    }
    return false;
}

// Moves bytes into `line` up to the next LF and returns true once the line is whole. False means
// either that the input ran out, with the partial line kept in `line` for the next feed(), or that
// the line passed the limit and the state is now failed.
bool Http1ResponseParser::takeLine(QByteArrayView &bytes, QByteArray &line)
{
    const void *found = std::memchr(bytes.data(), '\n', size_t(bytes.size()));
    const qsizetype end = found ? static_cast<const char *>(found) - bytes.data() : -1;
    const qsizetype take = end < 0 ? bytes.size() : end;
    // Checked before appending, so a line that never ends cannot grow the buffer past the limit,
    // however many reads it is spread over.
    if (line.size() + take > kMaxLineBytes) {
        fail(QStringLiteral("A line of the reply is longer than %1 bytes").arg(kMaxLineBytes));
        return false;
    }
    line.append(bytes.first(take));
    // Skips the LF as well when one was found. Otherwise this empties `bytes`, which ends the loop
    // in feed().
    bytes = bytes.sliced(end < 0 ? take : take + 1);
    if (end < 0)
        return false;
    // The CR is removed only once the line is whole, since CR and LF may arrive in different
    // reads. A line ended by LF alone is accepted too.
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

bool Http1ResponseParser::onStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 200 OK"; the reason may be empty or missing.
    const bool valid = line.size() >= 12 && line.startsWith("HTTP/1.") && isDigit(line[7]) && line[8] == ' '
        && line[9] >= '1' && line[9] <= '5' && isDigit(line[10]) && isDigit(line[11])
        && (line.size() == 12 || line[12] == ' ');
    if (!valid)
        return fail(QStringLiteral("The reply did not start with an HTTP/1.x status line"));
    // Starts from an empty head, so nothing from an interim reply leaks into the final one. The
    // header count restarts as well, which makes kMaxHeaders a limit per head, while m_interim
    // keeps counting across them.
    m_head = Http1Head{};
    m_head.minorVersion = line[7] - '0';
    m_head.status = line.mid(9, 3).toInt();
    m_head.reason = line.mid(13);
    m_headerLines = 0;
    m_state = State::headers;
    return true;
}

bool Http1ResponseParser::onHeaderLine(const QByteArray &line, bool trailer)
{
    if (line.isEmpty()) {
        if (!trailer)
            return onHeadEnd();
        m_state = State::done;
        return true;
    }
    if (++m_headerLines > kMaxHeaders)
        return fail(QStringLiteral("The reply has more than %1 header lines").arg(kMaxHeaders));
    if (trailer)
        return true; // trailers are read past, never used
    if (line[0] == ' ' || line[0] == '\t') {
        // An obsolete continuation of the previous header's value.
        if (m_head.headers.isEmpty())
            return fail(QStringLiteral("A header line of the reply is malformed"));
        QByteArray &value = m_head.headers.last().second;
        // A continued value is built from several lines, each within takeLine's limit, so its
        // total length needs this check of its own.
        if (value.size() + line.size() > kMaxLineBytes)
            return fail(QStringLiteral("A line of the reply is longer than %1 bytes").arg(kMaxLineBytes));
        value += ' ' + line.trimmed();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // A colon at position 0 means an empty name and -1 means no colon at all. Both are refused
    // along with names that are not tokens.
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)))
        return fail(QStringLiteral("A header line of the reply is malformed"));
    m_head.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    return true;
}

// Runs at the blank line after the headers and chooses how the body's end will be found. The order
// matters: interim replies are skipped first, the framing headers are checked next, then onHead
// may refuse, and only then is the body state set.
bool Http1ResponseParser::onHeadEnd()
{
    if (m_head.status < 200) {
        if (m_head.status == 101)
            return fail(QStringLiteral("The server switched protocols unasked"));
        if (++m_interim > kMaxInterimReplies)
            return fail(QStringLiteral("The server sent more than %1 interim replies").arg(kMaxInterimReplies));
        // An interim reply such as 100 has no body, so the next line is again a status line.
        m_state = State::statusLine;
        return true;
    }

    const QList<QByteArray> connection = m_head.values("connection");
    // HTTP/1.1 keeps a connection unless told "close"; HTTP/1.0 keeps it only when told
    // "keep-alive". "close" wins if both are present.
    m_keepAlive = !containsLower(connection, "close") && (m_head.minorVersion >= 1 || containsLower(connection, "keep-alive"));

    bool chunked = false;
    m_announced.reset();
    const QList<QByteArray> codings = m_head.values("transfer-encoding");
    // A transfer coding takes precedence over Content-Length, which is then not even parsed, and
    // m_announced stays empty.
    if (!codings.isEmpty()) {
        if (codings.size() != 1 || codings.first().toLower() != "chunked")
            return fail(QStringLiteral("The reply uses a transfer coding the client does not read"));
        chunked = true;
    } else {
        for (const QByteArray &text : m_head.values("content-length")) {
            const std::optional<qint64> length = decimalLength(text);
            // Repeated equal lengths are accepted, so "5, 5" gives 5, but "5, 6" fails because the
            // end of the body would be ambiguous.
            if (!length || (m_announced && *m_announced != *length))
                return fail(QStringLiteral("The reply's Content-Length is not valid"));
            m_announced = length;
        }
    }

    // Called after m_announced is set, because acceptHead reads announcedLength(), and before a
    // body state is chosen, so a refused reply has none of its body delivered.
    if (onHead && !onHead(m_head)) {
        m_state = State::stopped;
        return false;
    }
    // These replies end with their head whatever length they announce. Waiting for a body would
    // hang until a time-out or the close.
    if (m_headRequest || m_head.status == 204 || m_head.status == 304) {
        m_state = State::done;
    } else if (chunked) {
        m_state = State::chunkSize;
    } else if (m_announced) {
        m_remaining = *m_announced;
        m_state = m_remaining == 0 ? State::done : State::lengthBody;
    } else {
        // With neither chunks nor a length, the close of the connection marks the end of the body,
        // so the connection cannot be reused. endOfInput() turns this state into done.
        m_keepAlive = false;
        m_state = State::closeBody;
    }
    return true;
}

bool Http1ResponseParser::onChunkSizeLine(const QByteArray &line)
{
    qint64 size = 0;
    qsizetype i = 0;
    for (; i < line.size() && hexDigitValue(line[i]) >= 0; ++i) {
        // Fifteen hex digits give less than 2^60, which fits in a qint64; a sixteenth is refused,
        // and leading zeros count towards the fifteen. For example "1a;x=1" reads 1, then 1 * 16 +
        // 10 = 26, and what follows the semicolon is ignored.
        if (i >= 15)
            return fail(QStringLiteral("A chunk of the reply announces an impossible size"));
        size = size * 16 + hexDigitValue(line[i]);
    }
    qsizetype rest = i;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t'))
        ++rest;
    if (i == 0 || (rest < line.size() && line[rest] != ';'))
        return fail(QStringLiteral("A chunk of the reply has no valid size"));
    if (size == 0) {
        // Trailer lines get a fresh allowance of kMaxHeaders, separate from the headers at the top
        // of the reply.
        m_headerLines = 0;
        m_state = State::trailers;
    } else {
        m_remaining = size;
        m_state = State::chunkData;
    }
    return true;
}

bool Http1ResponseParser::deliver(QByteArrayView piece)
{
    if (piece.isEmpty() || !onBody || onBody(piece))
        return true;
    // A refusal by the callback replaces even the state feed() has just set for the next step, but
    // a failed state is kept so that its error text still applies.
    if (m_state != State::failed)
        m_state = State::stopped;
    return false;
}

// Takes the reply in pieces of whatever size; m_state, m_line and m_remaining carry the position
// between calls. The line handlers' results are ignored here because they record failure in
// m_state, which the next pass or the final return looks at.
bool Http1ResponseParser::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        switch (m_state) {
        case State::done:
            // Bytes after the end of the reply are left unread and are no error.
            return true;
        case State::failed:
        case State::stopped:
            return false;
        case State::statusLine:
            m_sawAnything = true;
            if (!takeLine(bytes, m_line))
                break;
            // The exchange empties m_line before the handler runs, so the next line starts clean.
            onStatusLine(std::exchange(m_line, QByteArray()));
            break;
        case State::headers:
        case State::trailers: {
            const bool trailer = m_state == State::trailers;
            if (!takeLine(bytes, m_line))
                break;
            onHeaderLine(std::exchange(m_line, QByteArray()), trailer);
            break;
        }
        case State::chunkSize:
            if (!takeLine(bytes, m_line))
                break;
            onChunkSizeLine(std::exchange(m_line, QByteArray()));
            break;
        case State::chunkEnd:
            if (!takeLine(bytes, m_line))
                break;
            if (!std::exchange(m_line, QByteArray()).isEmpty())
                fail(QStringLiteral("A chunk of the reply is longer than its size says"));
            else
                m_state = State::chunkSize;
            break;
        case State::lengthBody:
        case State::chunkData: {
            const qsizetype n = qsizetype(qMin<qint64>(m_remaining, bytes.size()));
            const QByteArrayView piece = bytes.first(n);
            bytes = bytes.sliced(n);
            m_remaining -= n;
            // The next state is set before deliver(), which can then overwrite it with stopped.
            // Setting it afterwards would undo a refusal made on the last piece.
            if (m_remaining == 0)
                m_state = m_state == State::lengthBody ? State::done : State::chunkEnd;
            deliver(piece);
            break;
        }
        case State::closeBody:
            deliver(std::exchange(bytes, QByteArrayView()));
            break;
        }
    }
    return m_state != State::failed && m_state != State::stopped;
}

void Http1ResponseParser::endOfInput()
{
    // A close completes a body that runs to the close and leaves a settled state alone. Anywhere
    // else the reply was cut short, and the message tells a server that sent nothing at all from
    // one that broke off midway.
    switch (m_state) {
    case State::closeBody:
        m_state = State::done;
        return;
    case State::done:
    case State::failed:
    case State::stopped:
        return;
    case State::statusLine:
        if (!m_sawAnything && m_interim == 0) {
            fail(QStringLiteral("The connection broke before the server answered"));
            return;
        }
        break;
    default:
        break;
    }
    fail(QStringLiteral("The connection closed before the whole reply arrived"));
}

// ---- decompression ----

// gzip or zlib ("deflate") bodies, inflated piece by piece.
class Http1Exchange::Decoder {
public:
    Decoder()
    {
        // 15 + 32: a window of 32 KiB, with a gzip or a zlib wrapper, whichever the body has.
        m_ready = inflateInit2(&m_stream, 15 + 32) == Z_OK;
    }
    ~Decoder()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    // Hands each inflated piece to `out`; false when the data are corrupt or `out` said stop.
    // Anything after the end of the compressed stream is ignored.
    bool decode(QByteArrayView in, const std::function<bool(QByteArrayView)> &out)
    {
        if (!m_ready)
            return false;
        m_sawInput = m_sawInput || !in.isEmpty();
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
        m_stream.avail_in = uInt(in.size());
        // Each pass inflates at most one buffer of 64 KiB and hands it on before the next. A small
        // input that expands enormously therefore meets the size check in keep() after each
        // buffer, instead of being inflated whole first.
        while (!m_ended) {
            m_stream.next_out = reinterpret_cast<Bytef *>(m_out);
            m_stream.avail_out = sizeof m_out;
            const uInt inBefore = m_stream.avail_in;
            const int rc = inflate(&m_stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible with the present input or room,
            // so it is not treated as corrupt data.
            if (rc == Z_STREAM_END)
                m_ended = true;
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                return false;
            const qsizetype produced = qsizetype(sizeof m_out - m_stream.avail_out);
            if (produced > 0 && !out(QByteArrayView(m_out, produced)))
                return false;
            // Room left in the output with no input left means zlib needs more data, so wait for
            // the next piece. A full output buffer loops again even without input, because zlib
            // may still hold inflated bytes.
            if (m_stream.avail_out > 0 && (m_stream.avail_in == 0 || rc == Z_BUF_ERROR))
                break;
            if (produced == 0 && inBefore == m_stream.avail_in)
                return false; // no progress at all
        }
        return true;
    }
    // The compressed stream ended (or there was no body at all).
    bool isComplete() const { return m_ended || !m_sawInput; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_ended = false;
    bool m_sawInput = false;
    char m_out[64 * 1024];
};

// ---- exchange ----

Http1Exchange::Http1Exchange(Request request, Limits limits, QObject *parent)
    : QObject(parent), m_request(std::move(request)), m_limits(limits), m_parser(m_request.method == "HEAD")
{
    m_parser.onHead = [this](const Http1Head &head) { return acceptHead(head); };
    m_parser.onBody = [this](QByteArrayView piece) { return acceptBody(piece); };
    m_connectTimer = new QTimer(this);
    m_connectTimer->setSingleShot(true);
    connect(m_connectTimer, &QTimer::timeout, this, [this] { abortFor(ReplyLimit::connectTime); });
    m_idleTimer = new QTimer(this);
    m_idleTimer->setSingleShot(true);
    connect(m_idleTimer, &QTimer::timeout, this, [this] { abortFor(ReplyLimit::idleTime); });
}

Http1Exchange::~Http1Exchange()
{
    // Signals are disconnected first, since abort() can emit disconnected and would call
    // socketError() on an object being destroyed.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void Http1Exchange::start()
{
    const QUrl &url = m_request.url;
    const QString scheme = url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if ((!tls && scheme != QLatin1String("http")) || url.host().isEmpty())
        return fail(TransportErrorKind::unknown, QStringLiteral("Cannot send a request to %1").arg(url.toDisplayString()));
    const int defaultPort = tls ? 443 : 80;
    const int port = url.port(defaultPort);

    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // Only an IPv6 address contains a colon here. It needs brackets so that its last group is not
    // read as a port: "::1" with port 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (port != defaultPort)
        host += ':' + QByteArray::number(port);
    m_bodyLength = m_request.body ? m_request.body->length() : 0;

    QByteArray head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool hasAgent = false;
    bool hasLanguage = false;
    for (const auto &[name, value] : m_request.headers) {
        // A CR or LF in a value would end the header line early and turn the rest into lines of
        // their own, so the whole request is refused before a socket is created.
        if (!isToken(name) || value.contains('\r') || value.contains('\n') || value.contains('\0'))
            return fail(TransportErrorKind::unknown,
                        QStringLiteral("The request header %1 is not valid").arg(QString::fromLatin1(name.left(64))));
        const QByteArray lower = name.toLower();
        // The connection's own headers are written below.
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding"
            || lower == "accept-encoding")
            continue;
        hasAgent = hasAgent || lower == "user-agent";
        hasLanguage = hasLanguage || lower == "accept-language";
        head += name + ": " + value + "\r\n";
    }
    // An empty POST still says "Content-Length: 0", so the server does not wait for a body. GET
    // and HEAD carry the header only when they have one.
    if (m_bodyLength > 0 || (m_request.method != "GET" && m_request.method != "HEAD"))
        head += "Content-Length: " + QByteArray::number(m_bodyLength) + "\r\n";
    // What Qt's HTTP layer sent before, so servers see the same client.
    if (!hasAgent)
        head += "User-Agent: Mozilla/5.0\r\n";
    if (!hasLanguage) {
        // "de_DE" becomes "de-DE,en,*", "en_US" becomes "en-US,*", and the "C" locale leaves
        // "en,*".
        const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
        QByteArray languages = "en,*";
        if (locale != QLatin1String("C"))
            languages = locale.toLatin1() + (locale.startsWith(QLatin1String("en-")) ? ",*" : ",en,*");
        head += "Accept-Language: " + languages + "\r\n";
    }
    // The codings offered are ones acceptHead() can decode. A caller's own Accept-Encoding was
    // dropped above, since it could invite a coding that is then refused.
    head += "Accept-Encoding: gzip, deflate\r\nConnection: close\r\n\r\n";
    m_headBytes = head.size();

    if (tls) {
        auto *socket = new QSslSocket(this);
        m_socket = socket;
        // Waits for the encrypted signal, not connected, so the request is written after the TLS
        // handshake and the connect time-out covers the handshake too.
        connect(socket, &QSslSocket::encrypted, this, [this, head] {
            connected();
            if (!m_ending) {
                m_socket->write(head);
                sendSome();
            }
        });
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, [this, head] {
            connected();
            if (!m_ending) {
                m_socket->write(head);
                sendSome();
            }
        });
    }
    // The socket reads ahead only this much: the rest waits in the kernel until we have read.
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket, &QAbstractSocket::readyRead, this, &Http1Exchange::readSome);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, [this](qint64 bytes) {
        traffic();
        m_written += bytes;
        // The socket counts head and body together, so the head is subtracted: with a 300-byte
        // head, 1300 bytes written means 1000 of the body. While the head is still going out the
        // value is clamped to 0 and no progress is reported.
        const qint64 bodySent = qBound<qint64>(0, m_written - m_headBytes, m_bodyLength);
        if (onSendProgress && m_bodyLength > 0 && bodySent > 0)
            onSendProgress(bodySent, m_bodyLength);
        sendSome();
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &Http1Exchange::socketError);
    // A close may raise both signals or just this one. When both come, the second call finds
    // m_ending set and returns.
    connect(m_socket, &QAbstractSocket::disconnected, this, &Http1Exchange::socketError);
    if (m_limits.connectTimeoutMs > 0)
        m_connectTimer->start(m_limits.connectTimeoutMs);

    if (tls)
        // Verifies the server's certificate against the system's authorities and the host name,
        // which it also sends as the server name (SNI).
        static_cast<QSslSocket *>(m_socket.data())->connectToHostEncrypted(url.host(), quint16(port));
    else
        m_socket->connectToHost(url.host(), quint16(port));
}

void Http1Exchange::connected()
{
    // Set before traffic(), which does nothing until the connection stands. From here the idle
    // timer takes over from the connect timer.
    m_established = true;
    m_connectTimer->stop();
    traffic();
}

void Http1Exchange::traffic()
{
    if (m_established && !m_ending && m_limits.idleTimeoutMs > 0)
        m_idleTimer->start(m_limits.idleTimeoutMs);
}

// Tops up the socket's queue and returns; bytesWritten calls it again as data drain. A slice of 64
// KiB is added only while less than 256 KiB wait, so a large body never has more than 320 KiB
// queued in memory.
void Http1Exchange::sendSome()
{
    constexpr qint64 kSlice = 64 * 1024;
    while (!m_ending && m_socket && m_request.body && m_bodyQueued < m_bodyLength
           && m_socket->bytesToWrite() < 4 * kSlice) {
        QByteArray slice(qsizetype(qMin(kSlice, m_bodyLength - m_bodyQueued)), Qt::Uninitialized);
        const qint64 got = m_request.body->read(slice.data(), slice.size());
        // Content-Length has already promised the full length, so a body that ends early cannot be
        // sent as a valid request. A short read is fine, as the loop asks again for the rest.
        if (got <= 0)
            return fail(TransportErrorKind::unknown, QStringLiteral("The request's body could not be read to its end"));
        slice.truncate(qsizetype(got));
        m_bodyQueued += got;
        m_socket->write(slice);
    }
}

void Http1Exchange::readSome()
{
    if (m_ending || !m_socket)
        return;
    traffic();
    while (!m_ending && m_socket->bytesAvailable() > 0) {
        const QByteArray piece = m_socket->read(kReadBufferBytes);
        if (piece.isEmpty())
            break;
        m_parser.feed(piece);
        // acceptHead() or acceptBody() may have ended the exchange inside feed(). Their outcome is
        // already recorded and the socket aborted, so this comes before looking at the parser.
        if (m_ending)
            return; // refused while reading
        if (m_parser.hasFailed())
            return fail(TransportErrorKind::unknown, m_parser.error());
        if (m_parser.isDone())
            return complete();
    }
}

void Http1Exchange::socketError()
{
    if (m_ending || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // Once connected, or when the server closes, the parser decides whether the close is a normal
    // end. Other errors before that point are failures to connect and are sorted by kind below.
    if (m_established || error == QAbstractSocket::RemoteHostClosedError) {
        // Whatever arrived before the end still counts: a body that runs to the close ends here.
        readSome();
        if (m_ending)
            return;
        m_parser.endOfInput();
        if (m_parser.isDone())
            return complete();
        return fail(TransportErrorKind::unknown, m_parser.error());
    }
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return fail(TransportErrorKind::badCertificate, m_socket->errorString());
    default:
        return fail(TransportErrorKind::connectionError, m_socket->errorString());
    }
}

bool Http1Exchange::acceptHead(const Http1Head &head)
{
    if (m_limits.maxBytes >= 0) {
        // Refuses an oversized reply before reading its body. A missing length counts as 0 and
        // passes, and the counts in acceptBody() and keep() then enforce the ceiling as bytes
        // arrive.
        if (m_parser.announcedLength().value_or(0) > m_limits.maxBytes) {
            abortFor(ReplyLimit::size);
            return false;
        }
    }
    const QList<QByteArray> codings = head.values("content-encoding");
    if (codings.isEmpty() || (codings.size() == 1 && codings.first().toLower() == "identity"))
        return true;
    const QByteArray coding = codings.size() == 1 ? codings.first().toLower() : QByteArray();
    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate") {
        fail(TransportErrorKind::unknown, QStringLiteral("The reply is compressed in a way the client does not read"));
        return false;
    }
    m_decoder = std::make_unique<Decoder>();
    return true;
}

bool Http1Exchange::acceptBody(QByteArrayView piece)
{
    if (!m_decoder)
        return keep(piece);
    // The compressed bytes are counted here and the inflated ones in keep(). With a ceiling of
    // 1000, a body of 200 bytes that inflates to 5000 passes this check and is refused there.
    m_wireBytes += piece.size();
    if (m_limits.maxBytes >= 0 && m_wireBytes > m_limits.maxBytes) {
        abortFor(ReplyLimit::size);
        return false;
    }
    if (m_decoder->decode(piece, [this](QByteArrayView decoded) { return keep(decoded); }))
        return true;
    // decode() also returns false when keep() hit the ceiling. The exchange is then already
    // ending, so this fail() does nothing and the size limit remains the outcome.
    fail(TransportErrorKind::unknown, QStringLiteral("The reply's compressed body is corrupt"));
    return false;
}

bool Http1Exchange::keep(QByteArrayView piece)
{
    // Counted before storing, so the kept body never exceeds the ceiling.
    m_kept += piece.size();
    if (m_limits.maxBytes >= 0 && m_kept > m_limits.maxBytes) {
        abortFor(ReplyLimit::size);
        return false;
    }
    constexpr qsizetype kPiece = 64 * 1024;
    // Small pieces are merged into blocks of up to 64 KiB to avoid a long list of tiny arrays.
    // With 60 KiB in the last block, a piece of 8 KiB starts a new one. The bytes are copied
    // because the view points into a buffer that does not outlive this call or is reused.
    if (!m_body.isEmpty() && m_body.last().size() + piece.size() <= kPiece)
        m_body.last().append(piece);
    else
        m_body.append(piece.toByteArray());
    return true;
}

QByteArray Http1Exchange::takeBody()
{
    QByteArray whole;
    whole.reserve(qsizetype(m_kept));
    // Each piece is released as soon as it is copied, so memory use does not reach twice the body
    // with all pieces still held. A second call returns an empty array.
    for (QByteArray &piece : m_body)
        whole.append(std::exchange(piece, QByteArray()));
    m_body.clear();
    return whole;
}

void Http1Exchange::abortFor(ReplyLimit why)
{
    if (m_ending)
        return;
    m_endedBy = why;
    m_body.clear();
    finish();
}

void Http1Exchange::fail(TransportErrorKind kind, const QString &message)
{
    if (m_ending)
        return;
    m_failure = Failure{kind, message};
    m_body.clear();
    finish();
}

void Http1Exchange::complete()
{
    // The HTTP framing may be complete while the gzip or zlib stream inside it is cut short, so
    // both have to end before the reply counts as whole.
    if (m_decoder && !m_decoder->isComplete())
        return fail(TransportErrorKind::unknown, QStringLiteral("The reply's compressed body ended early"));
    finish();
}

void Http1Exchange::finish()
{
    // Set before the socket is touched, so a handler that still runs sees that the exchange is
    // over. The callers have checked the flag first, which keeps finished() to one emission.
    m_ending = true;
    m_connectTimer->stop();
    m_idleTimer->stop();
    if (m_socket) {
        // One request per connection: it ends with the exchange.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    // Whoever ended the exchange (a timer, a cancel handle, the socket) never runs the waiting
    // request's continuation inside its own call.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_finished = true;
            Q_EMIT finished();
        },
        Qt::QueuedConnection);
}

} // namespace fendal
