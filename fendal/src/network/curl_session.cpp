#include "network/curl_session.h"

#include "network/body_inflater.h"
#include "network/request_body.h"

#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fendal {

namespace {

CURL *easyOf(void *handle) { return static_cast<CURL *>(handle); }
CURLM *multiOf(void *handle) { return static_cast<CURLM *>(handle); }

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(QByteArrayView name)
{
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), isTokenChar);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal length of at most 18 digits (no sign, no blanks): anything else is no length.
std::optional<qint64> decimalLength(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), isDigit))
        return std::nullopt;
    qint64 value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// What Qt's HTTP layer sent before, so servers see the same client.
QByteArray acceptLanguage()
{
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    return locale.toLatin1() + (locale.startsWith(QLatin1String("en-")) ? ",*" : ",en,*");
}

// Headers the connection writes itself; a caller's copy is left out.
bool isConnectionHeader(const QByteArray &lowerName)
{
    return lowerName == "host" || lowerName == "content-length" || lowerName == "connection"
        || lowerName == "transfer-encoding" || lowerName == "accept-encoding" || lowerName == "expect"
        || lowerName == "keep-alive" || lowerName == "upgrade" || lowerName == "te";
}

bool isCertificateFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return true;
    default:
        return false;
    }
}

bool isConnectFailure(CURLcode code)
{
    return code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT;
}

// The connection ended (or broke) while the reply was awaited or read.
bool isBrokenConnection(CURLcode code)
{
    return code == CURLE_GOT_NOTHING || code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR
        || code == CURLE_PARTIAL_FILE || code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM;
}

const QString kBrokenBeforeAnswer = QStringLiteral("The connection broke before the server answered");

// Runs a caller's callback; false, with what it threw in `error`, when it threw.
template <typename Call>
bool caught(std::exception_ptr &error, Call &&call)
{
    try {
        call();
        return true;
    } catch (...) {
        error = std::current_exception();
        return false;
    }
}

} // namespace

// ---- libcurl's calls ----

struct CurlCallbacks {
    // Marks an exchange as inside libcurl's calls while one of them runs.
    class Inside {
    public:
        explicit Inside(CurlExchange *exchange) : m_exchange(exchange) { m_exchange->m_inCallback = true; }
        ~Inside() { m_exchange->m_inCallback = false; }
        Inside(const Inside &) = delete;
        Inside &operator=(const Inside &) = delete;

    private:
        CurlExchange *m_exchange;
    };

    static int onSocket(CURL *, curl_socket_t fd, int what, void *session, void *)
    {
        static_cast<CurlSession *>(session)->watch(fd, what);
        return 0;
    }

    // libcurl wants to be called after `timeoutMs` (0: as soon as possible; -1: no longer). It may
    // not be called from inside this function, so the timer calls it from the event loop.
    static int onTimer(CURLM *, long timeoutMs, void *session)
    {
        QTimer *timer = static_cast<CurlSession *>(session)->m_timer;
        if (timeoutMs < 0)
            timer->stop();
        else
            timer->start(int(std::min<long>(timeoutMs, INT_MAX)));
        return 0;
    }

