#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <variant>

namespace fendal {

// A JSON number held as it came: an integral value stays an integer, any other stays a real.
class JsonNumber {
public:
    JsonNumber() = default;
    explicit JsonNumber(qint64 v) : m_value(v) {}
    explicit JsonNumber(double v) : m_value(v) {}
    // Throws JsonTypeError when `value` is no number.
    static JsonNumber from(const QJsonValue &value, const QString &where);

    bool isInteger() const { return std::holds_alternative<qint64>(m_value); }
    double toDouble() const;
    // "12", "12.5"
    QString toString() const;
    bool operator==(const JsonNumber &) const = default;

private:
    std::variant<qint64, double> m_value = qint64(0);
};

// Payloads of platform notices (type 18) and game-support orders (type 19), read from the
// message's decoded extra information. Every field is null when its key is absent or null;
// fromJson throws JsonTypeError when a listed key holds a value of another kind.

// Platform notice, sub type 1: the answer to a request for more account searches.
struct EISearchAccountApplyResult {
    std::optional<qint64> addCount;
    std::optional<qint64> status; // 2 granted; any other value refused

    bool isGranted() const { return status == 2; }
    static EISearchAccountApplyResult fromJson(const QJsonObject &map);
};

// Platform notice, sub type 2: an incoming payment that matches no order.
struct EITribeInvalidOrder {
    std::optional<QString> toName;
    std::optional<QString> from;
    std::optional<QString> to;
    std::optional<qint64> timestamp;
    std::optional<JsonNumber> value;

    static EITribeInvalidOrder fromJson(const QJsonObject &map);
};

// Platform notice, sub type 3: a changed payment order.
struct EIOrderStatusChange {
    std::optional<QString> orderNo;
    std::optional<qint64> status; // 1 waiting, 2 succeeded, 3 failed, 4 cancelled, 5 timed out
    std::optional<JsonNumber> amount;
    std::optional<QString> userInfo;
    std::optional<QString> payTypeName;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;

    static EIOrderStatusChange fromJson(const QJsonObject &map);
};

// Platform notice, sub type 4: robot connections of one game table failed.
struct EIPokerBotNormalWarning {
    std::optional<QString> roomName;
    std::optional<qint64> roomId;
    std::optional<QString> userName;
    std::optional<qint64> userRid;
    std::optional<qint64> errorTime;

    static EIPokerBotNormalWarning fromJson(const QJsonObject &map);
};

// Platform notice, sub type 5: connections failed across a group of robots.
struct EIPokerBotCriticalWarning {
    std::optional<qint64> botCount;
    std::optional<qint64> errorCount;
    std::optional<qint64> errorPercent;

    static EIPokerBotCriticalWarning fromJson(const QJsonObject &map);
};

// Game support, sub type 1: a top-up order of a game account.
struct EIMatchRechargeOrder {
    std::optional<QString> userInfo;
    std::optional<JsonNumber> amount;
    std::optional<JsonNumber> payPrice;
    std::optional<QString> typeName;
    std::optional<QString> orderNo;
    std::optional<qint64> timestamp;

    static EIMatchRechargeOrder fromJson(const QJsonObject &map);
};

// Game support, sub type 2: a withdrawal order; `address` is the receiving address.
struct EIMatchWithdrawOrder {
    std::optional<QString> userInfo;
    std::optional<JsonNumber> amount;
    std::optional<JsonNumber> payPrice;
    std::optional<QString> typeName;
    std::optional<QString> orderNo;
    std::optional<qint64> timestamp;
    std::optional<QString> address;

    static EIMatchWithdrawOrder fromJson(const QJsonObject &map);
};

} // namespace fendal
