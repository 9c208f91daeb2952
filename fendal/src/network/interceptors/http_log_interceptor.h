#pragma once

#include "network/http_client.h"

#include <QPointer>

namespace fendal {

class InstanceContext;

// Writes every failure the client meets to the instance's log, as an error dump.
class HttpLogInterceptor : public Interceptor {
public:
    explicit HttpLogInterceptor(InstanceContext *context);

    QPointer<InstanceContext> context; // may be absent: nothing is logged then

    QCoro::Task<std::optional<HttpResponse>> onError(HttpFailure &failure) override;

    static QString errorDump(const HttpFailure &failure);
};

} // namespace fendal
