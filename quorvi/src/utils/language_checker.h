#pragma once

#include <QString>

namespace quorvi {

// Whether a text holds letters of another script than the reader's. Digits, punctuation, blanks
// and emoji never count.
class EnglishTextChecker {
public:
    static bool containsNonEnglishText(const QString &text);
};

class ChineseTextChecker {
public:
    static bool containsNonChineseCharacters(const QString &text);
};

// True for a non-Han letter, a character only simplified Chinese uses, or Han text without any
// character only traditional Chinese uses.
class ChineseRuneTextChecker {
public:
    static const QString traditionalOnlyChars;
    static const QString simplifiedOnlyChars;
    static bool containsNonTraditionalChineseText(const QString &text);
};

class RussianTextChecker {
public:
    static bool containsNonRussianText(const QString &text);
};

} // namespace quorvi
