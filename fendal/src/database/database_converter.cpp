/*
 * Turns message and conversation rows into models and back, and writes messages as JSON text.
 * Shared property lists drive most of the field copying. A message's reply lives in its row as
 * JSON text: toDbMessage writes it with messageJsonText, and toMessageModel lifts it out, builds
 * the model from the rest of the row, then decodes it.
 */
#include "database/database_converter.h"
#include "database/row_fields.h"
#include "model/stored_enums.h"
#include "util/dropped_failure.h"

#include <QJsonDocument>

namespace fendal {

namespace {
template<typename To, typename From>
void copyMessageFields(To &to, const From &from)
{
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_COPY_SAME_NAMED)
}

// The requires check runs at compile time and skips a name that cannot be assigned between the two
// types. A field renamed on one side therefore drops out of the move without a compile error.
#define FENDAL_MOVE_SAME_NAMED(kind, name)                       \
    if constexpr (requires { to.name = std::move(from.name); }) \
        to.name = std::move(from.name);

template<typename To, typename From>
void moveMessageFields(To &to, From &from)
{
    FENDAL_DBMESSAGE_PROPERTIES(FENDAL_MOVE_SAME_NAMED)
}
#undef FENDAL_MOVE_SAME_NAMED

// Takes the row apart by moving its values out, so the caller must not read them afterwards. The
// reply text is not decoded here.
MessageModelPtr modelWithoutReply(DBMessage &&row)
{
    auto m = MessageModel::create(std::move(row.id));
    m->channel = std::move(row.channel);
    moveMessageFields(*m, row);
    m->usersInfos = std::move(row.userInfos);
    if (!m->status)
        m->status = storedValue(MessageStatus::notSet);
    return m;
}

MessageModelPtr modelWithoutReply(const DBMessage &row)
{
    auto m = MessageModel::create(row.id);
    m->channel = row.channel;
    copyMessageFields(*m, row);
    m->usersInfos = row.userInfos;
    if (!m->status)
        m->status = storedValue(MessageStatus::notSet);
    return m;
}
} // namespace

DBMessage DatabaseConverter::toDbMessage(const MessageModel &message)
{
    DBMessage row(message.id, message.channel.value_or(QString()));
    copyMessageFields(row, message);
    row.userInfos = message.usersInfos;
    if (message.replyMsg)
        row.replyMsg = messageJsonText(*message.replyMsg);
    return row;
}

MessageModelPtr DatabaseConverter::toMessageModel(const DBMessage &row)
{
    return toMessageModel(DBMessage(row));
}

MessageModelPtr DatabaseConverter::toMessageModel(DBMessage &&row)
{
    // The reply's JSON text is read before the row's values move into the model.
    const std::optional<QString> replyText = std::move(row.replyMsg);
    MessageModelPtr m = modelWithoutReply(std::move(row));
    if (replyText && !replyText->isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(replyText->toUtf8(), &error);
        // Text such as "[1]" parses without error but is no object, so it too leaves the message
        // without a reply.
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
// X(Int, isTop) becomes m.isTop = row.isTop; and kind is ignored. There is no requires check, so a
// listed name missing from the model fails to compile.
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
// The same macro name now copies from model to row, which is why each use ends with an #undef.
#define FENDAL_COPY_CONVERSATION(kind, name) row.name = model.name;
    FENDAL_DBCONVERSATION_PROPERTIES(FENDAL_COPY_CONVERSATION)
#undef FENDAL_COPY_CONVERSATION
    return row;
}

QString DatabaseConverter::messageJsonText(const MessageModel &message)
{
    return QString::fromUtf8(QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact));
}

QString DatabaseConverter::messageJsonText(const MessageFields &fields)
{
    // A model of the fields alone: no identifier is drawn and no view state is made.
    return messageJsonText(MessageModel(QString(), fields));
}

QString DatabaseConverter::rowJsonText(const DBMessage &row)
{
    // If C answers B and B answers A, the text made from B's row leaves out A, so copies do not
    // nest deeper with each answer.
    return messageJsonText(*modelWithoutReply(row));
}

} // namespace fendal
