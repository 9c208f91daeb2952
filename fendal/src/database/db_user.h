#pragma once

#include "database/row_fields.h"

namespace fendal {

// The optional columns of DbUser after its four required ones, in schema order.
#define FENDAL_DBUSER_PROPERTIES(X) \
    X(Text, avatar)                 \
    X(Int, sex)                     \
    X(Int, channelId)               \
    X(Text, channel)                \
    X(Text, remark)                 \
    X(Int, friendType)              \
    X(Int, createTime)              \
    X(Int, updateTime)              \
    X(Bool, blacked)                \
    X(Bool, blackedBy)              \
    X(Int, status)

// One row of the user store: one user, keyed by the server's user id. A user is a friend
// exactly when friendType is 1. channelId belongs to the schema but is never written.
struct DbUser {
    qint64 userID = 0;
    QString userUUID;
    QString randomNo;
    QString nickname;
    FENDAL_ROW_FIELDS(DbUser, FENDAL_DBUSER_PROPERTIES)

    static const StoreTable &schema();
    // "userID, userUUID, ..." in schema order.
    static const QString &columnList();

    static DbUser read(const sqlite::Statement &st, int first = 0);
    // Binds every column in columnList() order to parameters first..first+14.
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form, keyed by column name. Decoding rejects a map without userID, userUUID,
    // randomNo or nickname (Exception "invalid extended JSON for DbUser").
    QJsonObject toEJson() const;
    static DbUser fromEJson(const QJsonValue &value);

    bool operator==(const DbUser &) const = default;
};

} // namespace fendal
