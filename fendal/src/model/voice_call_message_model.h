#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace fendal {

// What a voice-call message carries in its extra information: which room it is about and who acted.
struct VoiceCallMessageModel {
    std::optional<QString> messageType;   // a marker of the message's purpose ("rejectToSelf", ...)
    std::optional<QString> engineChannel; // the room's channel
    std::optional<bool> isGroup;
    std::optional<qint64> groupId;
    std::optional<QString> groupName;
    std::optional<qint64> deviceType;     // "device_type": the kind of device that acted

    // Every key may be missing. Throws JsonTypeError on a value of the wrong kind, "userId" included
    // (read only to be checked).
    static VoiceCallMessageModel fromJson(const QJsonObject &json);
};

} // namespace fendal