    static curl_socket_t openSocket(void *session, curlsocktype purpose, curl_sockaddr *address)
    {
        if (purpose != CURLSOCKTYPE_IPCXN)
            return CURL_SOCKET_BAD;
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd != CURL_SOCKET_BAD) {
            auto *self = static_cast<CurlSession *>(session);
            self->m_sockets.insert(fd, CurlSession::Socket{self->m_nextSocketId++, 0, 0});
        }
        return fd;
    }

    static int closeSocket(void *session, curl_socket_t fd)
    {
        static_cast<CurlSession *>(session)->m_sockets.remove(fd);
        return ::close(fd);
    }

    // Hands a header line (headerLine) or a piece of the body (bodyData) to the exchange; any
    // count other than the one given ends the transfer.
    template <bool (CurlExchange::*take)(QByteArrayView)>
    static size_t deliver(char *data, size_t size, size_t count, void *exchange)
    {
        auto *self = static_cast<CurlExchange *>(exchange);
        const Inside inside(self);
        const size_t bytes = size * count;
        self->traffic();
        if (self->stopping() || !(self->*take)(QByteArrayView(data, qsizetype(bytes))) || self->stopping())
            return 0;
        return bytes;
    }

    static size_t onReadBody(char *buffer, size_t size, size_t count, void *exchange)
    {
        auto *self = static_cast<CurlExchange *>(exchange);
        self->traffic();
        if (self->stopping())
            return CURL_READFUNC_ABORT;
        RequestBody *body = self->m_request.body.get();
        const qint64 want = qint64(size * count);
        const qint64 left = body ? body->length() - self->m_bodyRead : 0;
        if (want == 0 || left <= 0)
            return 0;
        const qint64 got = body->read(buffer, std::min(want, left));
        if (got <= 0) {
            self->setFailure(TransportErrorKind::unknown, QStringLiteral("The request's body could not be read to its end"));
            return CURL_READFUNC_ABORT;
        }
        self->m_bodyRead += got;
        return size_t(got);
    }

    static int onProgress(void *exchange, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow)
    {
        auto *self = static_cast<CurlExchange *>(exchange);
        if (self->stopping())
            return 1;
        if (upNow > self->m_sent) {
            self->m_sent = upNow;
            self->traffic();
            if (upTotal > 0)
                self->reportSent(upTotal);
        }
        return 0;
    }

    // Called each time libcurl is about to send the request on a connection that stands.
    static int onBeforeSend(void *exchange, char *, char *, int remotePort, int localPort)
    {
        auto *self = static_cast<CurlExchange *>(exchange);
        if (++self->m_sends > 1) {
            // libcurl would send the request again by itself (a kept-alive connection died under
            // it): the server may have it already, so the retry interceptor decides.
            self->setFailure(TransportErrorKind::unknown, kBrokenBeforeAnswer);
            return CURL_PREREQFUNC_ABORT;
        }
        if (self->m_session && !self->m_session->claim(localPort, remotePort, self->m_socket)) {
            self->m_staleConnection = true;
            return CURL_PREREQFUNC_ABORT;
        }
        self->m_connectTimer->stop();
        self->m_established = true;
        self->traffic();
        return CURL_PREREQFUNC_OK;
    }
};

// ---- session ----

CurlSession::CurlSession(QObject *parent) : QObject(parent)
{
    // Reference-counted by libcurl: the first session initialises it, the last one cleans up.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    CURLM *multi = curl_multi_init();
    m_multi = multi;
    if (!multi)
        return;
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlCallbacks::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

CurlSession::~CurlSession()
{
    for (CurlExchange *exchange : QSet<CurlExchange *>(m_exchanges))
        exchange->leaveSession();
    if (m_multi)
        curl_multi_cleanup(multiOf(m_multi)); // closes the kept-alive connections
    for (const Watch &watch : std::as_const(m_watches)) {
        delete watch.read;
        delete watch.write;
    }
    curl_global_cleanup();
}

void CurlSession::attach(CurlExchange *exchange)
{
    m_exchanges.insert(exchange);
    if (m_multi)
        curl_multi_add_handle(multiOf(m_multi), easyOf(exchange->m_easy));
}

void CurlSession::detach(CurlExchange *exchange)
{
    m_exchanges.remove(exchange);
    if (m_multi)
        curl_multi_remove_handle(multiOf(m_multi), easyOf(exchange->m_easy));
}

bool CurlSession::claim(int localPort, int remotePort, std::pair<int, quint64> &claimed)
{
    for (auto it = m_sockets.begin(); it != m_sockets.end(); ++it) {
        const int fd = it.key();
        sockaddr_storage local{};
        sockaddr_storage remote{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || portOf(local) != localPort)
            continue;
        length = sizeof remote;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &length) != 0 || portOf(remote) != remotePort)
            continue;
        Socket &socket = it.value();
        if (socket.requests > 0 && socket.active == 0) {
            // An idle kept-alive connection has nothing to read: anything there (the server's
            // close, a TLS close alert) means it is going away. Shut down, libcurl drops it.
            pollfd probe{fd, POLLIN | POLLRDHUP, 0};
            if (::poll(&probe, 1, 0) > 0 && probe.revents != 0) {
                ::shutdown(fd, SHUT_RDWR);
                return false;
            }
        }
        ++socket.requests;
        ++socket.active;
        claimed = {fd, socket.id};
        return true;
    }
    return true;
}

void CurlSession::release(std::pair<int, quint64> claimed)
{
    auto it = m_sockets.find(claimed.first);
    if (it != m_sockets.end() && it->id == claimed.second && it->active > 0)
        --it->active;
}

