#pragma once

#include "model/group_model.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// One user: a contact or any other account.
struct UserModel {
    qint64 userId = 0;
    QString userUUid;
    QString nickName;
    QString randomNo; // the public account number
    std::optional<QString> avatar = QString();
    std::optional<qint64> sex = 0;
    std::optional<QString> channel; // the one-to-one chat channel with this user
    std::optional<QString> remark;  // the signed-in user's remark for this user
    std::optional<qint64> friendType; // 1 for a friend
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<bool> blacked;
    std::optional<bool> blackedBy;
    std::optional<qint64> type;
    std::optional<qint64> status;
    // View state of the contact pages.
    bool isSelected = false;
    bool isShowSuspension = false;

    // Reads each member from its first key, else the second (when the first is missing or null);
    // members absent from the map are null. Throws JsonTypeError on a value of the wrong kind or
    // a missing required member (user id, uuid, nickname, public number).
    static UserModel fromMap(const QJsonObject &map);

    // From a group member: ids and texts the member lacks become 0 and "", `channel` is the
    // member's own channel, `sex` stays null.
    static UserModel fromMember(const GroupMemberModel &member);
    // The same, and `sex` is the member's.
    static UserModel fromGroupMember(const GroupMemberModel &member);

    // The fifteen snake-case keys ("user_id" ... "status"), null values included; fromMap reads it back.
    QJsonObject toJson() const;
    // The same with the keys in their written order.
    QByteArray toJsonText() const;

    // The remark when it is neither null nor empty, else the nickname.
    QString showName() const;
    QString name() const { return showName(); }

    // The index-list letter: of the remark when its trimmed form is not empty, else of the
    // trimmed nickname ("#" unless the pinyin form begins with A to Z).
    QString getSuspensionTag() const;
    // The sort key of contact lists: the pinyin form of the remark when its trimmed form is not
    // empty, else of the trimmed nickname.
    QString userNamePinyin() const;
};

} // namespace fendal
