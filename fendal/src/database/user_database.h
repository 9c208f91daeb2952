#pragma once

#include "database/db_user.h"
#include "database/encrypted_store.h"
#include "model/group_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// One account's user store ("user_db.realm"): friends, users looked up one by one, and members
// of groups whose details were fetched. A user is a friend exactly when its friendType is 1; a
// former friend's row stays (friendType 0) while its one-to-one chat is removed. Rows are never
// deleted. Writes announce a user-list update on the instance's event bus.
class UserDatabase : public EncryptedStore {
public:
    UserDatabase(InstanceContext *context, InstanceStores *stores, int schemaVersion = 1);
    static StoreDescription describe(int schemaVersion = 1);

    // Replaces the user's row (or adds it); a failed write is dropped and the update announced anyway.
    QCoro::Task<> save(UserModel user);
    // One page of the friend list in one transaction. An entry with friendType 0 is logged and its
    // one-to-one conversation and messages are removed (started, not awaited); it is still stored,
    // as a non-friend. A failing entry is skipped; a failing transaction reaches the caller and
    // announces nothing.
    QCoro::Task<> saveFriends(QList<UserModel> users);
    // By uuid when one is given (it wins), else by user id.
    QCoro::Task<std::optional<UserModel>> queryUser(std::optional<qint64> userID = std::nullopt,
                                                    std::optional<QString> userUUID = std::nullopt);
    QCoro::Task<QList<UserModel>> queryAllFriends();
    QCoro::Task<qint64> queryFriendCount();
    // Friends whose nickname or remark contains the cleaned keyword, ignoring case; the keyword is
    // bound as a parameter and "_" and "%" are only themselves. Empty when nothing is left of it.
    QCoro::Task<QList<UserModel>> searchFriendsByKeyword(QString keyword);
    // Members become non-friend rows when their uuid is not stored yet; a stored user (a friend
    // included) takes only the member's nickname, remark and avatar.
    QCoro::Task<> updateByGroupMembers(QList<GroupMemberModel> members);

private:
    void announce() const;
};

} // namespace fendal
