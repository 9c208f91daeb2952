#include "network/http_client.h"

#include "exception/im_error.h"
#include "util/json_text.h"
#include "network/http1_reader.h"
#include "network/reply_limits.h"
#include "network/request_body.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>
#include <atomic>

namespace fendal {

Interceptor::~Interceptor() = default;

QCoro::Task<> Interceptor::onRequest(RequestOptions &) { co_return; }

QCoro::Task<> Interceptor::onResponse(HttpResponse &) { co_return; }

QCoro::Task<std::optional<HttpResponse>> Interceptor::onError(HttpFailure &) { co_return std::nullopt; }

namespace {

std::atomic<int> g_offLoopDecodes{0};

// Owns a reply (or an exchange) until the request is done and deletes it from the event loop:
// the request resumes inside its finished signal. When the client goes first, it deletes its
// children and the handle forgets them.
template <typename T>
class LaterHandle {
public:
    LaterHandle() = default;
    LaterHandle(const LaterHandle &) = delete;
    LaterHandle &operator=(const LaterHandle &) = delete;
    ~LaterHandle() { reset(); }

    void reset(T *object = nullptr)
    {
        if (m_object)
            m_object->deleteLater();
        m_object = object;
    }
    T *get() const { return m_object.data(); }
    T *operator->() const { return m_object.data(); }

private:
    QPointer<T> m_object;
};
using ReplyHandle = LaterHandle<QNetworkReply>;

std::optional<QJsonValue> parseJson(const QString &text)
{
    return parseAnyJson(text.toUtf8());
}

bool isJsonContentType(const QString &contentType)
{
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mime == QLatin1String("application/json") || mime == QLatin1String("text/json")
        || mime.endsWith(QLatin1String("+json"));
}

// No data, no body.
QByteArray encodeJsonBody(const QJsonValue &data)
{
    return data.isUndefined() ? QByteArray() : compactJsonText(data);
}

TransportErrorKind kindOfNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
        return TransportErrorKind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return TransportErrorKind::connectionError;
    default:
        break;
    }
    if (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
        return TransportErrorKind::connectionError;
    // Closed mid-reply, redirect trouble, protocol failures: nothing more specific to say.
    return TransportErrorKind::unknown;
}

bool isNetworkLayerError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

TransportErrorKind kindOfLimit(ReplyLimit limit)
{
    switch (limit) {
    case ReplyLimit::connectTime: return TransportErrorKind::connectionTimeout;
    case ReplyLimit::idleTime:
    case ReplyLimit::totalTime: return TransportErrorKind::receiveTimeout;
    case ReplyLimit::cancelled: return TransportErrorKind::cancel;
    case ReplyLimit::size: break;
    }
    return TransportErrorKind::unknown;
}

QString abortMessage(ReplyLimit limit, const RequestOptions &request)
{
    switch (limit) {
    case ReplyLimit::connectTime:
        return QStringLiteral("The connection took longer than %1 ms and was aborted").arg(request.connectTimeoutMs);
    case ReplyLimit::idleTime:
    case ReplyLimit::totalTime:
        return QStringLiteral("No data was received for %1 ms; the request was aborted").arg(request.receiveTimeoutMs);
    case ReplyLimit::cancelled:
        return QStringLiteral("The request was cancelled");
    case ReplyLimit::size:
        return QStringLiteral("The reply was larger than %1 bytes and was refused").arg(request.maxReplyBytes);
    }
    return {};
}

// The status line and headers of a reply (headers by lower-case name, in the server's order).
HttpResponse headOf(QNetworkReply *reply, const RequestOptions &request)
{
    HttpResponse response;
    response.requestOptions = request;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        response.statusCode = status.toInt();
    response.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto &[name, value] : reply->rawHeaderPairs()) {
        const QString key = QString::fromLatin1(name).toLower();
        auto it = std::find_if(response.headers.begin(), response.headers.end(),
                               [&](const auto &e) { return e.first == key; });
        if (it == response.headers.end())
            response.headers.append({key, QStringList{QString::fromUtf8(value)}});
        else
            it->second.append(QString::fromUtf8(value));
    }
    return response;
}

bool isAccepted(const HttpResponse &response)
{
    return response.statusCode && *response.statusCode >= 200 && *response.statusCode <= 299;
}

