#pragma once

#include <QString>

namespace fendal {

// The pinyin form of a text: every run of Chinese characters becomes its pinyin syllables,
// without tone marks and separated by blanks; every other character is kept as it is.
// "张三" -> "zhang san", "abc中文" -> "abczhong wen".
QString pinyinOf(const QString &text);

// The index-list tag of a text: "#" for the empty text; otherwise the first character of its
// pinyin form, upper-cased, when that is one of A to Z; else "#".
QString pinyinTag(const QString &text);

} // namespace fendal
