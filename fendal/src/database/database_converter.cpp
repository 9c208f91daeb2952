#include "database/database_converter.h"
#include "model/stored_enums.h"
#include "util/dropped_failure.h"

#include <QJsonDocument>

namespace fendal {

namespace {
// The fields every row and model share by name.
#define FENDAL_SHARED_MESSAGE_FIELDS(X)                                                               \
    X(text) X(url) X(fileName) X(fileSize) X(duration) X(cardID) X(cardName) X(cardAvatar) X(userIDs) \
    X(refPubToken) X(thumbUrl) X(extraInfo) X(version) X(type) X(sequence) X(pubTimeLocal)            \
    X(pubTimeServer) X(userID) X(status) X(expireTime) X(isKeep) X(keepUserID) X(isBurn) X(userUUID)  \
    X(userNickName) X(userAvatar) X(unread) X(isEdit) X(subType) X(sendStatus) X(extraId) X(translatedText)

MessageModelPtr modelWithoutReply(const DBMessage &row)
{
    auto m = MessageModel::create(row.id);
    m->channel = row.channel;
#define FENDAL_COPY_TO_MODEL(name) m->name = row.name;
    FENDAL_SHARED_MESSAGE_FIELDS(FENDAL_COPY_TO_MODEL)
#undef FENDAL_COPY_TO_MODEL
    m->usersInfos = row.userInfos;
    if (!m->status)
        m->status = storedValue(MessageStatus::notSet);
    return m;
}
} // namespace

DBMessage DatabaseConverter::toDbMessage(const MessageModel &message)
{
    DBMessage row(message.id, message.channel.value_or(QString()));
#define FENDAL_COPY_TO_ROW(name) row.name = message.name;
    FENDAL_SHARED_MESSAGE_FIELDS(FENDAL_COPY_TO_ROW)
#undef FENDAL_COPY_TO_ROW
    row.userInfos = message.usersInfos;
    if (message.replyMsg)
        row.replyMsg = messageJsonText(*message.replyMsg);
    return row;
}

MessageModelPtr DatabaseConverter::toMessageModel(const DBMessage &row)
{
    MessageModelPtr m = modelWithoutReply(row);
    if (row.replyMsg && !row.replyMsg->isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(row.replyMsg->toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            try {
                m->replyMsg = MessageModel::fromJson(doc.object());
            } catch (...) {
                // A copy of another kind than the message form: the message simply has no reply.
                dropFailure("DatabaseConverter::toMessageModel");
            }
        }
    }
    return m;
}

ConversationModel DatabaseConverter::toConversation(const DbConversation &row)
{
    ConversationModel m(row.channel);
#define FENDAL_COPY_CONVERSATION(kind, name) m.name = row.name;
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_COPY_CONVERSATION)
#undef FENDAL_COPY_CONVERSATION
    return m;
}

ConversationModel DatabaseConverter::toConversation(DbConversation &&row)
{
    ConversationModel m(std::move(row.channel));
#define FENDAL_MOVE_CONVERSATION(kind, name) m.name = std::move(row.name);
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_MOVE_CONVERSATION)
#undef FENDAL_MOVE_CONVERSATION
    return m;
}

DbConversation DatabaseConverter::toDbConversation(const ConversationModel &model)
{
    DbConversation row(model.channel);
#define FENDAL_COPY_CONVERSATION(kind, name) row.name = model.name;
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_COPY_CONVERSATION)
#undef FENDAL_COPY_CONVERSATION
    return row;
}

QString DatabaseConverter::messageJsonText(const MessageModel &message)
{
    return QString::fromUtf8(QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact));
}

QString DatabaseConverter::rowJsonText(const DBMessage &row)
{
    return messageJsonText(*modelWithoutReply(row));
}

} // namespace fendal
