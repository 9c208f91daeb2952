// DatabaseConverter: the user and group stores' rows.
#include "database/database_converter.h"

#include "database/db_group.h"
#include "database/db_user.h"
#include "model/group_model.h"
#include "model/user_model.h"

namespace fendal {

DbUser DatabaseConverter::toDbUser(const UserModel &user)
{
    DbUser row;
    row.userID = user.userId;
    row.userUUID = user.userUUid;
    row.randomNo = user.randomNo;
    row.nickname = user.nickName;
    row.avatar = user.avatar;
    row.sex = user.sex;
    row.channel = user.channel;
    row.remark = user.remark;
    row.friendType = user.friendType;
    row.createTime = user.createTime;
    row.updateTime = user.updateTime;
    row.blacked = user.blacked;
    row.blackedBy = user.blackedBy;
    return row;
}

UserModel DatabaseConverter::toUser(const DbUser &row)
{
    UserModel user;
    user.userId = row.userID;
    user.userUUid = row.userUUID;
    user.nickName = row.nickname;
    user.randomNo = row.randomNo;
    user.avatar = row.avatar;
    user.sex = row.sex;
    user.channel = row.channel;
    user.remark = row.remark;
    user.friendType = row.friendType;
    user.createTime = row.createTime;
    user.updateTime = row.updateTime;
    user.blacked = row.blacked;
    user.blackedBy = row.blackedBy;
    return user;
}

DbGroupMember DatabaseConverter::toDbGroupMember(const GroupMemberModel &member)
{
    DbGroupMember row;
    row.id = member.id.value_or(0);
    row.groupId = member.groupId;
    row.userId = member.userId;
    row.userUUid = member.userUUid;
    row.avatar = member.avatar;
    row.sex = member.sex;
    row.selfChannelName = member.selfChannelName;
    row.memberType = member.memberType;
    row.isForbidChat = member.isForbidChat;
    row.createTime = member.createTime;
    row.updateTime = member.updateTime;
    row.status = member.status;
    row.nickName = member.nickName;
    row.friendRemark = member.friendRemark;
    row.namePinyin = member.namePinyin;
    row.randomNo = member.randomNo;
    row.isCancelAccount = member.isCancelAccount ? 1 : 0;
    row.tagIndex = member.tagIndex;
    return row;
}

GroupMemberModel DatabaseConverter::toGroupMember(const DbGroupMember &row)
{
    GroupMemberModel member;
    member.id = row.id;
    member.groupId = row.groupId;
    member.userId = row.userId;
    member.userUUid = row.userUUid;
    member.avatar = row.avatar;
    member.sex = row.sex;
    member.selfChannelName = row.selfChannelName;
    member.memberType = row.memberType;
    member.isForbidChat = row.isForbidChat;
    member.createTime = row.createTime;
    member.updateTime = row.updateTime;
    member.status = row.status;
    member.nickName = row.nickName;
    member.friendRemark = row.friendRemark;
    member.namePinyin = row.namePinyin;
    member.randomNo = row.randomNo;
    member.isCancelAccount = row.isCancelAccount == 1;
    member.tagIndex = row.tagIndex;
    return member;
}

DbGroup DatabaseConverter::toDbGroup(const GroupModel &group)
{
    DbGroup row;
    row.id = group.id.value_or(0);
    row.name = group.name;
    row.description = group.description;
    row.groupType = group.type;
    row.groupPwd = group.pwd;
    row.groupPwdOn = group.pwdOn;
    row.isAllowInvite = group.allowInvite;
    row.groupAvatar = group.avatar;
    row.memberCount = group.memberCount;
    row.status = group.status;
    row.creatorId = group.creatorId;
    row.groupChannel = group.channel;
    row.createTime = group.createTime;
    row.updateTime = group.updateTime;
    row.currentMemberJoinTime = group.currentMemberJoinTime;
    row.currentMemberType = group.currentMemberType;
    row.isVoice = group.isVoice;
    row.isTimedManager = group.isTimedManager;
    row.isTimedMember = group.isTimedMember;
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
    group.name = row.name;
    group.description = row.description;
    group.type = row.groupType;
    group.pwd = row.groupPwd;
    group.pwdOn = row.groupPwdOn;
    group.allowInvite = row.isAllowInvite;
    group.avatar = row.groupAvatar;
    group.memberCount = row.memberCount;
    group.status = row.status;
    group.creatorId = row.creatorId;
    group.channel = row.groupChannel;
    group.createTime = row.createTime;
    group.updateTime = row.updateTime;
    group.currentMemberJoinTime = row.currentMemberJoinTime;
    group.currentMemberType = row.currentMemberType;
    group.isVoice = row.isVoice;
    group.isTimedManager = row.isTimedManager;
    group.isTimedMember = row.isTimedMember;
    QList<GroupMemberModel> members;
    members.reserve(row.groupMember.size());
    for (const DbGroupMember &member : row.groupMember)
        members << toGroupMember(member);
    group.list = std::move(members);
    return group;
}

} // namespace fendal
