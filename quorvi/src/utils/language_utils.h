#pragma once

#include <QString>

namespace quorvi {

class AppEngine;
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
void chooseLanguage(int type, AppEngine &engine);
// Stores the locale as the main account's language and country (current and last) and makes it
// the engine's locale, which retranslates every page. Throws fendal::Exception("UserService is
// not initialized") before storing anything when the main instance has no user service.
void saveLanguageSwitch(const QString &locale, AppEngine &engine);

} // namespace quorvi
