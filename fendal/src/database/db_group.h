#pragma once

#include "database/row_fields.h"

#include <QList>

namespace fendal {

// The optional columns of DbGroup after its key `id`, in schema order. The ordered member list
// `groupMember` sits between currentMemberJoinTime and currentMemberType in the object's schema;
// it is kept in the link table DbGroup_groupMember (group id, position, member id).
#define FENDAL_DBGROUP_PROPERTIES(X) \
    X(Text, name)                    \
    X(Text, description)             \
    X(Int, groupType)                \
    X(Text, groupPwd)                \
    X(Int, groupPwdOn)               \
    X(Int, isAllowInvite)            \
    X(Text, groupAvatar)             \
    X(Int, memberCount)              \
    X(Int, status)                   \
    X(Int, creatorId)                \
    X(Text, groupChannel)            \
    X(Int, createTime)               \
    X(Int, updateTime)               \
    X(Int, currentMemberJoinTime)    \
    X(Int, currentMemberType)        \
    X(Int, isVoice)                  \
    X(Int, timedMsgLong)             \
    X(Int, isTimedManager)           \
    X(Int, isTimedMember)

// The optional columns of DbGroupMember after its key `id`, in schema order.
#define FENDAL_DBGROUPMEMBER_PROPERTIES(X) \
    X(Int, groupId)                        \
    X(Int, userId)                         \
    X(Int, randomUid)                      \
    X(Text, userUUid)                      \
    X(Text, avatar)                        \
    X(Int, sex)                            \
    X(Text, selfChannelName)               \
    X(Int, memberType)                     \
    X(Int, isForbidChat)                   \
    X(Text, createTime)                    \
    X(Text, updateTime)                    \
    X(Int, status)                         \
    X(Text, nickName)                      \
    X(Text, friendRemark)                  \
    X(Text, namePinyin)                    \
    X(Text, randomNo)                      \
    X(Int, isCancelAccount)                \
    X(Text, tagIndex)

// One membership of one group, keyed by the server's id of the membership record. Rows are
// reached through their groups' member lists and are never deleted.
struct DbGroupMember {
    qint64 id = 0;
    FENDAL_ROW_FIELDS(DbGroupMember, FENDAL_DBGROUPMEMBER_PROPERTIES)

    static const StoreTable &schema();
    static const QString &columnList();
    static DbGroupMember read(const sqlite::Statement &st, int first = 0);
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form; a map without `id` is rejected (Exception "invalid extended JSON for DbGroupMember").
    QJsonObject toEJson() const;
    static DbGroupMember fromEJson(const QJsonValue &value);

    bool operator==(const DbGroupMember &) const = default;
};

// One group, keyed by the server's group id, with its known members in order.
struct DbGroup {
    qint64 id = 0;
    FENDAL_ROW_FIELDS(DbGroup, FENDAL_DBGROUP_PROPERTIES)
    QList<DbGroupMember> groupMember;

    // The group table's columns (without the member list).
    static const StoreTable &schema();
    // The link table of the member lists: one row per list entry.
    static const StoreTable &memberLinkSchema();
    static const QString &columnList();
    // Reads the group's own columns; the member list is left empty.
    static DbGroup read(const sqlite::Statement &st, int first = 0);
    void bindAll(sqlite::Statement &st, int first = 1) const;

    // The map form; a map without `id` is rejected, a missing "groupMember" reads as an empty list.
    QJsonObject toEJson() const;
    static DbGroup fromEJson(const QJsonValue &value);

    bool operator==(const DbGroup &) const = default;
};

} // namespace fendal
