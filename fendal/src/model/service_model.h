#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// One service account ("seracc/service/info/randomid", and "service_no" of an account search).
struct ServiceModel {
    std::optional<qint64> id;
    std::optional<QString> serviceName;
    std::optional<QString> serviceAvatar;
    std::optional<QString> randomNo;
    std::optional<bool> isFollowed;

    // Strict: "is_followed" must be a JSON boolean; "service_uuid", "channel_name", "status" and
    // "description" are checked but not kept.
    static ServiceModel fromMap(const QJsonObject &map);

    bool operator==(const ServiceModel &) const = default;
};

} // namespace fendal
