#include "network/http_client_provider.h"

#include "config/settings.h"
#include "network/interceptors/analysis_interceptor.h"
#include "network/interceptors/http_log_interceptor.h"
#include "network/interceptors/request_interceptor.h"
#include "network/interceptors/retry_interceptor.h"

namespace fendal {

HttpClientProvider::HttpClientProvider(Fendal *f) : fendal(f), m_client(std::make_unique<HttpClient>())
{
    // Order matters: requests, replies and failures pass them in this order.
    m_client->addInterceptor(std::make_unique<AnalysisInterceptor>(fendal));
    m_client->addInterceptor(std::make_unique<RequestInterceptor>(fendal));
    m_client->addInterceptor(std::make_unique<HttpLogInterceptor>(fendal));
    m_client->addInterceptor(std::make_unique<RetryInterceptor>(m_client.get(), 1, Timings::current().httpRetryDelayMs));
}

HttpClientProvider::~HttpClientProvider() = default;

void HttpClientProvider::init(const QString &baseUrl)
{
    BaseOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeoutMs = Timings::current().httpTimeoutMs;
    options.receiveTimeoutMs = Timings::current().httpTimeoutMs;
    m_client->options = options;
}

} // namespace fendal
