/*
 * Builds an HTTP client with its interceptor chain in the constructor; init() then swaps in new
 * base options and leaves that chain alone.
 */
#include "network/http_client_provider.h"

#include "util/settings.h"
#include "network/interceptors/analysis_interceptor.h"
#include "network/interceptors/http_log_interceptor.h"
#include "network/interceptors/request_interceptor.h"
#include "network/interceptors/retry_interceptor.h"

namespace fendal {

HttpClientProvider::HttpClientProvider(InstanceContext *f) : context(f), m_client(std::make_unique<HttpClient>())
{
    // Order matters: requests, replies and failures pass them in this order.
    m_client->addInterceptor(std::make_unique<AnalysisInterceptor>(context));
    m_client->addInterceptor(std::make_unique<RequestInterceptor>(context));
    m_client->addInterceptor(std::make_unique<HttpLogInterceptor>(context));
    // Comes after the log link, so a failure is logged before a retry can resolve it and stop it
    // passing on.
    m_client->addInterceptor(std::make_unique<RetryInterceptor>(m_client.get(), 1, Timings::current().httpRetryDelayMs));
}

HttpClientProvider::~HttpClientProvider() = default;

void HttpClientProvider::init(const QString &baseUrl)
{
    // Starting from a fresh BaseOptions drops whatever was set on the client before, so the total
    // time-out goes back to 0 (no limit).
    BaseOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeoutMs = Timings::current().httpTimeoutMs;
    options.receiveTimeoutMs = Timings::current().httpTimeoutMs;
    options.maxReplyBytes = Settings::current().apiReplyMaxBytes;
    m_client->options = options;
}

} // namespace fendal
