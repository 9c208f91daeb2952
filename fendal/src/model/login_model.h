#pragma once

#include "model/child_account_model.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// The account's login or profile record ("usercenter/user/auto_login", "usercenter/user/user_info").
// Every member may be null; LoginUserData also uses one as its in-memory cache.
struct LoginModel {
    std::optional<qint64> userId;
    std::optional<qint64> randomUid;
    std::optional<QString> userUUid;
    std::optional<QString> nickName;
    std::optional<QString> avatar;
    std::optional<QString> channelName;
    std::optional<qint64> sex;
    std::optional<QString> token;
    std::optional<QString> randomNo;
    std::optional<qint64> retpwd;
    std::optional<QString> area;
    std::optional<QString> phone;
    // The text form of whatever the server sent; "null" after parsing a record without the key.
    std::optional<QString> openWallet;
    std::optional<QString> email;
    std::optional<qint64> screenTime;
    std::optional<qint64> userType;
    std::optional<qint64> modifyNameTimes;
    std::optional<qint64> supportType;
    std::optional<qint64> supportClubId;
    // 1 when the account may start voice calls.
    std::optional<qint64> voiceCallOn;
    // Set only when the server sent a JSON list.
    std::optional<QList<ChildAccountModel>> childUsers;

    // Strict: a present value of another JSON type throws JsonTypeError and nothing is returned.
    static LoginModel fromJson(const QJsonObject &json);
    // The first twenty members with nulls; never "child_users".
    QJsonObject toJson() const;
    // The same object as text, keys in the record's own order.
    QByteArray toJsonText() const;

    bool operator==(const LoginModel &) const = default;
};

} // namespace fendal
