// DatabaseConverter: the common store's rows (pins, meeting records, participants, contents).
#include "database/database_converter.h"

#include "database/db_common.h"
#include "model/pin_message_model.h"
#include "util/json_reader.h"
#include "model/voice_room_models.h"

namespace fendal {

// A pin without an id is stored under the empty text, because the row's key cannot be absent.
DBPinMessage DatabaseConverter::toDbPinMessage(const PinMessageModel &pin)
{
    DBPinMessage row;
    row.id = pin.id.value_or(QString());
    row.channel = pin.channel;
    row.pubTimeServer = pin.pubTimeServer;
    row.isDeleted = pin.isDeleted;
    row.userID = pin.userId;
    row.updateTime = pin.updateTime;
    // A pin without a message stores the four-letter text null, so the conversion back has to
    // treat that text as no message.
    row.messageJson = pin.message ? messageJsonText(*pin.message) : QStringLiteral("null");
    return row;
}

PinMessageModel DatabaseConverter::toPinMessageModel(const DBPinMessage &row)
{
    PinMessageModel pin;
    pin.id = row.id;
    pin.channel = row.channel;
    pin.pubTimeServer = row.pubTimeServer;
    pin.isDeleted = row.isDeleted;
    pin.userId = row.userID;
    pin.updateTime = row.updateTime;
    // A null column, empty text and the exact text "null" all mean no message, and pin.message
    // then keeps its default. Anything else goes to the parser, so "{}" is decoded as a message
    // object.
    if (row.messageJson && !row.messageJson->isEmpty() && *row.messageJson != QLatin1String("null"))
        pin.message = MessageModel::fromJson(JsonReader::parseObject(row.messageJson->toUtf8(), QStringLiteral("DBPinMessage.messageJson")));
    return pin;
}

// A missing user id becomes 0. As userId is the key of the row, participants without an id all
// share key 0.
DBVoiceRoomUser DatabaseConverter::toDBVoiceRoomUser(const VoiceRoomUserModel &user)
{
    DBVoiceRoomUser row;
    row.userId = user.userId.value_or(0);
    row.nickName = user.nickName;
    row.avatar = user.avatar;
    row.randomUid = user.userRandomUid;
    row.uuid = user.userUuid;
    row.chatChannel = user.channelName;
    row.status = user.status;
    row.voiceStatus = user.voiceStatus;
    row.shareStatus = user.shareStatus;
    // toVoiceRoomUserModel does not carry this flag over, so a row holding true that goes to a
    // model and back ends up false.
    row.isGroupMember = false;
    return row;
}

VoiceRoomUserModel DatabaseConverter::toVoiceRoomUserModel(const DBVoiceRoomUser &row)
{
    VoiceRoomUserModel user;
    user.nickName = row.nickName;
    user.avatar = row.avatar;
    // Set even when the row holds 0, so an id that was missing in the model returns as 0, not as
    // absent.
    user.userId = row.userId;
    user.userRandomUid = row.randomUid;
    user.userUuid = row.uuid;
    user.channelName = row.chatChannel;
    user.status = row.status;
    user.voiceStatus = row.voiceStatus;
    user.shareStatus = row.shareStatus;
    return user;
}

DBMeetingRecord DatabaseConverter::toDbMeetingRoomRecord(const MeetingRecordModel &record)
{
    DBMeetingRecord row;
    row.summaryId = record.summaryId.value_or(0);
    row.roomId = record.roomId;
    row.title = record.title;
    row.creatorId = record.creatorId;
    row.createTime = record.createTime;
    row.updateTime = record.updateTime;
    row.endTime = record.endTime;
    // A missing participant list and an empty one both leave userList empty, so the row cannot
    // tell them apart.
    if (record.users) {
        for (const VoiceRoomUserModel &user : *record.users)
            row.userList << toDBVoiceRoomUser(user);
    }
    return row;
}

MeetingRecordModel DatabaseConverter::toMeetingRecordModel(const DBMeetingRecord &row)
{
    MeetingRecordModel record;
    record.summaryId = row.summaryId;
    record.roomId = row.roomId;
    record.title = row.title;
    record.creatorId = row.creatorId;
    record.createTime = row.createTime;
    record.updateTime = row.updateTime;
    record.endTime = row.endTime;
    // The list is built even for a record without participants: users is then present and empty.
    // Participants keep the row's order.
    QList<VoiceRoomUserModel> users;
    users.reserve(row.userList.size());
    for (const DBVoiceRoomUser &user : row.userList)
        users << toVoiceRoomUserModel(user);
    record.users = std::move(users);
    return record;
}

DBMeetingRecordContent DatabaseConverter::toDbMeetingRecordContent(const MeetingRecordContentModel &item)
{
    DBMeetingRecordContent row;
    // A missing item id becomes 0, the same value for each such item, and
    // toMeetingRoomRecordContentModel hands that 0 back as a present id.
    row.itemId = item.itemId.value_or(0);
    row.summaryId = item.summaryId;
    row.content = item.content;
    row.creatorId = item.creatorId;
    row.creatorName = item.creatorName;
    row.operatorId = item.operatorId;
    row.createTime = item.createTime;
    row.updateTime = item.updateTime;
    return row;
}

MeetingRecordContentModel DatabaseConverter::toMeetingRoomRecordContentModel(const DBMeetingRecordContent &row)
{
    MeetingRecordContentModel item;
    item.itemId = row.itemId;
    item.summaryId = row.summaryId;
    item.content = row.content;
    item.creatorId = row.creatorId;
    item.creatorName = row.creatorName;
    item.operatorId = row.operatorId;
    item.createTime = row.createTime;
    item.updateTime = row.updateTime;
    return item;
}

} // namespace fendal
