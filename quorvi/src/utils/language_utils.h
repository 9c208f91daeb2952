#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>

namespace fendal {
class Fendal;
}

namespace quorvi {

class Translations;

// Selectable languages: 0 zh_CN, 1 en_US, 2 zh_TW, 3 ru_RU, 4 vi_VN; any other type is en_US.
QString languageTypeLocale(int type);

// Whether `text`, links aside, holds letters of another script than the current locale's
// country reads ("US" when no locale is set; countries without a checker never do).
bool isContainNoCurrentLanguage(const QString &text, const Translations &translations);

// The translated name of a language type.
QString currentText(int type, const Translations &translations);
// Whether the type is the current language.
bool isCheck(int type, const Translations &translations);

// What a language switch clears on its way: the open chat's running translations (cancelled,
// their results dropped, when a chat pane is open) and the translations stored for the old
// language on every library instance (FendalManager::clearTranslateForLang).
struct LanguageSwitchParts {
    std::function<void()> cancelTranslate;
    std::function<QCoro::Task<>(QString language)> clearTranslateForLang;
};

// Switches the main window to the type's locale (see saveLanguageSwitch).
QCoro::Task<> chooseLanguage(int type, fendal::Fendal *main, Translations &translations, LanguageSwitchParts parts);
// When the country changes, first cancels the running translations and clears those made for
// the old locale (the stored "last_language" and "last_country_code"); then stores the locale as
// the main account's language and country (current and last) and makes it the main window's
// locale (`translations`), which retranslates every page. Throws fendal::Exception before
// anything is changed without a main instance.
QCoro::Task<> saveLanguageSwitch(QString locale, fendal::Fendal *main, Translations &translations,
                                 LanguageSwitchParts parts);

} // namespace quorvi
