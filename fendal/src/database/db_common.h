#pragma once

#include "database/row_fields.h"

#include <QList>

namespace fendal {

// The optional properties of DBPinMessage after its key `id`, in schema order.
#define FENDAL_DBPINMESSAGE_PROPERTIES(X) \
    X(Text, channel)                      \
    X(Int, pubTimeServer)                 \
    X(Int, isDeleted)                     \
    X(Int, userID)                        \
    X(Int, updateTime)                    \
    X(Text, messageJson)

// One pinned message of one chat, keyed by the pin's local id. The pin operations keep at most
// one row per (channel, pubTimeServer).
struct DBPinMessage {
    QString id;
    FENDAL_ROW_FIELDS(DBPinMessage, FENDAL_DBPINMESSAGE_PROPERTIES)

    static const StoreTable &schema();
    static const QString &columnList();
    static DBPinMessage read(const sqlite::Statement &st, int first = 0);
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form; a map without `id` is rejected.
    QJsonObject toEJson() const;
    static DBPinMessage fromEJson(const QJsonValue &value);

    bool operator==(const DBPinMessage &) const = default;
};

// The optional properties of DBVoiceRoomUser between its key `userId` and `isGroupMember`.
#define FENDAL_DBVOICEROOMUSER_PROPERTIES(X) \
    X(Text, nickName)                        \
    X(Text, avatar)                          \
    X(Int, randomUid)                        \
    X(Text, uuid)                            \
    X(Text, chatChannel)                     \
    X(Int, status)                           \
    X(Int, voiceStatus)                      \
    X(Int, shareStatus)

// One participant of meeting records, keyed by user id and shared by every record listing it.
struct DBVoiceRoomUser {
    qint64 userId = 0;
    FENDAL_ROW_FIELDS(DBVoiceRoomUser, FENDAL_DBVOICEROOMUSER_PROPERTIES)
    bool isGroupMember = false;

    static const StoreTable &schema();
    static const QString &columnList();
    static DBVoiceRoomUser read(const sqlite::Statement &st, int first = 0);
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form; a map without `userId` is rejected, a missing isGroupMember reads false.
    QJsonObject toEJson() const;
    static DBVoiceRoomUser fromEJson(const QJsonValue &value);

    bool operator==(const DBVoiceRoomUser &) const = default;
};

// The optional properties of DBMeetingRecord after its key `summaryId`; the participant list
// `userList` follows them and is kept in the link table DBMeetingRecord_userList.
#define FENDAL_DBMEETINGRECORD_PROPERTIES(X) \
    X(Int, roomId)                           \
    X(Text, title)                           \
    X(Int, creatorId)                        \
    X(Int, createTime)                       \
    X(Int, updateTime)                       \
    X(Int, endTime)

// One meeting record of a voice room; times are Unix seconds.
struct DBMeetingRecord {
    qint64 summaryId = 0;
    FENDAL_ROW_FIELDS(DBMeetingRecord, FENDAL_DBMEETINGRECORD_PROPERTIES)
    QList<DBVoiceRoomUser> userList;

    static const StoreTable &schema();
    static const StoreTable &userLinkSchema();
    static const QString &columnList();
    // Reads the record's own columns; the participant list is left empty.
    static DBMeetingRecord read(const sqlite::Statement &st, int first = 0);
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form; a map without `summaryId` is rejected, "userList" is a list of participant maps.
    QJsonObject toEJson() const;
    static DBMeetingRecord fromEJson(const QJsonValue &value);

    bool operator==(const DBMeetingRecord &) const = default;
};

// The optional properties of DBMeetingRecordContent after its key `itemId`.
#define FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES(X) \
    X(Int, summaryId)                               \
    X(Text, content)                                \
    X(Int, creatorId)                               \
    X(Text, creatorName)                            \
    X(Int, operatorId)                              \
    X(Int, createTime)                              \
    X(Int, updateTime)

// One content item of a meeting record; times are Unix seconds.
struct DBMeetingRecordContent {
    qint64 itemId = 0;
    FENDAL_ROW_FIELDS(DBMeetingRecordContent, FENDAL_DBMEETINGRECORDCONTENT_PROPERTIES)

    static const StoreTable &schema();
    static const QString &columnList();
    static DBMeetingRecordContent read(const sqlite::Statement &st, int first = 0);
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form; a map without `itemId` is rejected.
    QJsonObject toEJson() const;
    static DBMeetingRecordContent fromEJson(const QJsonValue &value);

    bool operator==(const DBMeetingRecordContent &) const = default;
};

} // namespace fendal
