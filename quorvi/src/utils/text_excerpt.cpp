/*
 * Picks the first line of a text that holds the keyword and cuts a window of limited length around
 * it.
 */
#include "utils/text_excerpt.h"

#include <QStringView>

namespace quorvi {

QString keywordExcerpt(const QString &text, const QString &keyword, int length, const QString &ellipsis,
                       Qt::CaseSensitivity sensitivity)
{
    QString line;
    bool found = false;
    for (const QStringView candidate : QStringView(text).split(QLatin1Char('\n'))) {
        if (candidate.contains(keyword, sensitivity)) {
            line = candidate.toString();
            found = true;
            break;
        }
    }
    if (!found)
        return text;
    const qsizetype size = line.size();
    if (size <= length)
        return line;
    const qsizetype at = line.indexOf(keyword, 0, sensitivity);
    // With length 24 and a line of 100, a keyword at 50 gives 38 to 62. At 5 the start would be
    // -7, so the window becomes 0 to 24; at 95 the end would be 107, so it becomes 76 to 100.
    qsizetype start = at - length / 2;
    qsizetype end = start + length;
    if (start < 0) {
        start = 0;
        end = length;
    } else if (end > size) {
        end = size;
        start = size - length;
    }
    // Decided before the surrogate steps, which only shrink the window by a unit.
    const bool cutBefore = start > 0;
    const bool cutAfter = end < size;
    // Counted in UTF-16 units, but a character outside the basic plane is never halved: a cut
    // through one leaves the whole character out.
    if (start > 0 && line.at(start).isLowSurrogate() && line.at(start - 1).isHighSurrogate())
        ++start;
    if (end < size && line.at(end - 1).isHighSurrogate() && line.at(end).isLowSurrogate())
        --end;
    return (cutBefore ? ellipsis : QString()) + line.mid(start, end - start) + (cutAfter ? ellipsis : QString());
}

} // namespace quorvi
