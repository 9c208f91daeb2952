#include "utils/grapheme_text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace quorvi::GraphemeText {

namespace {

// The UTF-16 offset after the first `n` characters (the whole length when there are fewer).
qsizetype offsetAfter(const QString &text, qsizetype n)
{
    if (n <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype at = 0;
    while (seen < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        at = next;
        ++seen;
    }
    return at;
}

} // namespace

qsizetype count(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

QString left(const QString &text, qsizetype n) { return text.left(offsetAfter(text, n)); }

QString chopLast(const QString &text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    const qsizetype previous = finder.toPreviousBoundary();
    return text.left(std::max<qsizetype>(0, previous));
}

QString limitEdit(const QString &before, const QString &after, qsizetype limit, int *cursor)
{
    if (count(after) <= limit) {
        if (cursor)
            *cursor = -1;
        return after;
    }
    // The common start and end of both texts; what lies between them in `after` was inserted.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // Never split a surrogate pair or a cluster at the seams: step back to a boundary.
    QTextBoundaryFinder seams(QTextBoundaryFinder::Grapheme, after);
    seams.setPosition(prefix);
    if (!seams.isAtBoundary())
        prefix = std::max<qsizetype>(0, seams.toPreviousBoundary());
    const QString head = after.left(prefix);
    const QString tail = after.right(std::min(suffix, after.size() - prefix));
    const QString inserted = after.mid(prefix, after.size() - prefix - tail.size());
    const qsizetype room = std::max<qsizetype>(0, limit - count(head + tail));
    const QString kept = left(inserted, room);
    if (cursor)
        *cursor = int(head.size() + kept.size());
    QString result = head + kept + tail;
    // A text that was over the limit before the edit stays within it after.
    if (count(result) > limit)
        result = left(result, limit);
    return result;
}

} // namespace quorvi::GraphemeText
