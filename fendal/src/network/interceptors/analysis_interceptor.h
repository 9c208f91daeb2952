#pragma once

#include "network/http_client.h"

#include <QPointer>

namespace fendal {

class InstanceContext;

// Stamps every request with "requestSecond" (epoch milliseconds) and logs replies that were slow.
class AnalysisInterceptor : public Interceptor {
public:
    explicit AnalysisInterceptor(InstanceContext *context);

    QPointer<InstanceContext> context; // may be absent: nothing is logged then

    QCoro::Task<> onRequest(RequestOptions &options) override;
    QCoro::Task<> onResponse(HttpResponse &response) override;

    // Size in bytes of the reply body written as UTF-8 JSON text.
    static qint64 bodySize(const HttpResponse &response);
};

} // namespace fendal
