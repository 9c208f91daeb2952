#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// One participant of a voice room. Every member may be null; made with designated initialisers
// ({.nickName = n, .userId = id, .status = 5}) or read from the server's JSON.
struct VoiceRoomUserModel {
    std::optional<QString> nickName;
    std::optional<QString> avatar;
    std::optional<qint64> userId;        // the participant's id on the voice connection
    std::optional<qint64> userRandomUid; // its id on the screen-sharing connection
    std::optional<QString> userUuid;
    std::optional<QString> channelName;  // the room's channel
    std::optional<qint64> status;        // 5: in the room
    std::optional<qint64> voiceStatus;   // 1 microphone closed, 2 open
    std::optional<qint64> shareStatus;   // kept, not interpreted

    // Strict: a value of another JSON kind throws JsonTypeError. "user_nickname" falls back to
    // "user_name" and "user_avatar" to "avatar" when missing or null.
    static VoiceRoomUserModel fromMap(const QJsonObject &map);

    void setIsMute(bool mute) { voiceStatus = mute ? 1 : 2; }

    bool operator==(const VoiceRoomUserModel &) const = default;
};

// The room the server answers a join with; its id keys the room's meeting records.
struct VoiceRoomModel {
    std::optional<qint64> roomId;

    static VoiceRoomModel fromJson(const QJsonObject &json);

    bool operator==(const VoiceRoomModel &) const = default;
};

// The answer of opening a screen share (true: a slot was granted; false: the room's limit of
// shared screens is reached) and of closing one (true: closed).
struct ApplyShareScreenModel {
    std::optional<bool> bol;
    std::optional<qint64> userId; // whose share the answer concerns

    static ApplyShareScreenModel fromJson(const QJsonObject &json);
    // "bol" then "user_id", null values included.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    bool operator==(const ApplyShareScreenModel &) const = default;
};

// The extra information of a voice-call message.
struct VoiceCallMessageModel {
    std::optional<QString> messageType;   // the call manager reacts to "rejectToSelf"
    std::optional<QString> engineChannel; // the room's channel
    std::optional<bool> isGroup;
    std::optional<qint64> groupId;
    std::optional<QString> groupName;
    std::optional<qint64> deviceType;     // the kind of device that acted

    // "userId" is checked (an integer or nothing) but not kept.
    static VoiceCallMessageModel fromJson(const QJsonObject &json);

    bool operator==(const VoiceCallMessageModel &) const = default;
};

// One meeting held in a voice room. Times are Unix seconds.
struct MeetingRecordModel {
    std::optional<qint64> summaryId;
    std::optional<qint64> roomId;
    std::optional<QString> title;
    std::optional<qint64> creatorId;
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;
    std::optional<qint64> endTime;
    // Null when the server sent none, which differs from an empty list.
    std::optional<QList<VoiceRoomUserModel>> users;

    static MeetingRecordModel fromJson(const QJsonObject &json);

    bool operator==(const MeetingRecordModel &) const = default;
};

// One content item (a note) of a meeting. Times are Unix seconds.
struct MeetingRecordContentModel {
    std::optional<qint64> itemId;
    std::optional<qint64> summaryId;
    std::optional<QString> content;
    std::optional<qint64> creatorId;
    std::optional<QString> creatorName;
    std::optional<qint64> operatorId; // the last editor
    std::optional<qint64> createTime;
    std::optional<qint64> updateTime;

    static MeetingRecordContentModel fromJson(const QJsonObject &json);

    bool operator==(const MeetingRecordContentModel &) const = default;
};

} // namespace fendal
