/*
 * Maps language type numbers to locale names and labels, tells whether a text looks foreign to the
 * current locale, and carries out a language switch. chooseLanguage turns the number into a name
 * for saveLanguageSwitch, which clears old translations if the country changes, then writes the
 * account's data and sets the locale last. The switch can suspend, so it checks afterwards that
 * its objects still exist.
 */
#include "utils/language_utils.h"

#include "config/fendal.h"
#include "exception/im_error.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "utils/language_checker.h"

#include <QPointer>
#include <QRegularExpression>

namespace quorvi {

// Type 1 has no case of its own: it and unknown numbers give en_US. currentText uses the same
// numbers, so a new language needs a case in both.
QString languageTypeLocale(int type)
{
    switch (type) {
    case 0: return QStringLiteral("zh_CN");
    case 2: return QStringLiteral("zh_TW");
    case 3: return QStringLiteral("ru_RU");
    case 4: return QStringLiteral("vi_VN");
    default: return QStringLiteral("en_US");
    }
}

bool isContainNoCurrentLanguage(const QString &text, const Translations &translations)
{
    static const QRegularExpression link(QStringLiteral("(https?:\\/\\/|www\\.)[^\\s]+"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The Latin letters of a link would otherwise count as foreign to a Chinese or Russian reader.
    const QString withoutLinks = QString(text).remove(link);
    const auto locale = translations.locale();
    const QString country = locale && !locale->countryCode.isEmpty() ? locale->countryCode : QStringLiteral("US");
    if (country == QLatin1String("US"))
        return EnglishTextChecker::containsNonEnglishText(withoutLinks);
    if (country == QLatin1String("CN"))
        return ChineseTextChecker::containsNonChineseCharacters(withoutLinks);
    if (country == QLatin1String("TW"))
        return ChineseRuneTextChecker::containsNonTraditionalChineseText(withoutLinks);
    if (country == QLatin1String("RU"))
        return RussianTextChecker::containsNonRussianText(withoutLinks);
    // A country without a checker, such as VN, gives false whatever the text.
    return false;
}

QString currentText(int type, const Translations &translations)
{
    switch (type) {
    case 0: return translations.tr(QStringLiteral("settingLanguageChinese"));
    case 2: return translations.tr(QStringLiteral("settingLanguageChineseTW"));
    case 3: return translations.tr(QStringLiteral("settingLanguageRU"));
    case 4: return translations.tr(QStringLiteral("settingLanguageVI"));
    default: return translations.tr(QStringLiteral("settingLanguageEnglish"));
    }
}

bool isCheck(int type, const Translations &translations)
{
    const auto locale = translations.locale();
    const QString language = locale && !locale->languageCode.isEmpty() ? locale->languageCode : QStringLiteral("en");
    const QString country = locale && !locale->countryCode.isEmpty() ? locale->countryCode : QStringLiteral("US");
    // Each missing part falls back by itself, so with no locale set "en_US" is compared and type 1
    // is the checked one. Language zh with country TW matches type 2.
    return language + QLatin1Char('_') + country == languageTypeLocale(type);
}

QCoro::Task<> chooseLanguage(int type, fendal::Fendal *main, Translations &translations, LanguageSwitchParts parts)
{
    co_await saveLanguageSwitch(languageTypeLocale(type), main, translations, std::move(parts));
}

// The locale is taken by value because the coroutine may go on after the caller's string is gone.
QCoro::Task<> saveLanguageSwitch(QString locale, fendal::Fendal *main, Translations &translations,
                                 LanguageSwitchParts parts)
{
    if (!main)
        throw fendal::Exception(QStringLiteral("FendalManager.main is not set"));
    // Either object can be destroyed while the clearing is awaited; these pointers then turn null.
    const QPointer<fendal::Fendal> instance(main);
    const QPointer<Translations> window(&translations);
    const AppLocale next = AppLocale::fromName(locale);
    {
        const fendal::LoginUserData &account = main->user().loginUser();
        // Only the country is compared, so going from zh_CN to zh_TW counts as a change.
        if (next.countryCode != account.lastCountryCode()) {
            // Nothing translated into the old language outlives the switch: what runs now is
            // dropped, what is stored is cleared.
            if (parts.cancelTranslate)
                parts.cancelTranslate();
            if (parts.clearTranslateForLang) {
                // Built before the account's data is overwritten below, for example "zh_CN".
                const QString old = account.lastLanguage() + QLatin1Char('_') + account.lastCountryCode();
                auto clearing = parts.clearTranslateForLang(old);
                co_await std::move(clearing);
                // A translation asked for while the store was cleared still names the old language.
                if (parts.cancelTranslate)
                    parts.cancelTranslate();
            }
        }
    }
    if (!instance || !window)
        co_return;
    // Fetched again through the checked pointer, not carried over from before the wait.
    fendal::LoginUserData &account = instance->user().loginUser();
    account.setLanguage(next.languageCode);
    account.setLastLanguage(next.languageCode);
    account.setCountryCode(next.countryCode);
    account.setLastCountryCode(next.countryCode);
    // Comes last, so whatever reacts to the new locale finds the account already updated.
    window->setLocale(next);
}

} // namespace quorvi
