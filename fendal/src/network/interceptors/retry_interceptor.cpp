#include "network/interceptors/retry_interceptor.h"
#include "util/dropped_failure.h"

#include <QCoroTimer>
#include <chrono>

namespace fendal {

RetryInterceptor::RetryInterceptor(HttpClient *c, int r, int delayMs) : retries(r), retryDelayMs(delayMs), client(c) {}

QCoro::Task<std::optional<HttpResponse>> RetryInterceptor::onError(HttpFailure &failure)
{
    const QVariant counted = failure.requestOptions.extra.value(QStringLiteral("retry"));
    const int done = counted.isValid() && !counted.isNull() ? counted.toInt() : 0;
    failure.requestOptions.extra.insert(QStringLiteral("retry"), done);

    const bool retryable = failure.type == TransportErrorKind::unknown
        || failure.type == TransportErrorKind::connectionTimeout;
    if (done >= retries || !retryable || !client)
        co_return std::nullopt;

    RequestOptions request = failure.requestOptions;
    request.extra.insert(QStringLiteral("retry"), done + 1);
    // This interceptor dies with its client: after the pause, touch only the guarded pointer.
    QPointer<HttpClient> target = client;
    co_await QCoro::sleepFor(std::chrono::milliseconds(retryDelayMs));
    if (!target)
        co_return std::nullopt;
    try {
        co_return co_await target->fetch(std::move(request));
    } catch (...) {
        // The second attempt has been through the chain on its own; the caller hears of the first.
        dropFailure("RetryInterceptor::onError");
    }
    co_return std::nullopt;
}

} // namespace fendal
