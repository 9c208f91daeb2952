#pragma once

#include <QString>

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

// Switches the main window to the type's locale (see saveLanguageSwitch).
void chooseLanguage(int type, fendal::Fendal *main, Translations &translations);
// Stores the locale as the main account's language and country (current and last) and makes it
// the main window's locale (`translations`), which retranslates every page. Throws
// fendal::Exception before storing anything without a main instance.
void saveLanguageSwitch(const QString &locale, fendal::Fendal *main, Translations &translations);

} // namespace quorvi