void CurlSession::watch(int fd, int what)
{
    auto it = m_watches.find(fd);
    if (what == CURL_POLL_REMOVE) {
        if (it != m_watches.end()) {
            // Possibly inside the notifier's own signal: disabled now, deleted from the event loop.
            for (QSocketNotifier *notifier : {it->read, it->write}) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
            m_watches.erase(it);
        }
        return;
    }
    if (it == m_watches.end()) {
        Watch watch;
        watch.read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        watch.write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(watch.read, &QSocketNotifier::activated, this, [this, fd] { act(fd, CURL_CSELECT_IN); });
        connect(watch.write, &QSocketNotifier::activated, this, [this, fd] { act(fd, CURL_CSELECT_OUT); });
        it = m_watches.insert(fd, watch);
    }
    it->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    it->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlSession::act(int fd, int events)
{
    if (!m_multi)
        return;
    int running = 0;
    curl_multi_socket_action(multiOf(m_multi), fd, events, &running);
    finishDone();
}

void CurlSession::finishDone()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multiOf(m_multi), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        // Read before the handle leaves the multi handle: the message goes with it.
        const CURLcode result = message->data.result;
        char *exchange = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &exchange);
        if (exchange)
            reinterpret_cast<CurlExchange *>(exchange)->transferDone(result);
    }
}

// ---- reply head ----

std::optional<QByteArray> ReplyHead::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QList<QByteArray> ReplyHead::values(QByteArrayView name) const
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

// ---- exchange ----

CurlExchange::CurlExchange(CurlSession *session, Request request, Limits limits)
    : QObject(session), m_session(session), m_request(std::move(request)), m_limits(limits)
{
    const auto timer = [this](ReplyLimit limit) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        connect(t, &QTimer::timeout, this, [this, limit] { abortFor(limit); });
        return t;
    };
    m_connectTimer = timer(ReplyLimit::connectTime);
    m_idleTimer = timer(ReplyLimit::idleTime);
    m_totalTimer = timer(ReplyLimit::totalTime);
}

CurlExchange::~CurlExchange()
{
    leaveSession();
    if (m_easy)
        curl_easy_cleanup(easyOf(m_easy));
    curl_slist_free_all(static_cast<curl_slist *>(m_headerList));
}

void CurlExchange::leaveSession()
{
    if (m_attached && m_session)
        m_session->detach(this);
    m_attached = false;
    if (m_session)
        m_session->release(std::exchange(m_socket, {-1, 0}));
    m_session = nullptr;
}

void CurlExchange::start()
{
    const QUrl &url = m_request.url;
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()) {
        setFailure(TransportErrorKind::unknown, QStringLiteral("Cannot send a request to %1").arg(url.toDisplayString()));
        return finish();
    }
    for (const auto &[name, value] : m_request.headers) {
        if (!isToken(name) || value.contains('\r') || value.contains('\n') || value.contains('\0')) {
            setFailure(TransportErrorKind::unknown,
                       QStringLiteral("The request header %1 is not valid").arg(QString::fromLatin1(name.left(64))));
            return finish();
        }
    }
    if (!m_session || !m_session->m_multi || !configure()) {
        setFailure(TransportErrorKind::unknown, QStringLiteral("The request could not be prepared"));
        return finish();
    }
    if (m_limits.connectTimeoutMs > 0)
        m_connectTimer->start(m_limits.connectTimeoutMs);
    if (m_limits.totalTimeoutMs > 0)
        m_totalTimer->start(m_limits.totalTimeoutMs);
    m_attached = true;
    m_session->attach(this);
}

