/*
 * Builds a message's preview in two steps: messagePreviewPlaceholders brings the message's text
 * into placeholder form, then translatePreviewKeys replaces each placeholder with its translation.
 */
#include "utils/message_preview.h"

#include "i18n/translations.h"

#include <QRegularExpression>

namespace quorvi {

QString translatePreviewKeys(const QString &text, const Translations &translations)
{
    if (!text.contains(QLatin1String("tr")))
        return text;
    // The lazy group keeps neighbouring keys apart: "'a'.tr 'b'.tr" gives two matches, not one.
    static const QRegularExpression key(QStringLiteral("'(.*?)'.tr"));
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : key.globalMatch(text)) {
        out += QStringView(text).mid(from, match.capturedStart() - from);
        out += QLatin1Char('[') + translations.tr(match.captured(1)) + QLatin1Char(']');
        from = match.capturedEnd();
    }
    // A match is at least five characters long, so `from` is still 0 only when nothing matched.
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

QString messagePreviewPlaceholders(const fendal::MessageModel &message)
{
    using fendal::MessageType;
    QString text = message.messageStr();
    MessageType kind = message.messageType();
    // A reply is judged by its second type, so a typed reply reading "unknown_msg" also stays as
    // it is.
    if (kind == MessageType::reply)
        kind = message.replyMessageType();
    const bool ownText = kind == MessageType::text || kind == MessageType::mention || kind == MessageType::link;
    if (!ownText && text == QLatin1String("unknown_msg"))
        text = QStringLiteral("'unknown_msg'.tr");
    return text;
}

QString messagePreviewText(const fendal::MessageModel &message, const Translations &translations)
{
    return translatePreviewKeys(messagePreviewPlaceholders(message), translations);
}

} // namespace quorvi
