#pragma once

#include "model/conversation_model.h"
#include "database/db_conversation.h"
#include "database/db_message.h"
#include "model/message_model.h"

namespace fendal {

// Rows and records of the user, group and common stores (their conversions live beside those stores).
struct DbUser;
struct DbGroup;
struct DbGroupMember;
struct DBPinMessage;
struct DBMeetingRecord;
struct DBVoiceRoomUser;
struct DBMeetingRecordContent;
struct UserModel;
struct GroupModel;
struct GroupMemberModel;
struct PinMessageModel;
struct MeetingRecordModel;
struct VoiceRoomUserModel;
struct MeetingRecordContentModel;

// The static conversions between the stores' rows and the library's records.
class DatabaseConverter {
public:
    // A new row (not yet stored) from the message: `channel` "" when it has none, `replyMsg`
    // the JSON text of the replied-to message, `translatedLanguage` null.
    static DBMessage toDbMessage(const MessageModel &message);
    // A new model from the row: `status` 0 when the row has none; `replyMsg` decoded from its
    // JSON text (left null when that is empty or malformed); `translatedLanguage` not read.
    static MessageModelPtr toMessageModel(const DBMessage &row);
    // The same, taking the row's values over (no copy of its texts).
    static MessageModelPtr toMessageModel(DBMessage &&row);

    static ConversationModel toConversation(const DbConversation &row);
    static ConversationModel toConversation(DbConversation &&row);
    static DbConversation toDbConversation(const ConversationModel &model);

    // The compact JSON text of a message's JSON form, as rows keep messages.
    static QString messageJsonText(const MessageModel &message);
    static QString messageJsonText(const MessageFields &fields);
    // The JSON text of the message a row holds (without its own replied-to message), as a
    // reply's copy of its target is written.
    static QString rowJsonText(const DBMessage &row);

    // User store: channelId and status stay empty, the model's type and status are not stored;
    // back, every value as stored (an empty avatar or sex stays empty) and the view flags cleared.
    static DbUser toDbUser(const UserModel &user);
    static UserModel toUser(const DbUser &row);

    // Group store: a missing id becomes 0, a missing member list an empty one; back, the member
    // list is always present (in stored order) and timedMsgLong and randomUid are not read.
    static DbGroup toDbGroup(const GroupModel &group);
    static DbGroupMember toDbGroupMember(const GroupMemberModel &member);
    static GroupModel toGroup(const DbGroup &row);
    static GroupMemberModel toGroupMember(const DbGroupMember &row);

    // Common store: a pin's message is kept as the JSON text of its JSON form ("null" without one).
    static DBPinMessage toDbPinMessage(const PinMessageModel &pin);
    // Fails when messageJson is neither "null", empty nor the JSON text of an object.
    static PinMessageModel toPinMessageModel(const DBPinMessage &row);
    static DBMeetingRecord toDbMeetingRoomRecord(const MeetingRecordModel &record);
    static DBVoiceRoomUser toDBVoiceRoomUser(const VoiceRoomUserModel &user);
    static MeetingRecordModel toMeetingRecordModel(const DBMeetingRecord &row);
    static VoiceRoomUserModel toVoiceRoomUserModel(const DBVoiceRoomUser &row);
    static MeetingRecordContentModel toMeetingRoomRecordContentModel(const DBMeetingRecordContent &row);
    static DBMeetingRecordContent toDbMeetingRecordContent(const MeetingRecordContentModel &item);
};

} // namespace fendal
