#include "features/conversations/conversation_tool.h"

#include "i18n/translations.h"
#include "model/message_enums.h"
#include "model/message_model.h"
#include "utils/chat_util.h"
#include "util/dropped_failure.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quorvi {

QString ConversationTool::draftText(const fendal::ConversationModel &row)
{
    const QString draft = row.draft.value_or(QString());
    if (draft.isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(draft.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return draft;
    const QJsonValue text = document.object().value(QStringLiteral("text"));
    return text.isString() ? text.toString() : draft;
}

QString ConversationTool::getMessageContent(const fendal::ConversationModel &row, fendal::Fendal &instance,
                                            const Translations &translations)
{
    const QString content = row.content.value_or(QString());
    // A preview the library wrote as 'key'.tr shows each key as its bracketed translation.
    static const QRegularExpression quotedKey(QStringLiteral("'(.*?)'\\.tr"));
    if (content.contains(quotedKey)) {
        QString shown;
        qsizetype from = 0;
        for (const QRegularExpressionMatch &match : quotedKey.globalMatch(content)) {
            shown += content.mid(from, match.capturedStart() - from);
            shown += QLatin1Char('[') + translations.tr(match.captured(1)) + QLatin1Char(']');
            from = match.capturedEnd();
        }
        return shown + content.mid(from);
    }
    if (content.endsWith(QLatin1String(".tr"))) {
        QString key = content;
        key.remove(QStringLiteral(".tr"));
        return QLatin1Char('[') + translations.tr(key) + QLatin1Char(']');
    }
    const QString last = row.lastMessage.value_or(QString());
    if (last.isEmpty())
        return content;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(last.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return content;
    try {
        const fendal::MessageModelPtr message = fendal::MessageModel::fromJson(document.object());
        if (!message)
            return content;
        switch (message->messageType()) {
        case fendal::MessageType::system:
            return ChatUtil::systemMessageText(*message, row.name.value_or(QString()), instance, translations);
        case fendal::MessageType::text:
            if (message->isBurn != 1 && !message->usersInfos.value_or(QString()).isEmpty())
                return ChatUtil::atUserText(message->text.value_or(QString()), *message->usersInfos, translations);
            break;
        default:
            break;
        }
        return ChatUtil::getMessageToText(*message, instance, translations);
    } catch (...) {
        // A last message of another shape than ours previews as the stored text.
        fendal::dropFailure("ConversationTool::getMessageContent");
        return content;
    }
}

} // namespace quorvi
