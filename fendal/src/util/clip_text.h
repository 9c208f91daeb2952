#pragma once

#include <QString>

namespace fendal {

// How much of a reply body goes into an error message or an error dump.
constexpr qsizetype kErrorBodyChars = 4096;

// " …[<total> characters in all]": what follows a text cut short.
QString clipNote(qsizetype totalChars);

// `text` itself when it has at most `maxChars` characters; otherwise its first `maxChars`
// characters followed by clipNote() of its whole length.
QString clipText(const QString &text, qsizetype maxChars);

} // namespace fendal
