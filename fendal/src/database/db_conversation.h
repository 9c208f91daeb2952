#pragma once

#include "database/db_message.h"

namespace fendal {

// The optional properties of a conversation row after its key `channel`, in schema order.
#define FENDAL_DBCONVERSATION_PROPERTIES(X) \
    X(Text, name)                           \
    X(Text, fromId)                         \
    X(Text, avatar)                         \
    X(Text, avatars)                        \
    X(Text, content)                        \
    X(Int, time)                            \
    X(Int, isMute)                          \
    X(Int, isTop)                           \
    X(Text, draft)                          \
    X(Text, draftMessage)                   \
    X(Int, draftTime)                       \
    X(Int, isHidden)                        \
    X(Int, readTime)                        \
    X(Int, unreadCount)                     \
    X(Int, isAtMe)                          \
    X(Text, lastMessage)                    \
    X(Int, isReadByOther)                   \
    X(Int, isAutoTranslate)

// One row of the conversation store: what the conversation list shows of one chat channel.
struct DbConversation {
    QString channel;
    FENDAL_ROW_FIELDS(DbConversation, FENDAL_DBCONVERSATION_PROPERTIES)

    DbConversation() = default;
    explicit DbConversation(QString channel) : channel(std::move(channel)) {}

    static const StoreTable &schema();
    // "channel, name, ..." in schema order.
    static const QString &columnList();

    static DbConversation read(const sqlite::Statement &st, int first = 0);
    // Binds every property in columnList() order to parameters first..first+18.
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The extended-JSON form: one key per property. Decoding rejects a value that is not an
    // object or lacks "channel" (Exception "invalid extended JSON for DbConversation").
    QJsonObject toEJson() const;
    static DbConversation fromEJson(const QJsonValue &value);

    bool operator==(const DbConversation &) const = default;
};

} // namespace fendal