// The status line and headers of a reply our reader read (headers as headOf gives them).
HttpResponse responseOf(const Http1Head &head, const RequestOptions &request)
{
    HttpResponse response;
    response.requestOptions = request;
    response.statusCode = head.status;
    response.statusMessage = QString::fromLatin1(head.reason);
    for (const auto &[name, value] : head.headers) {
        const QString key = QString::fromLatin1(name).toLower();
        auto it = std::find_if(response.headers.begin(), response.headers.end(),
                               [&](const auto &e) { return e.first == key; });
        if (it == response.headers.end())
            response.headers.append({key, QStringList{QString::fromUtf8(value)}});
        else
            it->second.append(QString::fromUtf8(value));
    }
    return response;
}

// Decodes a body that the server marked as JSON.
QCoro::Task<> decodeMarkedJson(HttpResponse &response)
{
    const QString contentType = response.header(QStringLiteral("content-type")).value_or(QString());
    if (isJsonContentType(contentType) && !response.text.isEmpty()) {
        if (auto decoded = co_await HttpClient::decodeJson(response.text)) {
            response.isJson = true;
            response.data = std::move(*decoded);
        }
    }
}

[[noreturn]] void throwRejected(HttpResponse &&response)
{
    const QString why = QStringLiteral("The server answered with HTTP status %1 %2")
                            .arg(*response.statusCode)
                            .arg(response.statusMessage)
                            .trimmed();
    const RequestOptions request = response.requestOptions;
    throw HttpFailure(TransportErrorKind::badResponse, why, request, std::move(response));
}

HttpFailure otherFailure(const QString &why, const RequestOptions &request)
{
    return HttpFailure(TransportErrorKind::unknown, why, request, std::nullopt, std::make_exception_ptr(Exception(why)));
}

std::unique_ptr<RequestBody> bodyOf(const RequestOptions &request)
{
    try {
        return request.formData ? RequestBody::form(*request.formData) : RequestBody::bytes(encodeJsonBody(request.data));
    } catch (const Exception &e) {
        throw HttpFailure(TransportErrorKind::unknown, e.message, request, std::nullopt, std::current_exception());
    }
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto port = [](const QUrl &u) { return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && port(a) == port(b);
}

// Feeds a streamed body to the request's sink; keeps a refused reply's (short) body as its text.
struct SinkFeed {
    static constexpr qsizetype kRefusedBodyBytes = 64 * 1024;
    bool begun = false;
    bool accepted = false;
    QByteArray refusedBody;
    std::exception_ptr error;

    void feed(QNetworkReply *reply, const RequestOptions &request, const QByteArray &block)
    {
        if (error)
            return;
        try {
            start(reply, request);
            if (!accepted) {
                refusedBody += block.left(kRefusedBodyBytes - refusedBody.size());
                return;
            }
            if (!block.isEmpty())
                request.bodySink->write(block);
        } catch (...) {
            error = std::current_exception();
        }
    }
    void start(QNetworkReply *reply, const RequestOptions &request)
    {
        if (begun)
            return;
        begun = true;
        const HttpResponse head = headOf(reply, request);
        accepted = isAccepted(head);
        if (accepted)
            request.bodySink->begin(head);
    }
};

void ensureAlive(const QPointer<HttpClient> &client, const RequestOptions &request)
{
    if (!client)
        throw HttpFailure(TransportErrorKind::unknown, QStringLiteral("The HTTP client was closed"), request);
}

} // namespace

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this))
{
    m_nam->setAutoDeleteReplies(false);
}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::unique_ptr<Interceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

RequestOptions HttpClient::newRequest(const QString &path) const
{
    RequestOptions r;
    r.baseUrl = options.baseUrl;
    r.path = path;
    r.connectTimeoutMs = options.connectTimeoutMs;
    r.receiveTimeoutMs = options.receiveTimeoutMs;
    r.maxRedirects = options.maxRedirects;
    r.maxReplyBytes = options.maxReplyBytes;
    return r;
}

int HttpClient::offLoopDecodes() { return g_offLoopDecodes.load(); }

QCoro::Task<std::optional<QJsonValue>> HttpClient::decodeJson(QString text)
{
    if (text.size() >= kOffLoopDecodeChars) {
        ++g_offLoopDecodes;
        co_return co_await QtConcurrent::run(parseJson, std::move(text));
    }
    co_return parseJson(text);
}

