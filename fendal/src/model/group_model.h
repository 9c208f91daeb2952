#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace fendal {

// One member of one group, as the server describes it. Every member may be null.
struct GroupMemberModel {
    std::optional<qint64> id;
    std::optional<qint64> groupId;
    std::optional<qint64> userId;
    std::optional<QString> userUUid;
    std::optional<QString> avatar;
    std::optional<qint64> sex;
    std::optional<QString> selfChannelName;
    std::optional<qint64> memberType;   // 1 owner, 2 member, 3 manager
    std::optional<qint64> isForbidChat;
    std::optional<QString> createTime;  // a text here, unlike the group's times
    std::optional<QString> updateTime;
    std::optional<qint64> status;
    std::optional<QString> nickName;
    std::optional<QString> friendRemark;
    std::optional<QString> randomNo;
    bool isCancelAccount = false;
    // Kept by the group store only.
    std::optional<QString> namePinyin;
    std::optional<QString> tagIndex;
    // Header flag of the alphabetical index list.
    bool isShowSuspension = false;

    // Strict: a value of another JSON kind throws JsonTypeError. "is_cancel_account" is true only
    // for the integer 1.
    static GroupMemberModel fromJson(const QJsonObject &json);

    // The written form: "id" ... "is_cancel_account" with the nickname under "nickName" and the
    // cancelled flag as a JSON boolean; null values included, namePinyin and tagIndex left out.
    QJsonObject toJson() const;
    // The same with the keys in their written order.
    QByteArray toJsonText() const;

    // The remark when it is a non-empty text, else the nickname, else the empty text.
    QString name() const;
    // The index-list letter of the remark when there is one (an empty remark gives "#"), else of
    // the nickname ("#" when that is null too).
    QString getSuspensionTag() const;
};

// One group. Every member may be null; a null member list means the members are unknown,
// which differs from an empty list.
struct GroupModel {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<qint64> type;
    std::optional<QString> pwd;
    std::optional<qint64> pwdOn;
    std::optional<qint64> allowInvite;
    std::optional<QString> avatar;
    std::optional<qint64> memberCount;
    std::optional<qint64> status;
    std::optional<qint64> creatorId;
    std::optional<QString> channel;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<qint64> currentMemberJoinTime;
    std::optional<qint64> currentMemberType;
    std::optional<qint64> isVoice;
    std::optional<qint64> isTimedManager;
    std::optional<qint64> isTimedMember;
    std::optional<QList<GroupMemberModel>> list;

    // Strict; "list" may be a JSON array of members or a JSON text of one.
    static GroupModel fromJson(const QJsonObject &json);
    // The keys in their order, null values included; "list" only when the member list is not null.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    // The members' avatars in member order ("" for a member without one), at most the first 9;
    // null when the member list is null.
    std::optional<QStringList> avatars() const;
    // The members' display names joined with "、"; "" when the member list is null.
    QString defaultGroupName() const;
};

// One page of a group's members.
struct GroupMembersModel {
    std::optional<qint64> offset;
    std::optional<qint64> limit;
    std::optional<qint64> total; // members in the group
    std::optional<QList<GroupMemberModel>> list;

    // Strict; "list" absent or null gives a null list.
    static GroupMembersModel fromJson(const QJsonObject &json);
    // "offset", "limit", "total" and, when the list is not null, "list".
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};

} // namespace fendal
