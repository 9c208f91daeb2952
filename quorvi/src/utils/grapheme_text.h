#pragma once

#include <QString>

namespace quorvi {

// Texts counted in user-perceived characters (grapheme clusters): an emoji made of several code
// points, or a letter with combining marks, is one character.
namespace GraphemeText {

qsizetype count(const QString &text);
// The first `n` characters.
QString left(const QString &text, qsizetype n);
// The text without its last character.
QString chopLast(const QString &text);

// An edit that turned `before` into `after`, held to at most `limit` characters: an edit that
// stays within the limit is kept; otherwise what it inserted is cut so that the whole reaches
// the limit (a typed character at the limit is refused, a paste is cut). `cursor`, when given,
// gets the end of what was kept of the insertion.
QString limitEdit(const QString &before, const QString &after, qsizetype limit, int *cursor = nullptr);

} // namespace GraphemeText

} // namespace quorvi
