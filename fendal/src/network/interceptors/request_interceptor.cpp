/*
 * Sets the headers that identify the account, device and language on each request before it is
 * sent. Values already present under those names are replaced, whatever their letter case.
 */
#include "network/interceptors/request_interceptor.h"

#include "context/instance_context.h"
#include "exception/im_error.h"
#include "storage/login_user_data.h"

namespace fendal {

RequestInterceptor::RequestInterceptor(InstanceContext *f) : context(f) {}

QString RequestInterceptor::languageHeader(const PlatformLocale &locale)
{
    // A locale without a country is treated as an empty one, matches no case below and yields an
    // empty header value.
    const QString country = locale.countryCode.value_or(QString());
    if (country == QLatin1String("US"))
        return QStringLiteral("1");
    if (country == QLatin1String("CN"))
        return QStringLiteral("3");
    if (country == QLatin1String("TW"))
        return QStringLiteral("2");
    if (country == QLatin1String("RU"))
        return QStringLiteral("4");
    return {};
}

QCoro::Task<> RequestInterceptor::onRequest(RequestOptions &options)
{
    // The pointer turns null once the context is destroyed; throwing here fails the request before
    // any header is set.
    if (!context)
        throw Exception(QStringLiteral("UserService is not initialized"));
    // The raw token, no scheme word; an account without one still sends the header, empty.
    options.headers.set(QStringLiteral("Authorization"), context->token());
    options.headers.set(QStringLiteral("Device-Type"), QStringLiteral("3"));
    options.headers.set(QStringLiteral("Language"), languageHeader(LocaleUtil::localeFromPlatform()));
    options.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    co_return;
}

} // namespace fendal
