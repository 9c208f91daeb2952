#pragma once

#include "theme/styles.h"

#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>

namespace quorvi {

class IMFileUtil;

// A run of message text with its look: plain text, a link (opened when tapped, with the hand
// cursor) or a mention. The text is shown as written, never read as markup.
struct TextSpan {
    enum class Kind { plain, link, mention };
    QString text;
    Kind kind = Kind::plain;
    TextStyle style;
    bool underline = false;

    bool isLink() const { return kind == Kind::link; }
    bool operator==(const TextSpan &) const = default;
};
using TextSpans = QList<TextSpan>;

struct ChatUIDefine {
    // White, 14, line height 1.205, weight 400.
    static TextStyle chatTextStyle();
    static inline const QColor mentionColor = QColor::fromRgba(0xFF03D522);
};

// Links and spans of message texts and captions.
class ChatTextUtil {
public:
    // Links of the text cell: a scheme or "www." up to the next blank (any Unicode space).
    static const QRegularExpression &urlRegex();
    // Links of captions: a scheme or "www.", a host with a top-level part and a path; word
    // boundaries are ASCII ones.
    static const QRegularExpression &linkRegExp();

    // The spans of a caption: emoji text with a link in size 25, links green and underlined.
    static TextSpans buildTextWithLinks(const TextStyle &style, const QString &text);
    // The address a link text opens: "https://" in front unless it names its web scheme.
    static QString linkAddress(const QString &linkText);
    // Opens a tapped link as a web address only; false when it was refused or failed.
    static bool _openLink(IMFileUtil &files, const QString &linkText);

    // The texts of all spans joined: what the user sees and selects.
    static QString getFullTextFromTextSpan(const TextSpans &spans);
};

// The spans of a message text with its mention list (`usersInfos`), current or legacy form.
class MessageTextSpans {
public:
    // The mention items of a list: each a JSON text of an object. Anything else, or one item that
    // does not decode to an object, gives none.
    static QList<QJsonObject> _parseMentions(const std::optional<QString> &usersInfos);
    // Plain and link spans of a piece; an empty piece gives none.
    static TextSpans _parseTextWithLinks(const QString &piece, const TextStyle &style);
    // Of a text cut for showing, only the spans of its first `shownLength` characters are made
    // (the mentions' ranges and places still read against the whole text); negative: all.
    static TextSpans _buildMessageSpans(const QString &text, const std::optional<QString> &usersInfos,
                                        const TextStyle &style, const TextStyle &mentionStyle, qsizetype shownLength = -1);
};

// How much of a message's text a cell shows. A text may be as long as a message can carry (a
// megabyte and more); laying out and painting all of it would hold the window for seconds, and
// nobody reads such a text in a bubble. A longer text is shown up to these bounds and ends in
// "…"; the message keeps it whole, and copying the message copies all of it.
struct ShownText {
    static constexpr qsizetype kMaxChars = 10000;
    static constexpr qsizetype kMaxLineBreaks = 400;
    static inline const QString kEllipsis = QStringLiteral("\u2026");

    // The length of the part shown: all of `text` when it is within the bounds, else a prefix that
    // ends before a line break and never between the two halves of a character.
    static qsizetype lengthOf(QStringView text);
};

} // namespace quorvi