bool CurlExchange::configure()
{
    CURL *easy = curl_easy_init();
    if (!easy)
        return false;
    m_easy = easy;
    m_errorText = QByteArray(CURL_ERROR_SIZE, '\0');

    const QByteArray url = m_request.url.toEncoded(QUrl::RemoveFragment);
    const qint64 bodyLength = m_request.body ? m_request.body->length() : 0;
    const QByteArray &method = m_request.method;
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, url.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects are followed by the client, same origin only; proxies as the environment names
    // them (libcurl's default); HTTP/2 where a TLS server offers it.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy's answer to opening a tunnel is no part of the server's reply.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // An exchange ended during a name lookup leaves the lookup's thread behind instead of
    // holding the event loop until the lookup returns.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // Over TLS a request waits for a connection being opened to the same host rather than open
    // one more: the handshake tells whether it carries several requests at once (HTTP/2). Without
    // TLS nothing tells that before a reply, so a request never waits for another's connection.
    if (m_request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_request.trustedCertificates.isEmpty()) {
        curl_blob authorities{m_request.trustedCertificates.data(), size_t(m_request.trustedCertificates.size()),
                              CURL_BLOB_COPY};
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &authorities) == CURLE_OK;
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText.data());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlCallbacks::deliver<&CurlExchange::headerLine>);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::deliver<&CurlExchange::bodyData>);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlCallbacks::onBeforeSend);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlCallbacks::openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, m_session.data());
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlCallbacks::closeSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, m_session.data());

    if ((method == "GET" || method == "HEAD") && bodyLength == 0) {
        curl_easy_setopt(easy, method == "GET" ? CURLOPT_HTTPGET : CURLOPT_NOBODY, 1L);
    } else {
        // The body is read from the RequestBody as it is sent; with no way to rewind it, libcurl
        // cannot send it a second time.
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodyLength));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlCallbacks::onReadBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        if (method != "POST")
            ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.constData()) == CURLE_OK;
    }

    bool hasAgent = false;
    bool hasLanguage = false;
    bool hasType = false;
    curl_slist *list = nullptr;
    const auto add = [&list, &ok](const QByteArray &line) {
        curl_slist *next = curl_slist_append(list, line.constData());
        ok = ok && next;
        if (next)
            list = next;
    };
    for (const auto &[name, value] : m_request.headers) {
        const QByteArray lower = name.toLower();
        if (isConnectionHeader(lower))
            continue;
        hasAgent = hasAgent || lower == "user-agent";
        hasLanguage = hasLanguage || lower == "accept-language";
        hasType = hasType || lower == "content-type";
        // "Name;" is libcurl's way of sending a header with an empty value.
        add(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    if (!hasAgent)
        add("User-Agent: Mozilla/5.0");
    if (!hasLanguage)
        add("Accept-Language: " + acceptLanguage());
    if (!hasType)
        add("Content-Type:"); // no form type of libcurl's own on a POST
    // Inflated by the exchange itself (BodyInflater); no waiting for "100 Continue".
    add("Accept-Encoding: gzip, deflate");
    add("Expect:");
    m_headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    return ok;
}

void CurlExchange::traffic()
{
    if (m_established && !m_ending && m_limits.idleTimeoutMs > 0)
        m_idleTimer->start(m_limits.idleTimeoutMs);
}

void CurlExchange::reportSent(qint64 total)
{
    if (!onSendProgress || m_reportPending)
        return;
    // Reported from the event loop: the caller's code never runs inside libcurl's calls.
    m_reportPending = true;
    QMetaObject::invokeMethod(
        this,
        [this, total] {
            m_reportPending = false;
            if (onSendProgress)
                onSendProgress(m_sent, total);
        },
        Qt::QueuedConnection);
}

bool CurlExchange::headerLine(QByteArrayView line)
{
    if (m_headDone)
        return true; // trailers are read past, never used
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!m_inHead) {
        // "HTTP/1.1 200 OK", "HTTP/2 200"; libcurl has checked it already.
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView rest = space < 0 ? QByteArrayView() : line.sliced(space + 1);
        if (!line.startsWith("HTTP/") || rest.size() < 3 || !isDigit(rest[0]) || !isDigit(rest[1]) || !isDigit(rest[2])) {
            setFailure(TransportErrorKind::unknown, QStringLiteral("The reply did not start with an HTTP status line"));
            return false;
        }
        m_head = ReplyHead{};
        m_head.status = rest.first(3).toInt();
        m_head.reason = rest.sliced(3).trimmed().toByteArray();
        m_inHead = true;
        m_sawStatus = true;
        return true;
    }
    if (line.isEmpty())
        return headEnded();
    if ((line[0] == ' ' || line[0] == '\t') && !m_head.headers.isEmpty()) {
        // An obsolete continuation of the previous header's value.
        m_head.headers.last().second += ' ' + line.trimmed().toByteArray();
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return true; // libcurl passes it on; nothing to read from it
    m_head.headers.append({line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    return true;
}

bool CurlExchange::headEnded()
{
    m_inHead = false;
    if (m_head.status < 200) {
        if (m_head.status != 101)
            return true; // an interim reply; the final one follows
        setFailure(TransportErrorKind::unknown, QStringLiteral("The server switched protocols unasked"));
        return false;
    }
    m_headDone = true;
    if (m_limits.maxBytes >= 0) {
        for (const QByteArray &text : m_head.values("content-length")) {
            if (decimalLength(text).value_or(0) > m_limits.maxBytes) {
                m_endedBy = ReplyLimit::size;
                return false;
            }
        }
    }
    const QList<QByteArray> codings = m_head.values("content-encoding");
    if (!codings.isEmpty() && !(codings.size() == 1 && codings.first().toLower() == "identity")) {
        const QByteArray coding = codings.size() == 1 ? codings.first().toLower() : QByteArray();
        if (coding != "gzip" && coding != "x-gzip" && coding != "deflate") {
            setFailure(TransportErrorKind::unknown, QStringLiteral("The reply is compressed in a way the client does not read"));
            return false;
        }
        m_inflater = std::make_unique<BodyInflater>();
    }
    m_accepted = m_head.status >= 200 && m_head.status <= 299;
    return !m_accepted || !onAcceptedHead || caught(m_error, [this] { onAcceptedHead(m_head); });
}

bool CurlExchange::bodyData(QByteArrayView piece)
{
    if (!m_headDone) {
        setFailure(TransportErrorKind::unknown, QStringLiteral("The reply did not start with an HTTP status line"));
        return false;
    }
    if (!m_inflater)
        return keep(piece);
    m_wireBytes += piece.size();
    if (m_limits.maxBytes >= 0 && m_wireBytes > m_limits.maxBytes) {
        m_endedBy = ReplyLimit::size;
        return false;
    }
    if (m_inflater->inflate(piece, [this](QByteArrayView inflated) { return keep(inflated); }))
        return true;
    setFailure(TransportErrorKind::unknown, QStringLiteral("The reply's compressed body is corrupt"));
    return false;
}

bool CurlExchange::keep(QByteArrayView piece)
{
    m_kept += piece.size();
    if (m_limits.maxBytes >= 0 && m_kept > m_limits.maxBytes) {
        m_endedBy = ReplyLimit::size;
        return false;
    }
    const bool streamed = bool(onAcceptedBody);
    if (streamed && m_accepted)
        return caught(m_error, [this, piece] { onAcceptedBody(piece); });
    if (streamed) {
        piece = piece.first(std::min(piece.size(), std::max<qsizetype>(0, kRefusedBodyBytes - m_bodyBytes)));
        if (piece.isEmpty())
            return true;
    }
    m_bodyBytes += piece.size();
    constexpr qsizetype kPiece = 64 * 1024;
    if (!m_body.isEmpty() && m_body.last().size() + piece.size() <= kPiece)
        m_body.last().append(piece);
    else
        m_body.append(piece.toByteArray());
    return true;
}

QByteArray CurlExchange::takeBody()
{
    QByteArray whole;
    whole.reserve(m_bodyBytes);
    for (QByteArray &piece : m_body)
        whole.append(std::exchange(piece, QByteArray()));
    m_body.clear();
    m_bodyBytes = 0;
    return whole;
}

void CurlExchange::setFailure(TransportErrorKind kind, const QString &message)
{
    if (!stopping())
        m_failure = Failure{kind, message};
}

void CurlExchange::abortFor(ReplyLimit why)
{
    if (m_ending || stopping())
        return;
    m_endedBy = why;
    // Inside libcurl's calls the callback's answer ends the transfer; outside, it goes now.
    if (!m_inCallback)
        finish();
}

void CurlExchange::transferDone(int result)
{
    const auto code = CURLcode(result);
    if (m_staleConnection && !stopping()) {
        // Nothing was sent on the connection that went bad: the request goes on a new one.
        m_staleConnection = false;
        m_sends = 0;
        m_session->detach(this);
        curl_easy_setopt(easyOf(m_easy), CURLOPT_FRESH_CONNECT, 1L);
        m_session->attach(this);
        return;
    }
    if (!stopping() && code != CURLE_OK) {
        QString message = QString::fromUtf8(m_errorText.constData()).trimmed();
        if (message.isEmpty())
            message = QString::fromUtf8(curl_easy_strerror(code));
        if (isConnectFailure(code))
            setFailure(TransportErrorKind::connectionError, message);
        else if (isCertificateFailure(code))
            setFailure(TransportErrorKind::badCertificate, message);
        else if (isBrokenConnection(code))
            setFailure(TransportErrorKind::unknown,
                       m_sawStatus ? QStringLiteral("The connection closed before the whole reply arrived") : kBrokenBeforeAnswer);
        else
            setFailure(TransportErrorKind::unknown, message);
    }
    if (!stopping() && !m_headDone)
        setFailure(TransportErrorKind::unknown, kBrokenBeforeAnswer);
    if (!stopping() && m_inflater && !m_inflater->isComplete())
        setFailure(TransportErrorKind::unknown, QStringLiteral("The reply's compressed body ended early"));
    finish();
}

void CurlExchange::finish()
{
    if (m_ending)
        return;
    m_ending = true;
    m_connectTimer->stop();
    m_idleTimer->stop();
    m_totalTimer->stop();
    leaveSession();
    if (stopping()) {
        m_body.clear();
        m_bodyBytes = 0;
    }
    // Whoever ended the exchange (a timer, a cancel handle, libcurl) never runs the waiting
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
