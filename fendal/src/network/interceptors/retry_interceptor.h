#pragma once

#include "network/http_client.h"

#include <QPointer>

namespace fendal {

// Sends a request once more, after a pause, when it failed to connect in time or for an
// unclassified reason. The first failure stands when the second attempt fails too.
class RetryInterceptor : public Interceptor {
public:
    RetryInterceptor(HttpClient *client, int retries, int retryDelayMs);

    int retries;
    int retryDelayMs;
    QPointer<HttpClient> client;

    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure &failure) override;
};

} // namespace fendal