QCoro::Task<HttpResponse> HttpClient::fetch(RequestOptions request)
{
    QPointer<HttpClient> self(this);
    std::optional<HttpResponse> response;
    std::optional<HttpFailure> failure;
    try {
        for (std::size_t i = 0; i < m_interceptors.size(); ++i) {
            co_await m_interceptors[i]->onRequest(request);
            ensureAlive(self, request);
        }
        HttpResponse reply = co_await dispatch(request);
        ensureAlive(self, request);
        for (std::size_t i = 0; i < m_interceptors.size(); ++i) {
            co_await m_interceptors[i]->onResponse(reply);
            ensureAlive(self, request);
        }
        response = std::move(reply);
    } catch (...) {
        failure = HttpFailure::wrap(std::current_exception(), request);
    }
    if (response)
        co_return std::move(*response);

    for (std::size_t i = 0; self && i < self->m_interceptors.size(); ++i) {
        std::optional<HttpResponse> resolved;
        try {
            resolved = co_await self->m_interceptors[i]->onError(*failure);
        } catch (...) {
            failure = HttpFailure::wrap(std::current_exception(), request);
        }
        if (resolved)
            co_return std::move(*resolved);
    }
    throw *failure;
}

QCoro::Task<HttpResponse> HttpClient::dispatch(const RequestOptions &request)
{
    if (request.cancelToken && request.cancelToken->isCancelled())
        throw HttpFailure(TransportErrorKind::cancel, abortMessage(ReplyLimit::cancelled, request), request);
    if (request.bodySink)
        co_return co_await download(request);
    co_return co_await exchange(request);
}

QCoro::Task<HttpResponse> HttpClient::exchange(const RequestOptions &request)
{
    // Read once and never sent again by the connection (see RequestBody).
    std::unique_ptr<RequestBody> body = bodyOf(request);
    const qint64 bodyLength = body->length();
    QUrl url(request.url());
    QByteArray method = request.method.toUtf8();
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : request.headers.entries()) {
        if (request.formData && name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            continue;
        headers.append({name.toUtf8(), value.toUtf8()});
    }
    if (request.formData)
        headers.append({"Content-Type", body->contentType()});
    const Http1Exchange::Limits limits{request.connectTimeoutMs, request.receiveTimeoutMs, request.maxReplyBytes};

    for (int redirects = 0;; ++redirects) {
        if (request.cancelToken && request.cancelToken->isCancelled())
            throw HttpFailure(TransportErrorKind::cancel, abortMessage(ReplyLimit::cancelled, request), request);
        LaterHandle<Http1Exchange> exchange;
        exchange.reset(new Http1Exchange({url, method, headers, std::move(body)}, limits, this));
        if (request.onSendProgress)
            exchange->onSendProgress = request.onSendProgress;
        if (request.cancelToken) {
            Http1Exchange *ex = exchange.get();
            QObject::connect(request.cancelToken.get(), &CancelHandle::cancelled, ex,
                             [ex] { ex->abortFor(ReplyLimit::cancelled); });
        }
        exchange->start();
        if (!exchange->isFinished())
            co_await qCoro(exchange.get(), &Http1Exchange::finished);

        if (const auto limit = exchange->endedBy())
            throw HttpFailure(kindOfLimit(*limit), abortMessage(*limit, request), request);
        if (const auto &failure = exchange->failure())
            throw HttpFailure(failure->kind, failure->message, request, std::nullopt,
                              std::make_exception_ptr(Exception(failure->message)));

        const Http1Head &head = exchange->head();
        const std::optional<QByteArray> location = head.header("location");
        if (isRedirect(head.status) && location) {
            const QUrl next = url.resolved(QUrl::fromEncoded(*location));
            // The token travels in a header: never follow a redirect to another origin.
            if (!sameOrigin(url, next))
                throw otherFailure(QStringLiteral("The server redirected the request to another origin; it was not followed"), request);
            if (redirects >= request.maxRedirects)
                throw otherFailure(QStringLiteral("The request was redirected more than %1 times").arg(request.maxRedirects), request);
            const bool toGet = head.status == 303 || ((head.status == 301 || head.status == 302) && method == "POST");
            if (!toGet && bodyLength > 0)
                throw otherFailure(QStringLiteral("The server redirected the request, whose body is not sent twice"), request);
            if (toGet) {
                method = "GET";
                headers.removeIf([](const auto &h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; });
            }
            body = RequestBody::bytes({});
            url = next;
            continue;
        }

        HttpResponse response = responseOf(head, request);
        response.text = QString::fromUtf8(exchange->takeBody());
        exchange.reset();
        co_await decodeMarkedJson(response);
        if (!isAccepted(response))
            throwRejected(std::move(response));
        co_return response;
    }
}

