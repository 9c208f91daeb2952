/*
 * Cuts message text into spans: plain pieces, links and mentions, in reading order. Message text
 * goes through _buildMessageSpans(), which places the mentions first and then searches only the
 * pieces between them for links. buildTextWithLinks() is a separate way for text without mentions
 * and uses the stricter link expression. Offsets and lengths count UTF-16 units throughout.
 */
#include "features/chat/cells/chat_text_spans.h"

#include "model/message_model.h"
#include "utils/im_file_util.h"
#include "utils/message_mentions.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quorvi {

TextStyle ChatUIDefine::chatTextStyle()
{
    return TextStyle{.color = QColor(Qt::white), .fontSize = 14, .fontWeight = 400, .height = 1.205};
}

const QRegularExpression &ChatTextUtil::urlRegex()
{
    // A link runs to the next white space, Unicode spaces included (no-break, ideographic, …).
    static const QRegularExpression re(
        QStringLiteral("(https?:\\/\\/|www\\.)[^\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
                       "\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]+"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &ChatTextUtil::linkRegExp()
{
    // Without Unicode properties "\b" is the boundary of ASCII word characters.
    static const QRegularExpression re(
        QStringLiteral("(?:(?:https?):\\/\\/|www\\.)[-a-zA-Z0-9@:%._\\+~#=]{1,256}\\.[a-zA-Z0-9()]{1,6}\\b"
                       "([-a-zA-Z0-9()@:%_\\+.~#?&//=]*)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

TextSpans ChatTextUtil::buildTextWithLinks(const TextStyle &style, const QString &text)
{
    const qreal size = fendal::isEmojis(text) ? 25.0 : style.fontSize.value_or(15.0);
    TextStyle sized = style;
    sized.fontSize = size;
    TextStyle link = sized;
    link.color = ChatUIDefine::mentionColor;
    link.fontFamily = QStringLiteral("PingFang SC");

    TextSpans spans;
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator it = linkRegExp().globalMatch(text);
    if (!it.hasNext())
        return {TextSpan{.text = text, .style = style}};
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > cursor)
            spans << TextSpan{.text = text.mid(cursor, m.capturedStart() - cursor), .style = sized};
        spans << TextSpan{.text = m.captured(), .kind = TextSpan::Kind::link, .style = link, .underline = true};
        cursor = m.capturedEnd();
    }
    if (cursor < text.size())
        spans << TextSpan{.text = text.mid(cursor), .style = sized};
    return spans;
}

QString ChatTextUtil::linkAddress(const QString &linkText)
{
    // Any case of the scheme counts: "HTTPS://X.COM" needs no second one.
    if (linkText.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return linkText;
    return QStringLiteral("https://") + linkText;
}

bool ChatTextUtil::_openLink(IMFileUtil &files, const QString &linkText)
{
    return files.openWebLink(linkAddress(linkText));
}

// For message spans in the range form, made without a cut, this gives the original text back. In
// the legacy form the markers are replaced by "@" and the names.
QString ChatTextUtil::getFullTextFromTextSpan(const TextSpans &spans)
{
    QString full;
    for (const TextSpan &span : spans)
        full += span.text;
    return full;
}

qsizetype ShownText::lengthOf(QStringView text)
{
    qsizetype end = std::min(text.size(), kMaxChars);
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        // The text ends in front of the first break over the limit. The count rises only on a
        // break character, and "\r\n" counts as two.
        if ((c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) && ++breaks > kMaxLineBreaks) {
            end = i;
            break;
        }
    }
    // A cut between the two halves of a surrogate pair would leave a broken character, so the
    // first half goes too. "a" and an emoji are 3 units; cut at 2, the length becomes 1.
    if (end < text.size() && end > 0 && text[end - 1].isHighSurrogate())
        --end;
    return end;
}

QList<QJsonObject> MessageTextSpans::_parseMentions(const std::optional<QString> &usersInfos)
{
    if (!usersInfos)
        return {};
    return MessageMentions::parse(*usersInfos);
}

// The spans joined give the piece unchanged. Links take the standard chat style instead of the
// caller's, and an empty piece makes no span.
TextSpans MessageTextSpans::_parseTextWithLinks(const QString &piece, const TextStyle &style)
{
    TextSpans spans;
    if (piece.isEmpty())
        return spans;
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator it = ChatTextUtil::urlRegex().globalMatch(piece);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > cursor)
            spans << TextSpan{.text = piece.mid(cursor, m.capturedStart() - cursor), .style = style};
        spans << TextSpan{.text = m.captured(), .kind = TextSpan::Kind::link, .style = ChatUIDefine::chatTextStyle()};
        cursor = m.capturedEnd();
    }
    if (cursor < piece.size())
        spans << TextSpan{.text = piece.mid(cursor), .style = style};
    return spans;
}

namespace {

// An offset of a mention: 0 when absent; nothing when it is no whole number.
std::optional<qsizetype> offsetOf(const QJsonObject &mention, const QString &key)
{
    const QJsonValue v = mention.value(key);
    if (v.isUndefined() || v.isNull())
        return 0;
    // A number written as text, such as "3", is refused too, and the caller then skips that
    // mention.
    if (!v.isDouble() || std::floor(v.toDouble()) != v.toDouble())
        return std::nullopt;
    return qsizetype(v.toInteger());
}

QString nameOf(const QJsonObject &mention)
{
    const QJsonValue v = mention.value(QLatin1String("name"));
    return v.isString() ? v.toString() : QString();
}

} // namespace

// A negative shownLength means the whole text. Which form the mentions have is decided on the full
// text, so cutting it does not change how they are read.
TextSpans MessageTextSpans::_buildMessageSpans(const QString &text, const std::optional<QString> &usersInfos,
                                               const TextStyle &style, const TextStyle &mentionStyle, qsizetype shownLength)
{
    const QList<QJsonObject> mentions = _parseMentions(usersInfos);
    const qsizetype length = text.size();
    const qsizetype shown = shownLength < 0 ? length : std::min(shownLength, length);
    TextSpans spans;

    // The legacy form: the text holds "~`" where the mentions stood.
    const qsizetype pieceCount = mentions.isEmpty() ? 1 : text.count(MessageMentions::kMarker) + 1;
    // The legacy form needs at least as many markers as mentions. Two mentions with two markers
    // give 3 pieces, and 3 > 2 holds; with one marker 2 > 2 fails and the mentions are read as
    // ranges.
    if (!mentions.isEmpty() && pieceCount > mentions.size()) {
        // Places 0 .. pieces + mentions - 1; of a cut text only those before its shown pieces.
        const QList<QStringView> pieces = MessageMentions::parts(QStringView(text).left(shown));
        const qsizetype places = shown < length ? pieces.size() : pieceCount + mentions.size();
        const QList<QList<qsizetype>> placed = MessageMentions::byPlace(mentions, places, MessageMentions::Index::textOrNumber);
        // The mentions of place i go in front of piece i. With 3 pieces and 2 mentions there are 5
        // places, so those at 3 and 4 follow the last piece. The "@" is added here because the
        // text holds only the marker.
        for (qsizetype i = 0; i < places; ++i) {
            for (const qsizetype at : placed.at(i))
                spans << TextSpan{.text = QLatin1Char('@') + nameOf(mentions.at(at)), .kind = TextSpan::Kind::mention,
                                  .style = mentionStyle};
            if (i < pieces.size())
                spans << _parseTextWithLinks(pieces.at(i).toString(), style);
        }
        return spans;
    }

    // The current form: ranges of the text. A range that is not inside the text, after the
    // previous one and in order (negative, reversed, overlapping, beyond the end) is no mention:
    // its characters are shown once, as plain text. Of a cut text only its shown part is made.
    qsizetype cursor = 0;
    for (const QJsonObject &mention : mentions) {
        if (cursor >= shown)
            break;
        const std::optional<qsizetype> start = offsetOf(mention, QStringLiteral("start"));
        const std::optional<qsizetype> end = offsetOf(mention, QStringLiteral("end"));
        // Skipping leaves the cursor where it is, so the characters join the next plain piece.
        // After a mention at 2 to 6, one at 4 to 9 fails because 4 < 6. As the cursor is at least
        // 0, the same test refuses negative starts.
        if (!start || !end || *start < cursor || *start >= *end || *end > length)
            continue;
        if (*start > cursor)
            spans << _parseTextWithLinks(text.mid(cursor, std::min(*start, shown) - cursor), style);
        if (*start >= shown) {
            cursor = shown;
            break;
        }
        const qsizetype visibleEnd = std::min(*end, shown);
        // The name is looked for in the full range, not just its shown part, so a mention cut in
        // the middle remains one. With 10 units shown and a range of 8 to 14, units 8 to 13 are
        // checked and the span holds 8 and 9. A range without the name becomes ordinary text,
        // links included.
        if (QStringView(text).sliced(*start, *end - *start).contains(nameOf(mention)))
            spans << TextSpan{.text = text.mid(*start, visibleEnd - *start), .kind = TextSpan::Kind::mention, .style = mentionStyle};
        else
            spans << _parseTextWithLinks(text.mid(*start, visibleEnd - *start), style);
        // This may pass the shown length, which ends the loop and leaves no rest to add below.
        cursor = *end;
    }
    if (cursor < shown)
        spans << _parseTextWithLinks(text.mid(cursor, shown - cursor), style);
    return spans;
}

} // namespace quorvi
