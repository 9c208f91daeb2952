/*
 * Decides whether a text holds letters outside the reader's script. Three of the checkers give
 * hasForeignLetter their own rule for accepted letters; the traditional Chinese one also weighs
 * characters from two lists.
 */
#include "utils/language_checker.h"

#include <QStringView>

namespace quorvi {

namespace {
// True when some letter of `text` is not accepted by `passes`.
template<typename Passes>
bool hasForeignLetter(const QString &text, Passes passes)
{
    // Whole code points, not UTF-16 units, so a Han character above U+FFFF is tested as one
    // letter. Empty text gives false.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (QChar::isLetter(c) && !passes(c))
            return true;
    }
    return false;
}

bool isHan(char32_t c) { return QChar::script(c) == QChar::Script_Han; }
} // namespace

const QString ChineseRuneTextChecker::traditionalOnlyChars = QStringLiteral("臺灣國廣龍體風學愛畫電書車門馬魚鳥雲華說關變");
const QString ChineseRuneTextChecker::simplifiedOnlyChars = QStringLiteral("国广龙体风学爱画电书车门马鱼鸟云华说关变");

bool EnglishTextChecker::containsNonEnglishText(const QString &text)
{
    // Only the 26 plain letters pass, so the accented letter in "café" counts as foreign.
    return hasForeignLetter(text, [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); });
}

bool ChineseTextChecker::containsNonChineseCharacters(const QString &text) { return hasForeignLetter(text, isHan); }

bool RussianTextChecker::containsNonRussianText(const QString &text)
{
    return hasForeignLetter(text, [](char32_t c) { return QChar::script(c) == QChar::Script_Cyrillic; });
}

// One simplified character settles the answer, even after a traditional one. "学" gives true, "臺"
// false, "你好" true because neither list has its characters, and "123" false.
bool ChineseRuneTextChecker::containsNonTraditionalChineseText(const QString &text)
{
    bool hasHan = false;
    bool traditional = false;
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (isHan(c)) {
            hasHan = true;
            // Every listed character is in the Basic Multilingual Plane.
            const QChar ch = c <= 0xFFFF ? QChar(static_cast<char16_t>(c)) : QChar();
            if (!ch.isNull() && simplifiedOnlyChars.contains(ch))
                return true;
            if (!ch.isNull() && traditionalOnlyChars.contains(ch))
                traditional = true;
        } else if (QChar::isLetter(c)) {
            return true;
        }
    }
    return hasHan && !traditional;
}

} // namespace quorvi
