#include "network/interceptors/request_interceptor.h"

#include "config/fendal.h"
#include "exception/im_error.h"
#include "user/login_user_data.h"
#include "user/user_service.h"

namespace fendal {

RequestInterceptor::RequestInterceptor(Fendal *f) : fendal(f) {}

QString RequestInterceptor::languageHeader(const PlatformLocale &locale)
{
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
    if (!fendal)
        throw Exception(QStringLiteral("UserService is not initialized"));
    // The raw token, no scheme word; an account without one still sends the header, empty.
    options.headers.set(QStringLiteral("Authorization"), fendal->user().loginUser().token());
    options.headers.set(QStringLiteral("Device-Type"), QStringLiteral("3"));
    options.headers.set(QStringLiteral("Language"), languageHeader(LocaleUtil::localeFromPlatform()));
    options.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    co_return;
}

} // namespace fendal
