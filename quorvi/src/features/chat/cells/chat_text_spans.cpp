#include "features/chat/cells/chat_text_spans.h"

#include "model/message_model.h"
#include "utils/im_file_util.h"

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

QString ChatTextUtil::getFullTextFromTextSpan(const TextSpans &spans)
{
    QString full;
    for (const TextSpan &span : spans)
        full += span.text;
    return full;
}

QList<QJsonObject> MessageTextSpans::_parseMentions(const std::optional<QString> &usersInfos)
{
    if (!usersInfos || usersInfos->isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(usersInfos->toUtf8());
    if (!doc.isArray())
        return {};
    QList<QJsonObject> mentions;
    for (const QJsonValue &item : doc.array()) {
        if (!item.isString() || item.toString().isEmpty())
            continue;
        const QJsonDocument one = QJsonDocument::fromJson(item.toString().toUtf8());
        if (!one.isObject())
            return {};
        mentions << one.object();
    }
    return mentions;
}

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

// The text of a legacy mention's "index": a number in its decimal form, a text as it is.
QString indexText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::floor(d) == d && std::abs(d) < 9.0e15)
            return QString::number(value.toInteger());
        return QString::number(d);
    }
    return QString();
}

// An offset of a mention: 0 when absent; nothing when it is no whole number.
std::optional<qsizetype> offsetOf(const QJsonObject &mention, const QString &key)
{
    const QJsonValue v = mention.value(key);
    if (v.isUndefined() || v.isNull())
        return 0;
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

TextSpans MessageTextSpans::_buildMessageSpans(const QString &text, const std::optional<QString> &usersInfos,
                                               const TextStyle &style, const TextStyle &mentionStyle)
{
    const QList<QJsonObject> mentions = _parseMentions(usersInfos);
    const QStringList pieces = text.split(QStringLiteral("~`"));
    TextSpans spans;

    // The legacy form: the text holds "~`" where the mentions stood.
    if (!mentions.isEmpty() && pieces.size() > mentions.size()) {
        const qsizetype count = pieces.size() + mentions.size();
        for (qsizetype i = 0; i < count; ++i) {
            const QString index = QString::number(i);
            for (const QJsonObject &mention : mentions) {
                if (indexText(mention.value(QLatin1String("index"))) == index)
                    spans << TextSpan{.text = QLatin1Char('@') + nameOf(mention), .kind = TextSpan::Kind::mention,
                                      .style = mentionStyle};
            }
            if (i < pieces.size())
                spans << _parseTextWithLinks(pieces.at(i), style);
        }
        return spans;
    }

    // The current form: ranges of the text. A range that is not inside the text, after the
    // previous one and in order (negative, reversed, overlapping, beyond the end) is no mention:
    // its characters are shown once, as plain text.
    const qsizetype length = text.size();
    qsizetype cursor = 0;
    for (const QJsonObject &mention : mentions) {
        const std::optional<qsizetype> start = offsetOf(mention, QStringLiteral("start"));
        const std::optional<qsizetype> end = offsetOf(mention, QStringLiteral("end"));
        if (!start || !end || *start < cursor || *start >= *end || *end > length)
            continue;
        if (*start > cursor)
            spans << _parseTextWithLinks(text.mid(cursor, *start - cursor), style);
        const QString range = text.mid(*start, *end - *start);
        if (range.contains(nameOf(mention)))
            spans << TextSpan{.text = range, .kind = TextSpan::Kind::mention, .style = mentionStyle};
        else
            spans << _parseTextWithLinks(range, style);
        cursor = *end;
    }
    if (cursor < length)
        spans << _parseTextWithLinks(text.mid(cursor), style);
    return spans;
}

} // namespace quorvi
