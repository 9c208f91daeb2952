#include "util/locale_util.h"

#include <QLocale>
#include <QStringList>

namespace fendal {

PlatformLocale LocaleUtil::localeFromName(const QString &localeName)
{
    const QStringList pieces = localeName.split(QLatin1Char('_'));
    PlatformLocale locale;
    locale.languageCode = pieces.first();
    if (pieces.size() >= 2)
        locale.countryCode = pieces.at(1);
    return locale;
}

QString LocaleUtil::platformLocaleName()
{
    // QLocale has already dropped the ".UTF-8" and "@modifier" parts of LANG-style names.
    return QLocale::system().name();
}

PlatformLocale LocaleUtil::localeFromPlatform()
{
    return localeFromName(platformLocaleName());
}

} // namespace fendal
