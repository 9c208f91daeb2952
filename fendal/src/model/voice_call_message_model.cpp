/*
 * Reads the extra information of a voice-call message through one JsonReader; a value of the wrong
 * kind throws before the model is returned, so a caller gets a whole model or none.
 */
#include "model/voice_call_message_model.h"

#include "util/json_reader.h"

namespace fendal {

VoiceCallMessageModel VoiceCallMessageModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("VoiceCallMessageModel"));
    VoiceCallMessageModel m;
    m.messageType = r.optString(QStringLiteral("messageType"));
    m.engineChannel = r.optString(QStringLiteral("engineChannel"));
    m.isGroup = r.optBool(QStringLiteral("isGroup"));
    m.groupId = r.optInt(QStringLiteral("groupId"));
    m.groupName = r.optString(QStringLiteral("groupName"));
    (void)r.optInt(QStringLiteral("userId"));
    m.deviceType = r.optInt(QStringLiteral("device_type"));
    return m;
}

} // namespace fendal
