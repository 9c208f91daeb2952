#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// The server's answer to a desktop login application ("usercenter/user/pc/apply_login").
struct ScanLoginModel {
    std::optional<QString> tempLoginId; // what the polls name
    std::optional<QString> uuid;        // the second part of the QR code

    // Strict: a present value of another JSON type throws JsonTypeError.
    static ScanLoginModel fromJson(const QJsonObject &json);

    bool operator==(const ScanLoginModel &) const = default;
};

// The server's answer to one poll of the desktop login ("usercenter/user/pc/login/token").
struct PcLoginStateModel {
    std::optional<QString> token;  // present once the phone has confirmed
    std::optional<qint64> status;  // 1 logging in, 2 cancelled on the phone, 3 scanned
    std::optional<QString> avatar; // of the account that scanned

    // Strict; "channel" (text) and "userId" (integer) are checked but not kept.
    static PcLoginStateModel fromJson(const QJsonObject &json);

    bool operator==(const PcLoginStateModel &) const = default;
};

} // namespace fendal
