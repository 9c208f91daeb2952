#include "network/http_client.h"

#include "exception/im_error.h"
#include "util/json_text.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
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

// Owns a reply until the request is done; the manager deletes it first when the client goes.
class ReplyHandle {
public:
    ReplyHandle() = default;
    ReplyHandle(const ReplyHandle &) = delete;
    ReplyHandle &operator=(const ReplyHandle &) = delete;
    ~ReplyHandle() { reset(); }

    void reset(QNetworkReply *reply = nullptr)
    {
        if (m_reply)
            m_reply->deleteLater();
        m_reply = reply;
    }
    QNetworkReply *get() const { return m_reply.data(); }
    QNetworkReply *operator->() const { return m_reply.data(); }

private:
    QPointer<QNetworkReply> m_reply;
};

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

// Keeps a part header well-formed whatever the names contain (the browsers' encoding).
QByteArray dispositionValue(const QString &value)
{
    QString v = value;
    v.replace(QStringLiteral("\r\n"), QStringLiteral("%0D%0A"));
    v.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
    v.replace(QLatin1Char('\n'), QStringLiteral("%0A"));
    v.replace(QLatin1Char('"'), QStringLiteral("%22"));
    return v.toUtf8();
}

std::unique_ptr<QHttpMultiPart> buildMultipart(const FormData &form, const RequestOptions &request)
{
    auto multi = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto &field : form.fields) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionValue(field.name) + '"');
        part.setBody(field.value.toUtf8());
        multi->append(part);
    }
    for (const auto &file : form.files) {
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"" + dispositionValue(file.name)
                                                     + "\"; filename=\"" + dispositionValue(file.fileName) + '"');
        part.setRawHeader("Content-Type", file.contentType.toUtf8());
        if (!file.filePath.isEmpty()) {
            auto *device = new QFile(file.filePath, multi.get());
            if (!device->open(QIODevice::ReadOnly)) {
                const QString why = QStringLiteral("Cannot open %1: %2").arg(file.filePath, device->errorString());
                throw HttpFailure(TransportErrorKind::unknown, why, request, std::nullopt,
                                  std::make_exception_ptr(Exception(why)));
            }
            part.setBodyDevice(device);
        } else {
            part.setBody(file.bytes);
        }
        multi->append(part);
    }
    return multi;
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

QString abortMessage(TransportErrorKind kind, const RequestOptions &request)
{
    switch (kind) {
    case TransportErrorKind::connectionTimeout:
        return QStringLiteral("The connection took longer than %1 ms and was aborted").arg(request.connectTimeoutMs);
    case TransportErrorKind::receiveTimeout:
        return QStringLiteral("No data was received for %1 ms; the request was aborted").arg(request.receiveTimeoutMs);
    case TransportErrorKind::cancel:
        return QStringLiteral("The request was cancelled");
    default:
        return {};
    }
}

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
        throw HttpFailure(TransportErrorKind::cancel, abortMessage(TransportErrorKind::cancel, request), request);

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

    ReplyHandle reply;
    if (request.formData) {
        auto multi = buildMultipart(*request.formData, request);
        req.setRawHeader("Content-Type", "multipart/form-data; boundary=" + multi->boundary());
        reply.reset(m_nam->sendCustomRequest(req, request.method.toUtf8(), multi.get()));
        multi.release()->setParent(reply.get());
    } else {
        reply.reset(m_nam->sendCustomRequest(req, request.method.toUtf8(), encodeJsonBody(request.data)));
    }

    // Our own timers, so we know which limit ended the request.
    std::optional<TransportErrorKind> abortedAs;
    auto watch = std::make_unique<QObject>();
    auto *connectTimer = new QTimer(watch.get());
    auto *receiveTimer = new QTimer(watch.get());
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    QPointer<QNetworkReply> guard(reply.get());

    // The abort runs from the event loop, so whoever cancels never runs the callers' error
    // handling inside its own call.
    auto abortAs = [&abortedAs, guard](TransportErrorKind kind) {
        if (abortedAs || !guard || guard->isFinished())
            return;
        abortedAs = kind;
        QTimer::singleShot(0, guard.data(), [guard] {
            if (guard && !guard->isFinished())
                guard->abort();
        });
    };
    // Every sign of traffic restarts the receive limit; any of them also means we are connected.
    // (Qt reports nothing between connecting and the reply for a request without a body, so for
    // those the connection limit runs until the reply starts.)
    auto activity = [&request, connectTimer, receiveTimer] {
        connectTimer->stop();
        if (request.receiveTimeoutMs > 0)
            receiveTimer->start(request.receiveTimeoutMs);
    };

    QObject::connect(reply.get(), &QNetworkReply::encrypted, watch.get(), [connectTimer] { connectTimer->stop(); });
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, watch.get(),
                     [&request, activity](qint64 sent, qint64 total) {
                         if (sent > 0)
                             activity();
                         // Qt ends with a (0, 0) report; without a known total there is no progress to give.
                         if (request.onSendProgress && total > 0)
                             request.onSendProgress(sent, total);
                     });
    QObject::connect(reply.get(), &QNetworkReply::requestSent, watch.get(), activity);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, watch.get(), activity);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, watch.get(), activity);
    QObject::connect(reply.get(), &QNetworkReply::redirected, watch.get(), activity);
    QObject::connect(connectTimer, &QTimer::timeout, watch.get(),
                     [abortAs] { abortAs(TransportErrorKind::connectionTimeout); });
    QObject::connect(receiveTimer, &QTimer::timeout, watch.get(),
                     [abortAs] { abortAs(TransportErrorKind::receiveTimeout); });
    if (request.cancelToken)
        QObject::connect(request.cancelToken.get(), &CancelHandle::cancelled, watch.get(),
                         [abortAs] { abortAs(TransportErrorKind::cancel); });
    if (request.connectTimeoutMs > 0)
        connectTimer->start(request.connectTimeoutMs);

    if (!reply->isFinished())
        co_await reply.get();
    watch.reset();

    // A reply that completed before the queued abort ran stands.
    if (abortedAs && reply->error() == QNetworkReply::OperationCanceledError)
        throw HttpFailure(*abortedAs, abortMessage(*abortedAs, request), request);

    const QNetworkReply::NetworkError error = reply->error();
    if (isNetworkLayerError(error)) {
        const QString why = reply->errorString();
        throw HttpFailure(kindOfNetworkError(error), why, request, std::nullopt,
                          std::make_exception_ptr(Exception(why)));
    }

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
    response.text = QString::fromUtf8(reply->readAll());
    const QString errorText = reply->errorString();
    const QString contentType = response.header(QStringLiteral("content-type")).value_or(QString());
    const bool statusAccepted = response.statusCode && *response.statusCode >= 200 && *response.statusCode <= 299;
    reply.reset();

    if (isJsonContentType(contentType) && !response.text.isEmpty()) {
        if (auto decoded = co_await decodeJson(response.text)) {
            response.isJson = true;
            response.data = std::move(*decoded);
        }
    }

    if (response.statusCode && !statusAccepted) {
        const QString why = QStringLiteral("The server answered with HTTP status %1 %2")
                                .arg(*response.statusCode)
                                .arg(response.statusMessage)
                                .trimmed();
        throw HttpFailure(TransportErrorKind::badResponse, why, request, std::move(response));
    }
    if (error != QNetworkReply::NoError || !response.statusCode) {
        const QString why = error != QNetworkReply::NoError ? errorText : QStringLiteral("The reply had no HTTP status");
        throw HttpFailure(TransportErrorKind::unknown, why, request, std::move(response));
    }
    co_return response;
}

} // namespace fendal
