#pragma once

#include <QString>
#include <optional>

namespace fendal {

// The platform locale split into its parts, as the request headers read it.
struct PlatformLocale {
    QString languageCode;
    std::optional<QString> countryCode;

    bool operator==(const PlatformLocale &) const = default;
};

class LocaleUtil {
public:
    // The platform's locale name (e.g. "en_US") split at "_": the first piece is the language,
    // the second (when there is one) the country. Old region codes are left as they are.
    static PlatformLocale localeFromPlatform();
    // The same split of a given locale name ("zh_Hans_CN" gives zh and "Hans").
    static PlatformLocale localeFromName(const QString &localeName);
    // The platform's locale name: language and territory, without encoding or modifier.
    static QString platformLocaleName();
};

} // namespace fendal
