/*
 * Reads the server's voice-room and meeting answers into plain structs, and writes the
 * screen-share answer back to JSON. Each reader wraps its object in a JsonReader that is given the
 * model's name. MeetingRecordModel::fromJson hands its participants to
 * VoiceRoomUserModel::fromMap, so one participant of the wrong form fails the whole record.
 */
#include "model/voice_room_models.h"

#include "util/json_reader.h"
#include "util/json_text.h"

namespace fendal {

VoiceRoomUserModel VoiceRoomUserModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("VoiceRoomUserModel"));
    VoiceRoomUserModel u;
    // The key is chosen first and only that one is read. An empty "user_nickname" is neither
    // missing nor null, so it is kept and "user_name" is not consulted.
    u.nickName = r.optString(JsonReader::firstPresentKey(map, QStringLiteral("user_nickname"), QStringLiteral("user_name")));
    u.avatar = r.optString(JsonReader::firstPresentKey(map, QStringLiteral("user_avatar"), QStringLiteral("avatar")));
    u.userId = r.optInt(QStringLiteral("user_id"));
    u.userRandomUid = r.optInt(QStringLiteral("user_random_uid"));
    u.userUuid = r.optString(QStringLiteral("user_uuid"));
    u.channelName = r.optString(QStringLiteral("channel_name"));
    u.status = r.optInt(QStringLiteral("status"));
    u.voiceStatus = r.optInt(QStringLiteral("voice_status"));
    u.shareStatus = r.optInt(QStringLiteral("share_status"));
    return u;
}

VoiceRoomModel VoiceRoomModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("VoiceRoomModel"));
    // An answer without "room_id" gives a model with a null id and no error, so callers have to
    // test it.
    return VoiceRoomModel{.roomId = r.optInt(QStringLiteral("room_id"))};
}

ApplyShareScreenModel ApplyShareScreenModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ApplyShareScreenModel"));
    return ApplyShareScreenModel{.bol = r.optBool(QStringLiteral("bol")), .userId = r.optInt(QStringLiteral("user_id"))};
}

namespace {
// Both writers draw on this list. Its order counts for toJsonText only, as QJsonObject orders keys
// itself.
OrderedJsonObject members(const ApplyShareScreenModel &m)
{
    return {{QStringLiteral("bol"), orNull(m.bol)}, {QStringLiteral("user_id"), orNull(m.userId)}};
}
} // namespace

QJsonObject ApplyShareScreenModel::toJson() const
{
    QJsonObject out;
    for (const auto &[key, value] : members(*this))
        out.insert(key, value);
    return out;
}

QByteArray ApplyShareScreenModel::toJsonText() const
{
    return orderedJsonText(members(*this));
}

// The keys are in camel case except "device_type". Keep the spellings: a misspelt key reads as
// missing and raises no error.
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

MeetingRecordModel MeetingRecordModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("MeetingRecordModel"));
    MeetingRecordModel m;
    m.summaryId = r.optInt(QStringLiteral("summary_id"));
    m.roomId = r.optInt(QStringLiteral("room_id"));
    m.title = r.optString(QStringLiteral("title"));
    m.creatorId = r.optInt(QStringLiteral("creator_id"));
    m.createTime = r.optInt(QStringLiteral("create_time"));
    m.updateTime = r.optInt(QStringLiteral("update_time"));
    m.endTime = r.optInt(QStringLiteral("end_time"));
    // An empty array enters this branch and stores an empty list, while a missing one skips it and
    // leaves `users` null.
    if (const std::optional<QJsonArray> users = r.optArray(QStringLiteral("users"))) {
        QList<VoiceRoomUserModel> list;
        list.reserve(users->size());
        // The position goes into the context given to toObject: the second participant is named
        // MeetingRecordModel."users"[1].
        for (qsizetype i = 0; i < users->size(); ++i)
            list << VoiceRoomUserModel::fromMap(
                JsonReader::toObject(users->at(i), QStringLiteral("MeetingRecordModel.\"users\"[%1]").arg(i)));
        m.users = std::move(list);
    }
    return m;
}

// No member is required here, so an empty object gives an item made of nulls.
MeetingRecordContentModel MeetingRecordContentModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("MeetingRecordContentModel"));
    MeetingRecordContentModel m;
    m.itemId = r.optInt(QStringLiteral("item_id"));
    m.summaryId = r.optInt(QStringLiteral("summary_id"));
    m.content = r.optString(QStringLiteral("content"));
    m.creatorId = r.optInt(QStringLiteral("creator_id"));
    m.creatorName = r.optString(QStringLiteral("creator_name"));
    m.operatorId = r.optInt(QStringLiteral("operator_id"));
    m.createTime = r.optInt(QStringLiteral("create_time"));
    m.updateTime = r.optInt(QStringLiteral("update_time"));
    return m;
}

} // namespace fendal
