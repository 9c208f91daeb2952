#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// One member of the club a supporting child account serves ("core/support/club/users").
struct ClubMemberModel {
    std::optional<qint64> userRid; // public account number, the key to the member's profile
    std::optional<QString> nickname;
    std::optional<QString> avatar;

    // Strict; "user_id" must be an integer when present and is not kept.
    static ClubMemberModel fromJson(const QJsonObject &json);

    bool operator==(const ClubMemberModel &) const = default;
};

} // namespace fendal
