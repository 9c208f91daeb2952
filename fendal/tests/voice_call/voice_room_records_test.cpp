// The room records the voice-call service reads and writes, and the event enumerations' text forms.
#include "model/agora_token.h"
#include "model/voice_room_events.h"
#include "model/voice_room_models.h"
#include "util/json_reader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace fendal;

namespace {
// Parses a literal of a test. QJsonDocument::fromJson gives a null document on a syntax error and
// its object() is empty, so a mistyped literal shows up as missing keys and not as a parse
// failure.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

TEST(VoiceRoomRecordsTest, TokensAndShareAnswersWriteTheirKeysInOrderWithNulls)
{
    const AgoraToken token = AgoraToken::fromJson(object(R"({"token": "t", "user_random_id": 77000001})"));
    // The comparison is on bytes, so it fixes the layout as well as the values: the two absent
    // fields are written as explicit nulls, and the keys stand in alphabetical order.
    EXPECT_EQ(token.toJsonText(), QByteArray(R"({"share_token":null,"token":"t","user_id":null,"user_random_id":77000001})"));
    EXPECT_EQ(AgoraToken::fromJson(token.toJson()), token);

    const ApplyShareScreenModel share = ApplyShareScreenModel::fromJson(object(R"({"user_id": 5})"));
    EXPECT_FALSE(share.bol);
    EXPECT_EQ(share.toJsonText(), QByteArray(R"({"bol":null,"user_id":5})"));
    // A number is not read as a boolean: 1 throws instead of becoming true.
    EXPECT_THROW(ApplyShareScreenModel::fromJson(object(R"({"bol": 1})")), JsonTypeError);
}

TEST(VoiceRoomRecordsTest, RoomAndVoiceCallMessage)
{
    // This id is 2^53 + 1, the smallest positive integer a double cannot hold. Read through a
    // double it would come back as 9007199254740992, so equality shows that the id stays a 64-bit
    // integer.
    EXPECT_EQ(VoiceRoomModel::fromJson(object(R"({"room_id": 9007199254740993})")).roomId, 9007199254740993LL);
    EXPECT_FALSE(VoiceRoomModel::fromJson(object(R"({"room_id": null})")).roomId);
    EXPECT_THROW(VoiceRoomModel::fromJson(object(R"({"room_id": "9"})")), JsonTypeError);

    const auto m = VoiceCallMessageModel::fromJson(object(
        R"({"messageType": "rejectToSelf", "engineChannel": "g1", "isGroup": true, "groupId": 4, "groupName": "G", "userId": 3, "device_type": 2})"));
    EXPECT_EQ(m, (VoiceCallMessageModel{QStringLiteral("rejectToSelf"), QStringLiteral("g1"), true, 4, QStringLiteral("G"), 2}));
    // "userId" is not kept, but a text there fails the parse.
    EXPECT_THROW(VoiceCallMessageModel::fromJson(object(R"({"userId": "3"})")), JsonTypeError);
    // No key is required: an empty object gives the default record.
    EXPECT_EQ(VoiceCallMessageModel::fromJson({}), VoiceCallMessageModel{});
}

TEST(VoiceRoomRecordsTest, EnumerationTextForms)
{
    EXPECT_EQ(toString(VoiceRoomUserOfflineReasonType::userOfflineBecomeAudience),
              QStringLiteral("VoiceRoomUserOfflineReasonType.userOfflineBecomeAudience"));
    EXPECT_EQ(toString(VoiceRoomLocalVideoStreamState::localVideoStreamStateEncoding),
              QStringLiteral("VoiceRoomLocalVideoStreamState.localVideoStreamStateEncoding"));
    EXPECT_EQ(toString(VoiceRoomLocalVideoStreamReason::localVideoStreamReasonOk),
              QStringLiteral("VoiceRoomLocalVideoStreamReason.localVideoStreamReasonOk"));
    EXPECT_EQ(toString(VoiceRoomLocalVideoStreamReason::localVideoStreamReasonScreenCaptureDisplayDisconnected),
              QStringLiteral("VoiceRoomLocalVideoStreamReason.localVideoStreamReasonScreenCaptureDisplayDisconnected"));
    // The number is pinned beside the text, because an enumerator added or removed earlier in the
    // list could shift it while the text stayed the same.
    EXPECT_EQ(int(VoiceRoomLocalVideoStreamReason::localVideoStreamReasonScreenCaptureDisplayDisconnected), 26);
}
