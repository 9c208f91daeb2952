// DatabaseConverter: the user and group stores' rows.
#include "database/database_converter.h"

#include "database/db_group.h"
#include "database/db_user.h"
#include "model/group_model.h"
#include "model/user_model.h"

namespace fendal {

namespace {
// The property list is expanded with `to` as the destination and `from` as the source, so the one
// template serves both directions. Callers set by hand the fields whose names differ between row
// and model.
template<typename To, typename From>
void copyUserFields(To &to, const From &from)
{
    FENDAL_DBUSER_PROPERTIES(FENDAL_COPY_SAME_NAMED)
}
template<typename To, typename From>
void copyGroupMemberFields(To &to, const From &from)
{
    FENDAL_DBGROUPMEMBER_PROPERTIES(FENDAL_COPY_SAME_NAMED)
}
template<typename To, typename From>
void copyGroupFields(To &to, const From &from)
{
    FENDAL_DBGROUP_PROPERTIES(FENDAL_COPY_SAME_NAMED)
}
} // namespace

DbUser DatabaseConverter::toDbUser(const UserModel &user)
{
    DbUser row;
    // Three of these four names are spelled differently in the model, such as userID against
    // userId, so a copy by name cannot reach them.
    row.userID = user.userId;
    row.userUUID = user.userUUid;
    row.randomNo = user.randomNo;
    row.nickname = user.nickName;
    // The account's state is kept too: a cancelled account (status 4) is marked in the contact list.
    copyUserFields(row, user);
    return row;
}

UserModel DatabaseConverter::toUser(const DbUser &row)
{
    UserModel user;
    user.userId = row.userID;
    user.userUUid = row.userUUID;
    user.nickName = row.nickname;
    user.randomNo = row.randomNo;
    // The destination comes first; toDbUser passes the same pair the other way round.
    copyUserFields(user, row);
    return user;
}

DbGroupMember DatabaseConverter::toDbGroupMember(const GroupMemberModel &member)
{
    DbGroupMember row;
    row.id = member.id.value_or(0);
    copyGroupMemberFields(row, member);
    // Set after the list copy, so the row ends up with 1 or 0. toGroupMember takes just 1 as true:
    // a stored 2 would read as false.
    row.isCancelAccount = member.isCancelAccount ? 1 : 0;
    return row;
}

GroupMemberModel DatabaseConverter::toGroupMember(const DbGroupMember &row)
{
    GroupMemberModel member;
    member.id = row.id;
    copyGroupMemberFields(member, row);
    member.isCancelAccount = row.isCancelAccount == 1;
    return member;
}

DbGroup DatabaseConverter::toDbGroup(const GroupModel &group)
{
    DbGroup row;
    row.id = group.id.value_or(0);
    copyGroupFields(row, group);
    // The names differ on the two sides (groupPwd against pwd), so these six pairs are matched by
    // hand, and toGroup must mirror each one.
    row.groupType = group.type;
    row.groupPwd = group.pwd;
    row.groupPwdOn = group.pwdOn;
    row.isAllowInvite = group.allowInvite;
    row.groupAvatar = group.avatar;
    row.groupChannel = group.channel;
    if (group.list) {
        row.groupMember.reserve(group.list->size());
        for (const GroupMemberModel &member : *group.list)
            row.groupMember << toDbGroupMember(member);
    }
    return row;
}

GroupModel DatabaseConverter::toGroup(const DbGroup &row)
{
    GroupModel group;
    group.id = row.id;
    copyGroupFields(group, row);
    group.type = row.groupType;
    group.pwd = row.groupPwd;
    group.pwdOn = row.groupPwdOn;
    group.allowInvite = row.isAllowInvite;
    group.avatar = row.groupAvatar;
    group.channel = row.groupChannel;
    // Built whether or not the row has members, so a model whose list was missing comes back with
    // an empty one.
    QList<GroupMemberModel> members;
    members.reserve(row.groupMember.size());
    for (const DbGroupMember &member : row.groupMember)
        members << toGroupMember(member);
    group.list = std::move(members);
    return group;
}

} // namespace fendal
