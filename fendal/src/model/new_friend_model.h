#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// One friend request ("core/channel/friend/request_list"). A record with every member null
// stands for no selected request.
struct NewFriendModel {
    std::optional<qint64> id; // the request id, answered by auditFriends
    std::optional<QString> content;
    std::optional<QString> remark;
    std::optional<qint64> createTime;
    std::optional<QString> userUuid;
    std::optional<QString> nickName;
    std::optional<QString> avatar;
    std::optional<QString> randomNo;
    std::optional<qint64> sex;

    // Strict; "from_uid", "status" and "read_status" must be integers when present and are not kept.
    static NewFriendModel fromMap(const QJsonObject &map);

    bool operator==(const NewFriendModel &) const = default;
};

} // namespace fendal
