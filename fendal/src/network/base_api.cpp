/*
 * Sends API requests and gives their outcomes one form. post() and upload() set the time-outs on
 * the shared client and start the request; callApi() awaits it, and envelopeOf() lets through only
 * HTTP 200 with a JSON object whose status is 0. Other outcomes go through rethrowAsApiFailure(),
 * which logs most of them and turns transport failures into IMError. The API object may be
 * destroyed during the wait, so callApi() checks for that before it touches a member again.
 */
#include "network/base_api.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "network/reply_failure_log.h"
#include "util/settings.h"
#include "exception/im_error.h"
#include "util/clip_text.h"
#include "util/detached.h"
#include "util/secret_mask.h"

namespace fendal {

namespace {
// Keys the application translates, for statuses the server may send without a message.
QString libraryErrorKey(std::optional<qint64> status)
{
    if (!status)
        return {};
    switch (*status) {
    case 20020: return QStringLiteral("login_fail");
    case 90001: return QStringLiteral("operation_error");
    case 90002: return QStringLiteral("unknown_error");
    case 90003: return QStringLiteral("request_param_error");
    case 90004: return QStringLiteral("no_exit");
    case 90005: return QStringLiteral("error_input_exist");
    case 90006: return QStringLiteral("account_has_been_cancelled");
    case 90007: return QStringLiteral("request_suspend");
    case 90008: return QStringLiteral("unreal");
    case 90009: return QStringLiteral("unusable");
    case 90010: return QStringLiteral("unverified");
    case 90015: return QStringLiteral("new_password_cannot");
    default: return {};
    }
}

// The envelope status on which envelopeOf() asks the instance to log out before it throws.
constexpr qint64 kTokenRejected = 2005;
} // namespace

BaseApi::BaseApi(ServerConfig sc, InstanceContext *c, ErrorMap em, InstanceStores *stores, LoginUserData *loginUser)
    : serverConfig(std::move(sc)), httpClientProvider(std::make_unique<HttpClientProvider>(c)),
      errorMap(std::move(em)), context(c), m_stores(stores), m_loginUser(loginUser)
{
    // Reads the member, not the parameter: sc has been moved from by now.
    httpClientProvider->init(serverConfig.baseUrl);
}

InstanceStores &BaseApi::accountStores() const
{
    if (!m_stores)
        throw Exception(QStringLiteral("InstanceStores is not initialized"));
    return *m_stores;
}

LoginUserData &BaseApi::loginUser() const
{
    if (!m_loginUser)
        throw Exception(QStringLiteral("UserService is not initialized"));
    return *m_loginUser;
}

BaseApi::~BaseApi() = default;

// Not a coroutine itself: the path is used before the function returns, so the reference may be to
// a temporary.
QCoro::Task<HttpResponse> BaseApi::post(const QString &path, PostOptions options)
{
    HttpClient &client = httpClientProvider->client();
    // Undoes an upload's longer limits on this client.
    client.options.connectTimeoutMs = Timings::current().httpTimeoutMs;
    client.options.receiveTimeoutMs = Timings::current().httpTimeoutMs;
    RequestOptions request = client.newRequest(path);
    // Only the presence of a policy counts here: with one the fixed string is stored, without one
    // a null QVariant.
    request.extra.insert(QStringLiteral("cachePolicy"),
                         options.cachePolicy ? QVariant(QStringLiteral("ReturnCacheDataAndLoadData")) : QVariant());
    request.data = options.data;
    request.cancelToken = std::move(options.cancelToken);
    return client.fetch(std::move(request));
}

QCoro::Task<HttpResponse> BaseApi::upload(const QString &path, FormData formData, UploadOptions options)
{
    HttpClient &client = httpClientProvider->client();
    client.options.connectTimeoutMs = Timings::current().uploadTimeoutMs;
    client.options.receiveTimeoutMs = Timings::current().uploadTimeoutMs;
    RequestOptions request = client.newRequest(path);
    request.maxRedirects = 1;
    request.formData = std::move(formData);
    // An upload gets a handle of its own when the caller passes none, so the request never carries
    // a null one.
    request.cancelToken = options.cancelToken ? std::move(options.cancelToken) : std::make_shared<CancelHandle>();
    request.onSendProgress = std::move(options.progress);
    return client.fetch(std::move(request));
}

// An empty msg still counts as a message and is returned as it is. For example, status 90003
// without a mapped text or a msg gives "request_param_error", and an unlisted status gives an
// empty string.
QString BaseApi::getErrorString(const RawApiResponse &response) const
{
    if (response.status && errorMap.contains(*response.status))
        return errorMap.value(*response.status);
    if (response.msg)
        return *response.msg;
    return libraryErrorKey(response.status);
}

RawApiResponse BaseApi::envelopeOf(const HttpResponse &response) const
{
    if (response.statusCode == 200 && response.isJson && response.data.isObject()) {
        RawApiResponse envelope = RawApiResponse::fromJson(response.data.toObject(), dataAsValue);
        // A missing status does not equal 0 either, so such an envelope fails, with code -1.
        if (envelope.status == 0)
            return envelope;
        const QString text = clipText(getErrorString(envelope), kErrorBodyChars);
        if (envelope.status == kTokenRejected && context)
            context->requestLogout();
        throw IMError(envelope.status.value_or(-1), text);
    }
    // Reached for other HTTP codes, 201 and 204 included, and for a 200 that is no JSON object.
    // The error then carries the HTTP code and the start of the reply's text.
    throw IMError(response.statusCode.value_or(-1), clipText(response.text, kErrorBodyChars));
}

void logReplyFailure(InstanceContext *context, std::exception_ptr error)
{
    if (!context)
        return;
    // Detached, so the caller gets its error without waiting for the log; secrets are masked
    // before the text is handed over.
    runDetached(context->logFile().writeToLogFile(QStringLiteral("Throwing error from repository: >>>>>>> ")
                                                  + maskSecretsInText(describeException(error))),
                context, QStringLiteral("BaseApi"));
}

void BaseApi::rethrowAsApiFailure(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure &failure) {
        // Cancelled requests and connection time-outs are left out of the log but still reach the
        // caller as IMError.
        const bool quiet = failure.type == TransportErrorKind::cancel
            || failure.type == TransportErrorKind::connectionTimeout;
        if (!quiet && context)
            runDetached(context->logFile().writeToLogFile(QStringLiteral("Throwing error from HttpFailure: >>>>>>> : ")
                                                          + maskSecretsInText(failure.message)),
                        context, QStringLiteral("BaseApi"));
        // Thrown inside a handler, so the catch (...) below does not see it and the failure is not
        // logged twice.
        throw IMError(failure.code(), failure.message.isEmpty() ? QStringLiteral("error") : failure.message);
    } catch (...) {
        logReplyFailure(context, error);
        // Keeps the type: an IMError from envelopeOf() or a JsonTypeError from a malformed
        // envelope arrives unchanged.
        throw;
    }
}

QCoro::Task<RawApiResponse> BaseApi::callApi(QCoro::Task<HttpResponse> request)
{
    // Becomes null when the client, owned by this object, is destroyed. It must be taken before
    // the wait, since reading it later would go through a possibly dead this.
    const QPointer<HttpClient> alive = lifeGuard();
    std::exception_ptr failure;
    try {
        HttpResponse response = co_await std::move(request);
        // envelopeOf() uses members, so this check has to come first. The exception lands in the
        // handler below and leaves through the rethrow that touches no member.
        if (!alive)
            throw Exception(QStringLiteral("The API object was closed"));
        co_return envelopeOf(response);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive)
        std::rethrow_exception(failure); // the API object is gone: nobody to log for
    rethrowAsApiFailure(failure);
}

QCoro::Task<RawApiResponse> BaseApi::callFileApi(QCoro::Task<HttpResponse> request)
{
    co_return co_await callApi(std::move(request));
}

} // namespace fendal
