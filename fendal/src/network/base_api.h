#pragma once

#include "context/config_types.h"
#include "network/api_response.h"
#include "network/http_client_provider.h"
#include "network/http_types.h"
#include "network/reply_failure_log.h"

#include <QCoroTask>
#include <QPointer>
#include <memory>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class LoginUserData;

// Named arguments of BaseApi::post.
struct PostOptions {
    // The JSON body. Every API request carries one: without a body Qt gives no sign that the
    // connection is up, and a slow reply would pass for a connection time-out.
    QJsonValue data = QJsonObject{};
    CancelHandlePtr cancelToken;
    std::optional<RequestCachePolicy> cachePolicy;
};

// Named arguments of BaseApi::upload.
struct UploadOptions {
    CancelHandlePtr cancelToken;
    ProgressCallback progress; // (bytes sent, total)
};

// Base of every endpoint class: owns one HTTP client with the instance's interceptors and turns
// replies into envelopes and every failure into IMError.
class BaseApi {
public:
    // The stores and the signed-in data are needed only by endpoints that write through or
    // read the account's data into their bodies.
    BaseApi(ServerConfig serverConfig, InstanceContext *context, ErrorMap errorMap,
            InstanceStores *stores = nullptr, LoginUserData *loginUser = nullptr);
    virtual ~BaseApi();

    ServerConfig serverConfig;
    std::unique_ptr<HttpClientProvider> httpClientProvider;
    ErrorMap errorMap;
    InstanceContext *context;

    // The account's stores; throws Exception("InstanceStores is not initialized") without them.
    InstanceStores &accountStores() const;
    // The signed-in account's data; throws Exception("UserService is not initialized") without it.
    LoginUserData &loginUser() const;

    // Starts a POST of `path` (relative to the base address) with the API time-outs.
    QCoro::Task<HttpResponse> post(const QString &path, PostOptions options = {});
    // Starts a multipart POST with the upload time-outs.
    QCoro::Task<HttpResponse> upload(const QString &path, FormData formData, UploadOptions options = {});

    // The envelope of a successful reply (status 0), or IMError for every failure.
    QCoro::Task<RawApiResponse> callApi(QCoro::Task<HttpResponse> request);
    // The same with "data" converted; data of another kind fails the call with the converter's error.
    template<typename T>
    QCoro::Task<ApiResponse<T>> callApi(QCoro::Task<HttpResponse> request, DataConverter<T> convert);
    // For uploads.
    QCoro::Task<RawApiResponse> callFileApi(QCoro::Task<HttpResponse> request);

    // Text of a failed envelope: the caller's error map, else the server's msg, else the library's key.
    QString getErrorString(const RawApiResponse &response) const;

private:
    RawApiResponse envelopeOf(const HttpResponse &response) const;
    [[noreturn]] void rethrowAsApiFailure(std::exception_ptr error) const;
    QPointer<HttpClient> lifeGuard() const { return &httpClientProvider->client(); }

    InstanceStores *m_stores;
    LoginUserData *m_loginUser;
};

template<typename T>
QCoro::Task<ApiResponse<T>> BaseApi::callApi(QCoro::Task<HttpResponse> request, DataConverter<T> convert)
{
    const QPointer<HttpClient> alive = lifeGuard();
    RawApiResponse raw = co_await callApi(std::move(request));
    std::exception_ptr failure;
    try {
        co_return raw.template convert<T>(convert);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        logReplyFailure(context, failure);
    std::rethrow_exception(failure);
}

} // namespace fendal
