#pragma once

#include <QString>

namespace quorvi {

// The search results' excerpt: this many UTF-16 units, cut ends marked so.
inline constexpr int kExcerptLength = 24;
inline const QString kExcerptEllipsis = QStringLiteral("....");

// The part of `text` that shows `keyword`: the first line holding it, whole when it has at most
// `length` UTF-16 units, else `length` units around the keyword (centred on its start, moved
// inward at the line's ends) with `ellipsis` where the line was cut; a character outside the
// basic plane is never halved. Without the keyword in it the text comes back unchanged.
QString keywordExcerpt(const QString &text, const QString &keyword, int length = kExcerptLength,
                       const QString &ellipsis = kExcerptEllipsis, Qt::CaseSensitivity sensitivity = Qt::CaseSensitive);

} // namespace quorvi
