#pragma once

#include "database/db_group.h"
#include "database/encrypted_store.h"
#include "model/group_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// One account's group store ("group_db.realm"): the groups the account belongs to, each with its
// known members as an ordered list. Member rows are never deleted; a group's list only links to
// them. Each operation's read-decide-write is one transaction on the store's thread. No operation
// announces an event.
class GroupDatabase : public EncryptedStore {
public:
    GroupDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion = 1);
    static StoreDescription describe(int schemaVersion = 1);

    // Writes the group with its members. When the group is stored with a non-empty member list,
    // the stored members win over the model's own: the model written, and returned, holds them
    // (callers go on with the returned model). Errors after opening are dropped.
    QCoro::Task<GroupModel> save(GroupModel group);
    QCoro::Task<GroupModel> update(GroupModel group);
    // One page of joined groups in one transaction; each group's member list becomes the model's
    // own (empty without one). A failing group is skipped.
    QCoro::Task<> saveAll(QList<GroupModel> groups);
    // Merges one page of members into the stored group's list: a member whose user id is listed
    // replaces that entry in place, any other is appended. Nothing happens for an unknown group.
    QCoro::Task<> saveMemberList(QList<GroupMemberModel> members, qint64 groupId);
    QCoro::Task<std::optional<GroupModel>> query(qint64 groupId);
    QCoro::Task<QList<GroupModel>> queryAll();
    // Groups whose name contains the cleaned keyword, ignoring case (bound as a parameter; "_" and
    // "%" are only themselves). An empty cleaned keyword matches every group with a name. Errors
    // after opening give an empty list.
    QCoro::Task<QList<GroupModel>> searchGroupByKeyword(QString keyword);
    // Unlinks the members with these user ids from the group of that channel, keeping the others'
    // order; the member rows and memberCount stay.
    QCoro::Task<> deleteMembers(QString groupChannel, QList<qint64> userIds);
    // Deletes the group of that channel (its member rows stay). Every error, opening included, is dropped.
    QCoro::Task<> deleteByChannel(QString groupChannel);

private:
    QCoro::Task<GroupModel> _saveKeepingStoredMembers(GroupModel group);
};

} // namespace fendal
