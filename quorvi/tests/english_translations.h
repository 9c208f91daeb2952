#pragma once

#include "i18n/translations.h"

// The built-in tables set to English, made once for the program and kept to its end, for widgets
// that take their translations as an argument.
inline quorvi::Translations &english()
{
    static quorvi::Translations *t = [] {
        auto *translations = new quorvi::Translations;
        translations->installBuiltIn();
        translations->setLocale(quorvi::AppLocale::fromName(QStringLiteral("en_US")));
        return translations;
    }();
    return *t;
}
