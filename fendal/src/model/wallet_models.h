#pragma once

#include "model/extra_info_models.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// Records of the wallet and of the orders carried in chat messages. Strict: a present value of
// another JSON kind throws JsonTypeError (which fails the operation or the cell that reads it).

// One currency kind of the unread wallet orders ("gold_type", "total"). The keys are checked,
// nothing is kept: nothing reads them.
struct WalletGoldUnreadModel {
    static WalletGoldUnreadModel fromJson(const QJsonObject &json);
};

// The unread count of wallet orders ("no_read_count" and the per-kind "list", which is checked,
// not kept).
struct WalletUnreadModel {
    std::optional<qint64> noReadCount;
    static WalletUnreadModel fromJson(const QJsonObject &json);
};

// One item of the wallet-message list.
struct WalletMessage {
    qint64 id = 0;
    bool isRecharge = false;   // "message_code" is the number 10001; anything else is a withdrawal
    QString messageTitle;
    QString messageContent;
    QDateTime createTime;
    std::optional<bool> isProcessed; // null: "view", true: "processed", false: "audit"
    qint64 extraId = -1;       // a related record, handed to the wallet page
    bool isRead = true;        // "is_read" is the number 2 (a missing one counts as 2)

    // "id" and "create_time" are required.
    static WalletMessage fromJson(const QJsonObject &json);
    bool operator==(const WalletMessage &) const = default;
};

// The order of a club top-up or withdrawal card.
struct TopUpOrderItem {
    std::optional<qint64> id; // "id", else "transaction_id"
    std::optional<QString> chatChannelName;
    std::optional<qint64> chatType;
    std::optional<QString> infoNo;
    std::optional<qint64> tradeType; // 1 a top-up, otherwise a withdrawal
    std::optional<qint64> goodsAmount;
    std::optional<qint64> goodsUnit;
    std::optional<qint64> tradeAmount;
    std::optional<qint64> feeRate;
    std::optional<qint64> serviceRate;
    std::optional<qint64> goldType;
    std::optional<qint64> feeAmount;
    std::optional<qint64> serviceAmount;
    std::optional<qint64> feeUserId;
    std::optional<qint64> finalAmount;
    std::optional<qint64> status;
    std::optional<qint64> userId;
    std::optional<qint64> userType;
    std::optional<qint64> thClubId;
    std::optional<qint64> thClubRandomId;
    std::optional<QString> thClubName;
    std::optional<qint64> paymentType;
    std::optional<qint64> matchingExpireTime;
    std::optional<qint64> receiveUserId;
    std::optional<qint64> thUserId;
    std::optional<qint64> thUserRandomId;
    std::optional<QString> thUserName;
    std::optional<QString> realName;
    std::optional<QString> bankIbam;
    std::optional<QString> bankNumber;
    std::optional<QString> bankAddress;
    std::optional<QString> bankName;
    std::optional<QString> contactInfo;
    std::optional<QDateTime> transferTime; // local time
    std::optional<QString> remark;
    std::optional<qint64> operatorId;
    std::optional<qint64> rLogId;
    std::optional<QDateTime> createTime;
    std::optional<QDateTime> updateTime;
    std::optional<QString> userAvatar;
    std::optional<QString> userNickname;
    std::optional<qint64> paymentRole;
    std::optional<qint64> minAmount;

    bool isTopUp() const { return tradeType == 1; }

    static TopUpOrderItem fromJson(const QJsonObject &json);
    // The same keys in the same order ("id", never "transaction_id"), date-times as ISO 8601
    // local time, null values included.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};

// One member row of a club card (an item of "th_user_infos").
struct ClubMemberMessageModel {
    std::optional<QString> thUserAvatar;
    std::optional<QString> thUserName;
    std::optional<qint64> thUserRid; // the member's public number

    // "th_user_id" must be an integer when present; it is not kept.
    static ClubMemberMessageModel fromJson(const QJsonObject &json);
};

// The order of a service notification. The cipher text and the signature are opaque values the
// client only carries: stored percent-decoded, written percent-encoded as URI components.
struct PaymentOrderModel {
    std::optional<QString> orderNo;
    std::optional<QString> storeId;
    std::optional<QString> ciphertext;
    std::optional<QString> sign;
    std::optional<JsonNumber> amount;
    std::optional<QString> currency;
    std::optional<QString> description;
    std::optional<JsonNumber> orderType;
    std::optional<QString> payee;
    std::optional<qint64> sourceType; // 1 an alliance order, otherwise a player order
    std::optional<qint64> goldType;   // 4 diamonds, otherwise coloured diamonds
    std::optional<qint64> createTime;
    std::optional<qint64> orderGold;
    double exchangeRate = 0;
    std::optional<QString> walletAddress;
    std::optional<QString> tribeName;
    std::optional<qint64> tribeRandomId;
    std::optional<QString> userNicname;
    std::optional<qint64> userRandomId;

    // A cipher text or signature that is not valid URI-component encoding throws JsonTypeError.
    static PaymentOrderModel fromJson(const QJsonObject &json);
    // The first seventeen keys ("order_no" to "tribe_random_id"), without the user's nickname and
    // number; the cipher text and signature encoded (the empty text when null).
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};

// URI component coding: every byte of the UTF-8 text except A-Z a-z 0-9 - _ . ! ~ * ' ( ) is
// written as %XX. Decoding rejects a "%" without two hexadecimal digits and bytes that are no
// UTF-8 (JsonTypeError naming `where`).
QString encodeUriComponent(const QString &text);
QString decodeUriComponent(const QString &text, const QString &where);

} // namespace fendal
