/*
 * Cuts text at a limit and notes its full length: "abcdef" at 3 gives "abc …[6 characters in
 * all]".
 */
#include "util/clip_text.h"

namespace fendal {

QString clipNote(qsizetype totalChars)
{
    return QStringLiteral(" …[%1 characters in all]").arg(totalChars);
}

QString clipText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    return text.left(maxChars) + clipNote(text.size());
}

} // namespace fendal
