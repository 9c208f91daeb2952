#pragma once

#include "model/user_model.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace quorvi {

// One mention in the chat input's text: the mentioned user and the run "@name" it covers, as
// offsets in UTF-16 code units, the end exclusive.
struct AtFriendRange {
    fendal::UserModel friendUser; // "friend" in the JSON form
    int start = 0;                // offset of the "@"
    int end = 0;                  // offset just after the name

    // {"friend": the user's snake-case map, "start", "end"}.
    QJsonObject toJson() const;
    // Null when "friend" is no user map or "start" and "end" are not integers.
    static std::optional<AtFriendRange> fromJson(const QJsonObject &json);

    // start < offset <= end.
    bool contains(int offset) const { return start < offset && offset <= end; }
    // "[@<nickName> (<start>-<end>)]".
    QString toString() const;

    bool operator==(const AtFriendRange &other) const
    {
        return start == other.start && end == other.end && friendUser.userId == other.friendUser.userId &&
               friendUser.userUUid == other.friendUser.userUUid && friendUser.nickName == other.friendUser.nickName;
    }
};

} // namespace quorvi
