#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// One child account of the installation, as the server describes it ("usercenter/user/child/info")
// and as the child-account store keeps it. Every member may be null.
struct ChildAccountModel {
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
    std::optional<QString> openVoice;
    std::optional<QString> email;
    std::optional<qint64> screenTime;
    std::optional<qint64> userType;
    std::optional<qint64> modifyNameTimes;
    // Counted by the client and kept by the child-account store.
    std::optional<qint64> unreadCount;
    std::optional<qint64> supportType;
    std::optional<qint64> supportClubId;

    // Strict: a present value of another JSON type throws JsonTypeError.
    static ChildAccountModel fromJson(const QJsonObject &json);
    // All twenty-one keys, nulls included.
    QJsonObject toJson() const;
    // The same object as text, keys in the record's own order.
    QByteArray toJsonText() const;

    bool operator==(const ChildAccountModel &) const = default;
};

} // namespace fendal