QCoro::Task<HttpResponse> HttpClient::download(const RequestOptions &request)
{
    QNetworkRequest req{QUrl(request.url())};
    // A null value would drop the header; an account without a token still sends it, empty.
    for (const auto &[name, value] : request.headers.entries())
        req.setRawHeader(name.toUtf8(), value.isEmpty() ? QByteArray("") : value.toUtf8());
    // The token travels in a header: never follow a redirect to another origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setMaximumRedirectsAllowed(request.maxRedirects);
    // HTTP/1.1 only: its "request sent" signal is what tells a connect time-out from a receive time-out.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    // One body for one sending: Qt may not send it again by itself (see RequestBody).
    std::unique_ptr<RequestBody> body = bodyOf(request);
    if (request.formData)
        req.setRawHeader("Content-Type", body->contentType());
    req.setHeader(QNetworkRequest::ContentLengthHeader, body->length());
    req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    ReplyHandle reply;
    reply.reset(m_nam->sendCustomRequest(req, request.method.toUtf8(), body.get()));
    body.release()->setParent(reply.get());

    // The watcher knows which limit ended the request; a cancel handle ends it the same way.
    auto limits = std::make_unique<ReplyLimits>(reply.get(), ReplyLimits::Clock::real);
    limits->setMaxBytes(request.maxReplyBytes);
    limits->setConnectTimeout(request.connectTimeoutMs);
    limits->setIdleTimeout(request.receiveTimeoutMs);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, limits.get(), [&request](qint64 sent, qint64 total) {
        // Qt ends with a (0, 0) report; without a known total there is no progress to give.
        if (request.onSendProgress && total > 0)
            request.onSendProgress(sent, total);
    });
    std::optional<SinkFeed> sinkFeed;
    if (request.bodySink) {
        sinkFeed.emplace();
        ReplyLimits *watcher = limits.get();
        QNetworkReply *raw = reply.get();
        limits->setBodySink([&sinkFeed, &request, raw, watcher](QByteArray block) {
            sinkFeed->feed(raw, request, block);
            if (sinkFeed->error)
                watcher->abortFor(ReplyLimit::cancelled);
        });
    }
    if (request.cancelToken) {
        ReplyLimits *watcher = limits.get();
        QObject::connect(request.cancelToken.get(), &CancelHandle::cancelled, watcher,
                         [watcher] { watcher->abortFor(ReplyLimit::cancelled); });
    }

    if (!reply->isFinished())
        co_await reply.get();

    if (sinkFeed) {
        // What is still buffered, and the start of a body that had no bytes at all.
        limits->takeBody();
        if (!sinkFeed->error && !limits->endedBy() && !isNetworkLayerError(reply->error()))
            sinkFeed->feed(reply.get(), request, QByteArray());
        if (sinkFeed->error)
            std::rethrow_exception(sinkFeed->error);
    }

    if (const auto limit = limits->endedBy())
        throw HttpFailure(kindOfLimit(*limit), abortMessage(*limit, request), request);

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::ContentReSendError) {
        // Qt wanted to send the request again by itself; the retry interceptor decides instead.
        const QString why = QStringLiteral("The connection broke before the server answered");
        throw HttpFailure(TransportErrorKind::unknown, why, request, std::nullopt, std::make_exception_ptr(Exception(why)));
    }
    if (isNetworkLayerError(error)) {
        const QString why = reply->errorString();
        throw HttpFailure(kindOfNetworkError(error), why, request, std::nullopt,
                          std::make_exception_ptr(Exception(why)));
    }

    HttpResponse response = headOf(reply.get(), request);
    response.text = sinkFeed ? QString::fromUtf8(sinkFeed->refusedBody) : QString::fromUtf8(limits->takeBody());
    limits.reset();
    const QString errorText = reply->errorString();
    reply.reset();

    co_await decodeMarkedJson(response);
    if (response.statusCode && !isAccepted(response))
        throwRejected(std::move(response));
    if (error != QNetworkReply::NoError || !response.statusCode) {
        const QString why = error != QNetworkReply::NoError ? errorText : QStringLiteral("The reply had no HTTP status");
        throw HttpFailure(TransportErrorKind::unknown, why, request, std::move(response));
    }
    co_return response;
}

} // namespace fendal
