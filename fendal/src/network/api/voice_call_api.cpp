/*
 * Sends the requests for call rooms, screen sharing, microphones and meeting records. The class
 * code here keeps no call state of its own: each method gets the channel name or record id it
 * needs, builds a JSON body and awaits api::send. Most methods hand back the raw reply, while the
 * Agora token, the meeting list and the content list are read into models. Those two lists are
 * also written to the common database in the background, so the caller gets them without waiting
 * for the write.
 */
#include "network/api/voice_call_api.h"

#include "context/instance_context.h"
#include "database/common_database.h"
#include "database/instance_stores.h"
#include "storage/login_user_data.h"
#include "util/detached.h"

namespace fendal {

using api::readReply;

namespace {
// The body for requests that need nothing but the channel. Methods with further keys build their
// own object, so a key added here would reach creating and leaving a room, both screen sharing
// calls and opening the microphone.
QJsonObject channelBody(const QString &channel)
{
    return QJsonObject{{QStringLiteral("channel_name"), channel}};
}
} // namespace

// As in UserApi, the context and the error map change places on the way to BaseApi.
VoiceCallApi::VoiceCallApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<RawApiResponse> VoiceCallApi::createVideoRoom(QString channel, CancelHandlePtr cancelToken)
{
    const QJsonObject body = channelBody(channel);
    co_return co_await api::send(*this, createRoomPath, body, std::move(cancelToken));
}

QCoro::Task<AgoraToken> VoiceCallApi::getAgoraToken(QString channel, bool invited)
{
    // An invited user asks with role 2, the one who was not invited with role 1. The flag should
    // match the one given to joinVideoRoom for the same call.
    const QJsonObject body{{QStringLiteral("channel_name"), channel}, {QStringLiteral("role"), invited ? 2 : 1}};
    const RawApiResponse response = co_await api::send(*this, agoraTokenPath, body);
    co_return readReply(context, [&] { return AgoraToken::fromJson(api::requiredDataObject(response.data)); });
}

QCoro::Task<RawApiResponse> VoiceCallApi::joinVideoRoom(QString channel, bool invited)
{
    // The flag picks the operation: an invited user sends 1, anyone else sends 5 and adds
    // "active_user" below. refuseJoinVideoRoom uses the same key with 2, on another endpoint.
    QJsonObject body{{QStringLiteral("channel_name"), channel},
                     {QStringLiteral("operate_type"), invited ? 1 : 5},
                     {QStringLiteral("device_type"), 3}};
    if (!invited) {
        // The reference is used only before the wait; the ids are copied into the body, so a later
        // change of the login does not alter the request.
        const LoginUserData &user = loginUser();
        body.insert(QStringLiteral("active_user"), QJsonObject{{QStringLiteral("user_id"), user.userId()},
                                                               {QStringLiteral("user_random_uid"), user.randomUid()},
                                                               {QStringLiteral("is_stranger"), 1}});
    }
    co_return co_await api::send(*this, joinRoomPath, body);
}

QCoro::Task<RawApiResponse> VoiceCallApi::refuseJoinVideoRoom(QString channel)
{
    const QJsonObject body{{QStringLiteral("channel_name"), channel}, {QStringLiteral("operate_type"), 2}};
    co_return co_await api::send(*this, cancelJoinRoomPath, body);
}

QCoro::Task<RawApiResponse> VoiceCallApi::leaveVideoRoom(QString channel)
{
    const QJsonObject body = channelBody(channel);
    co_return co_await api::send(*this, leaveRoomPath, body);
}

QCoro::Task<RawApiResponse> VoiceCallApi::getVideoRoomUserList(CancelHandlePtr cancelToken, QString channel)
{
    // Asks for the first 100 users only. The offset is fixed, so a room with more than that would
    // need paging added here.
    const QJsonObject body{{QStringLiteral("channel_name"), channel},
                           {QStringLiteral("limit"), 100},
                           {QStringLiteral("offset"), 0}};
    co_return co_await api::send(*this, roomUserListPath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::inviteMemberJoinRoom(CancelHandlePtr cancelToken, QString channel, bool isGroup,
                                                               QJsonArray invitees)
{
    // A group chat is sent as type 2 and a single chat as type 1. The invitees are passed on
    // unchecked, so the caller must already have them in the form the server expects, and an empty
    // array is sent as it is. The time-out is the same for every invitation.
    const QJsonObject body{{QStringLiteral("channel_name"), channel},
                           {QStringLiteral("chat_type"), isGroup ? 2 : 1},
                           {QStringLiteral("invite_user_list"), invitees},
                           {QStringLiteral("time_out"), 60}};
    co_return co_await api::send(*this, inviteUsersPath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::applyShareScreen(QString channel, CancelHandlePtr cancelToken)
{
    const QJsonObject body = channelBody(channel);
    co_return co_await api::send(*this, createShareScreenPath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::stopShareScreen(QString channel)
{
    const QJsonObject body = channelBody(channel);
    co_return co_await api::send(*this, closeShareScreenPath, body);
}

QCoro::Task<RawApiResponse> VoiceCallApi::openMicrophoneStatus(QString channel)
{
    const QJsonObject body = channelBody(channel);
    co_return co_await api::send(*this, openVoicePath, body);
}

// Names the user whose microphone is meant, unlike openMicrophoneStatus, which sends just the
// channel.
QCoro::Task<RawApiResponse> VoiceCallApi::closeMicrophone(QString channel, qint64 userId)
{
    const QJsonObject body{{QStringLiteral("channel_name"), channel}, {QStringLiteral("other_user_id"), userId}};
    co_return co_await api::send(*this, closeVoicePath, body);
}

// Returns the raw reply for one room, limited to the first 100 records, and stores nothing.
// getAllMeetingList covers all rooms, lets the caller page and keeps what it reads.
QCoro::Task<RawApiResponse> VoiceCallApi::getMeetingRecordList(qint64 roomId, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("room_id"), roomId}, {QStringLiteral("limit"), 100}, {QStringLiteral("offset"), 0}};
    co_return co_await api::send(*this, summaryListPath, body, std::move(cancelToken));
}

QCoro::Task<QList<MeetingRecordModel>> VoiceCallApi::getAllMeetingList(qint64 limit, qint64 offset,
                                                                       CancelHandlePtr cancelToken)
{
    // The offset goes to the server unchanged and so counts records: with a limit of 20 the second
    // page starts at offset 20. "asc" is false on every page, which keeps the order the same while
    // paging.
    const QJsonObject body{{QStringLiteral("asc"), false}, {QStringLiteral("limit"), limit}, {QStringLiteral("offset"), offset}};
    const RawApiResponse response = co_await api::send(*this, summaryAllListPath, body, std::move(cancelToken));
    const QList<MeetingRecordModel> records = readReply(context, [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        // A missing "list" is treated as an empty array, so the caller gets an empty list instead
        // of an error.
        return api::mapObjects<MeetingRecordModel>(r.optArray(QStringLiteral("list")).value_or(QJsonArray()),
                                                   &MeetingRecordModel::fromJson, QStringLiteral("data.list"));
    });
    // The write is not awaited: the store may still lack these records when the caller receives
    // them, so use the returned list rather than reading it back at once. An empty list is passed
    // on as well.
    runDetached(accountStores().commonDatabase().saveMeetingRecords(records), context,
                QStringLiteral("VoiceCallApi getAllMeetingList"));
    co_return records;
}

// A record is created under a room id, but changed and deleted by its own summary id. These three
// calls leave the common database alone; what getAllMeetingList stored earlier stays until
// something else writes it.
QCoro::Task<RawApiResponse> VoiceCallApi::createMeetingRecord(qint64 roomId, QString title, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("room_id"), roomId}, {QStringLiteral("title"), title}};
    co_return co_await api::send(*this, summaryCreatePath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::updateMeetingRecord(qint64 summaryId, QString title, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("summary_id"), summaryId}, {QStringLiteral("title"), title}};
    co_return co_await api::send(*this, summaryUpdatePath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::deleteMeetingRecord(qint64 summaryId, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("summary_id"), summaryId}};
    co_return co_await api::send(*this, summaryDeletePath, body, std::move(cancelToken));
}

QCoro::Task<QList<MeetingRecordContentModel>> VoiceCallApi::getMeetingContentList(qint64 summaryId, qint64 offset,
                                                                                 CancelHandlePtr cancelToken)
{
    // The page size is fixed at 100 here, so the caller moves on in steps of 100: offsets 0, 100,
    // 200.
    const QJsonObject body{{QStringLiteral("summary_id"), summaryId},
                           {QStringLiteral("limit"), 100},
                           {QStringLiteral("offset"), offset}};
    const RawApiResponse response = co_await api::send(*this, itemListPath, body, std::move(cancelToken));
    const QList<MeetingRecordContentModel> items = readReply(context, [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        return api::mapObjects<MeetingRecordContentModel>(r.optArray(QStringLiteral("list")).value_or(QJsonArray()),
                                                          &MeetingRecordContentModel::fromJson,
                                                          QStringLiteral("data.list"));
    });
    // Saved in the background like the meeting list, with the same consequence: the returned items
    // can be ahead of the store.
    runDetached(accountStores().commonDatabase().saveMeetingRecordContents(items), context,
                QStringLiteral("VoiceCallApi getMeetingContentList"));
    co_return items;
}

// New content is attached to a record through the summary id; updating and deleting then use the
// item id alone, so the two ids must not be mixed up, although both are plain qint64 values.
QCoro::Task<RawApiResponse> VoiceCallApi::createMeetingContent(qint64 summaryId, QString content, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("summary_id"), summaryId}, {QStringLiteral("content"), content}};
    co_return co_await api::send(*this, itemCreatePath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::updateMeetingContent(qint64 itemId, QString content, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("item_id"), itemId}, {QStringLiteral("content"), content}};
    co_return co_await api::send(*this, itemUpdatePath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> VoiceCallApi::deleteMeetingContent(qint64 itemId, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("item_id"), itemId}};
    co_return co_await api::send(*this, itemDeletePath, body, std::move(cancelToken));
}

} // namespace fendal
