#pragma once

#include "network/http_client.h"
#include "util/locale_util.h"

#include <QPointer>

namespace fendal {

class InstanceContext;

// Adds the headers every API request carries: the account's token, device type, language and
// content type.
class RequestInterceptor : public Interceptor {
public:
    explicit RequestInterceptor(InstanceContext *context);

    QPointer<InstanceContext> context;

    QCoro::Task<> onRequest(RequestOptions &options) override;

    // "1" US, "3" CN, "2" TW, "4" RU, else "".
    static QString languageHeader(const PlatformLocale &locale);
};

} // namespace fendal
