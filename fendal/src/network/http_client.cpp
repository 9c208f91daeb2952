/*
 * Turns a RequestOptions into an HttpResponse or a thrown HttpFailure. fetch() runs the
 * interceptors' request hooks, lets dispatch() do the transfer, then runs the response hooks; a
 * failure at any of these steps goes to the error hooks, where the first response returned ends
 * the request. dispatch() sends one exchange per redirect hop through the client's session and
 * decodes the final reply. These are coroutines, so the client can be destroyed while one is
 * suspended; fetch() holds a QPointer to it and checks that before using members again.
 */
#include "network/http_client.h"

#include "exception/im_error.h"
#include "util/json_text.h"
#include "network/curl_session.h"
#include "network/reply_limits.h"
#include "network/request_body.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>
#include <QtConcurrent>
#include <atomic>

namespace fendal {

Interceptor::~Interceptor() = default;

QCoro::Task<> Interceptor::onRequest(RequestOptions &) { co_return; }

QCoro::Task<> Interceptor::onResponse(HttpResponse &) { co_return; }

// An empty result leaves the failure to the next interceptor.
QCoro::Task<std::optional<HttpResponse>> Interceptor::onError(HttpFailure &) { co_return std::nullopt; }

namespace {

// Counts only the JSON bodies that decodeBody() hands to a worker thread, over all clients in the
// process.
std::atomic<int> g_offLoopDecodes{0};

// Owns an exchange until the request is done and deletes it from the event loop: the request
// resumes inside its finished signal. When the client goes first, its session deletes the
// exchange and the handle forgets it.
template <typename T>
class LaterHandle {
public:
    LaterHandle() = default;
    LaterHandle(const LaterHandle &) = delete;
    LaterHandle &operator=(const LaterHandle &) = delete;
    // Runs on a throw as well, so an exchange that ended in a failure is still scheduled for
    // deletion.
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
    // Turns null by itself when the object is destroyed elsewhere, which keeps reset() from
    // deleting it a second time.
    QPointer<T> m_object;
};

// May run on a worker thread, so it works on its arguments alone. An empty JSON body leaves `data`
// unset, and the reply is then not marked as JSON.
HttpClient::DecodedBody decodeBodyNow(const QByteArray &body, bool json)
{
    HttpClient::DecodedBody out;
    out.text = QString::fromUtf8(body);
    // From the text, so that a body with invalid UTF-8 decodes as its text reads.
    if (json && !out.text.isEmpty())
        out.data = parseAnyJson(out.text.toUtf8());
    return out;
}

bool isJsonContentType(const QString &contentType)
{
    // Parameters are cut off first: "Application/JSON; charset=utf-8" becomes "application/json".
    // The suffix test below also takes types such as "application/problem+json".
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return mime == QLatin1String("application/json") || mime == QLatin1String("text/json")
        || mime.endsWith(QLatin1String("+json"));
}

// No data, no body.
QByteArray encodeJsonBody(const QJsonValue &data)
{
    // A JSON null is not undefined, so it is still encoded and sent as a body.
    return data.isUndefined() ? QByteArray() : compactJsonText(data);
}

// Idle and total time share one kind; only the text from abortMessage() tells them apart. A size
// refusal has no kind of its own and leaves the switch as unknown.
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

// The figures come from the same request fields that dispatch() copies into the exchange's limits,
// so the text names the limit that was in force.
QString abortMessage(ReplyLimit limit, const RequestOptions &request)
{
    switch (limit) {
    case ReplyLimit::connectTime:
        return QStringLiteral("The connection took longer than %1 ms and was aborted").arg(request.connectTimeoutMs);
    case ReplyLimit::idleTime:
        return QStringLiteral("No data was received for %1 ms; the request was aborted").arg(request.receiveTimeoutMs);
    case ReplyLimit::totalTime:
        return QStringLiteral("The request took longer than %1 ms and was aborted").arg(request.totalTimeoutMs);
    case ReplyLimit::cancelled:
        return QStringLiteral("The request was cancelled");
    case ReplyLimit::size:
        return QStringLiteral("The reply was larger than %1 bytes and was refused").arg(request.maxReplyBytes);
    }
    return {};
}

bool isAccepted(const HttpResponse &response)
{
    return response.statusCode && *response.statusCode >= 200 && *response.statusCode <= 299;
}

// The status line and headers of a reply (headers by lower-case name, in the server's order).
HttpResponse responseOf(const ReplyHead &head, const RequestOptions &request)
{
    HttpResponse response;
    response.requestOptions = request;
    response.statusCode = head.status;
    response.statusMessage = QString::fromLatin1(head.reason);
    for (const auto &[name, value] : head.headers) {
        const QString key = QString::fromLatin1(name).toLower();
        // Repeated headers merge into the entry of the first one: two Set-Cookie lines with values
        // a and b give one "set-cookie" entry holding [a, b].
        auto it = std::find_if(response.headers.begin(), response.headers.end(),
                               [&](const auto &e) { return e.first == key; });
        if (it == response.headers.end())
            response.headers.append({key, QStringList{QString::fromUtf8(value)}});
        else
            it->second.append(QString::fromUtf8(value));
    }
    return response;
}

// The body's text, and its value when the server marked it as JSON.
QCoro::Task<> decodeReplyBody(HttpResponse &response, QByteArray body)
{
    // Without a Content-Type the body is kept as text only, even if it happens to be JSON.
    const QString contentType = response.header(QStringLiteral("content-type")).value_or(QString());
    HttpClient::DecodedBody decoded = co_await HttpClient::decodeBody(std::move(body), isJsonContentType(contentType));
    response.text = std::move(decoded.text);
    if (decoded.data) {
        response.isJson = true;
        response.data = std::move(*decoded.data);
    }
}

// Needs a status code, which responseOf() sets. The reply travels inside the failure, so error
// hooks can read its decoded body.
[[noreturn]] void throwRejected(HttpResponse &&response)
{
    // Trimming removes the space left at the end when the server sent no reason phrase.
    const QString why = QStringLiteral("The server answered with HTTP status %1 %2")
                            .arg(*response.statusCode)
                            .arg(response.statusMessage)
                            .trimmed();
    // Copied before the move: the order in which arguments are evaluated is not fixed, so reading
    // the request from `response` in the same call could find it emptied.
    const RequestOptions request = response.requestOptions;
    throw HttpFailure(TransportErrorKind::badResponse, why, request, std::move(response));
}

HttpFailure otherFailure(const QString &why, const RequestOptions &request)
{
    return HttpFailure(TransportErrorKind::unknown, why, request, std::nullopt, std::make_exception_ptr(Exception(why)));
}

// Form data wins over `data` when both are set. A failure to build the body becomes an HttpFailure
// that keeps the original exception as its cause.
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

// To be called after a co_await and before the next use of a member. In fetch() the throw lands in
// its catch block, and the error hooks are then skipped because the client is gone.
void ensureAlive(const QPointer<HttpClient> &client, const RequestOptions &request)
{
    if (!client)
        throw HttpFailure(TransportErrorKind::unknown, QStringLiteral("The HTTP client was closed"), request);
}

} // namespace

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_session(new CurlSession(this)) {}

HttpClient::~HttpClient() = default;

// Request, response and error hooks all run in the order of adding; the response side is not
// reversed.
void HttpClient::addInterceptor(std::unique_ptr<Interceptor> interceptor)
{
    m_interceptors.push_back(std::move(interceptor));
}

// The settings are copied now, so a later change to `options` does not reach this request. The
// trusted certificates are the exception: dispatch() reads them from `options` when it sends.
RequestOptions HttpClient::newRequest(const QString &path) const
{
    RequestOptions r;
    r.baseUrl = options.baseUrl;
    r.path = path;
    r.connectTimeoutMs = options.connectTimeoutMs;
    r.receiveTimeoutMs = options.receiveTimeoutMs;
    r.totalTimeoutMs = options.totalTimeoutMs;
    r.maxRedirects = options.maxRedirects;
    r.maxReplyBytes = options.maxReplyBytes;
    return r;
}

int HttpClient::offLoopDecodes() { return g_offLoopDecodes.load(); }

QCoro::Task<HttpClient::DecodedBody> HttpClient::decodeBody(QByteArray body, bool json)
{
    // The limit is inclusive and compares raw bytes. Smaller bodies are decoded in place, without
    // a trip to another thread.
    if (body.size() >= kOffLoopDecodeBytes) {
        if (json)
            ++g_offLoopDecodes;
        co_return co_await QtConcurrent::run(decodeBodyNow, std::move(body), json);
    }
    co_return decodeBodyNow(body, json);
}

QCoro::Task<HttpResponse> HttpClient::fetch(RequestOptions request)
{
    // The request is held by value in this coroutine's frame: the hooks edit it there, and
    // dispatch() refers to it across its own suspensions.
    QPointer<HttpClient> self(this);
    std::optional<HttpResponse> response;
    // The outcome is carried out of the try block because C++ forbids co_await inside a catch
    // handler, and the error hooks must be awaited.
    std::optional<HttpFailure> failure;
    try {
        // An index stays valid if an interceptor is added while a hook is suspended; an iterator
        // might not.
        for (std::size_t i = 0; i < m_interceptors.size(); ++i) {
            co_await m_interceptors[i]->onRequest(request);
            ensureAlive(self, request);
        }
        // A reply outside 200 to 299 throws here, so the response hooks see accepted replies only.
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

    // The client is tested on each pass because it may go away during a hook. A response returned
    // by an error hook goes straight to the caller, past the response hooks.
    for (std::size_t i = 0; self && i < self->m_interceptors.size(); ++i) {
        std::optional<HttpResponse> resolved;
        try {
            resolved = co_await self->m_interceptors[i]->onError(*failure);
        } catch (...) {
            // A hook that throws replaces the failure, and the hooks after it get the new one.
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

    // Read once and never sent again by the connection (see CurlExchange).
    std::unique_ptr<RequestBody> body = bodyOf(request);
    // Taken now because the body is moved into the first exchange, while the redirect rules below
    // still need its length.
    const qint64 bodyLength = body->length();
    QUrl url(request.url());
    QByteArray method = request.method.toUtf8();
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (const auto &[name, value] : request.headers.entries()) {
        // A form's content type has to match the way its body was encoded, so the caller's own
        // header gives way to the one from the body.
        if (request.formData && name.compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0)
            continue;
        headers.append({name.toUtf8(), value.toUtf8()});
    }
    if (request.formData)
        headers.append({"Content-Type", body->contentType()});
    const CurlExchange::Limits limits{request.connectTimeoutMs, request.receiveTimeoutMs, request.totalTimeoutMs,
                                      request.maxReplyBytes};

    for (int redirects = 0;; ++redirects) {
        // Checked again on each hop, since the connection made below hears only a cancellation
        // that comes after it.
        if (request.cancelToken && request.cancelToken->isCancelled())
            throw HttpFailure(TransportErrorKind::cancel, abortMessage(ReplyLimit::cancelled, request), request);
        LaterHandle<CurlExchange> exchange;
        exchange.reset(new CurlExchange(m_session, {url, method, headers, std::move(body), options.trustedCertificates}, limits));
        if (request.onSendProgress)
            exchange->onSendProgress = request.onSendProgress;
        if (request.bodySink) {
            // An accepted body goes to the sink as it arrives; a refused one stays short text.
            exchange->onAcceptedHead = [&request](const ReplyHead &head) { request.bodySink->begin(responseOf(head, request)); };
            exchange->onAcceptedBody = [&request](QByteArrayView block) { request.bodySink->write(block.toByteArray()); };
        }
        if (request.cancelToken) {
            // The exchange is also the connection's context object, so the connection ends with it
            // and the captured pointer is not used after its deletion.
            CurlExchange *ex = exchange.get();
            QObject::connect(request.cancelToken.get(), &CancelHandle::cancelled, ex,
                             [ex] { ex->abortFor(ReplyLimit::cancelled); });
        }
        exchange->start();
        // Waiting for a signal that has already been emitted would suspend the request for good.
        if (!exchange->isFinished())
            co_await qCoro(exchange.get(), &CurlExchange::finished);

        if (const std::exception_ptr error = exchange->error())
            std::rethrow_exception(error); // the sink's own failure
        // Tested before the general failure, so that an aborted request reports the limit that
        // ended it.
        if (const auto limit = exchange->endedBy())
            throw HttpFailure(kindOfLimit(*limit), abortMessage(*limit, request), request);
        if (const auto &failure = exchange->failure())
            throw HttpFailure(failure->kind, failure->message, request, std::nullopt,
                              std::make_exception_ptr(Exception(failure->message)));

        const ReplyHead &head = exchange->head();
        const std::optional<QByteArray> location = head.header("location");
        // A redirect status without a Location is handled as a final reply and rejected below.
        if (isRedirect(head.status) && location) {
            const QUrl next = url.resolved(QUrl::fromEncoded(*location));
            // The token travels in a header: never follow a redirect to another origin.
            if (!sameOrigin(url, next))
                throw otherFailure(QStringLiteral("The server redirected the request to another origin; it was not followed"), request);
            // `redirects` counts those already followed. With a maximum of 2, the replies at 0 and
            // 1 are followed and a third redirect, at 2, fails; a maximum of 0 refuses the first.
            if (redirects >= request.maxRedirects)
                throw otherFailure(QStringLiteral("The request was redirected more than %1 times").arg(request.maxRedirects), request);
            // 303 turns any method into GET, 301 and 302 only a POST; 307 and 308 keep the method.
            // A PUT with a body answered by 302 is therefore refused below, while a DELETE without
            // one is repeated as DELETE.
            const bool toGet = head.status == 303 || ((head.status == 301 || head.status == 302) && method == "POST");
            if (!toGet && bodyLength > 0)
                throw otherFailure(QStringLiteral("The server redirected the request, whose body is not sent twice"), request);
            if (toGet) {
                method = "GET";
                // The next request has no body left for this header to describe.
                headers.removeIf([](const auto &h) { return h.first.compare("content-type", Qt::CaseInsensitive) == 0; });
            }
            // The old body was moved into the exchange, so the next hop needs a new, empty one.
            body = RequestBody::bytes({});
            url = next;
            continue;
        }

        HttpResponse response = responseOf(head, request);
        QByteArray body = exchange->takeBody();
        // Lets go of the exchange before the decoding suspends. `head` refers into it and must not
        // be used from here on.
        exchange.reset();
        co_await decodeReplyBody(response, std::move(body));
        // Tested after decoding, so that a rejected reply carries its text and JSON value into the
        // failure.
        if (!isAccepted(response))
            throwRejected(std::move(response));
        co_return response;
    }
}

} // namespace fendal
