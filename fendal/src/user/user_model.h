#pragma once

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

    // The remark when it is neither null nor empty, else the nickname.
    QString showName() const;
    QString name() const { return showName(); }
};

} // namespace fendal
