/*
 * Declares the server operations for voice rooms and for meeting records with their content items,
 * each as a QCoro task built on BaseApi, which owns the HTTP client and turns failed replies into
 * IMError. Most methods hand back the raw envelope, whose data is still an unconverted QJsonValue
 * and is absent when the server sent null or nothing. The Agora token, the full meeting list and
 * the content list come back as model types instead, so their callers see no status or msg. Rooms
 * are addressed by channel name, records and items by numeric id.
 */
#pragma once

#include "network/api/api_support.h"
#include "network/base_api.h"
#include "model/agora_token.h"
#include "model/voice_room_models.h"

#include <QJsonArray>
#include <QList>
#include <optional>

namespace fendal {

// Voice rooms (the server keeps them and announces every change) and their meeting records.
// A room is named by "channel_name", the chat channel it belongs to.
class VoiceCallApi : public BaseApi {
public:
    // The error map comes before the context here, while BaseApi takes the context first, so the
    // two change places on the way to the base. Neither the stores nor the login data has a
    // default as in the base; with a null pointer, accountStores() or loginUser() throws when it
    // is called.
    VoiceCallApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    // The paths have no leading slash because post() takes them relative to the configured base
    // address. As inline static members they need no definition in a source file.
    static inline const QString createRoomPath = QStringLiteral("agora/v1/channel/create/room");
    // The one path under agora/v2; the others are under v1, so the version cannot move into a
    // shared prefix.
    static inline const QString agoraTokenPath = QStringLiteral("agora/v2/agora/token");
    static inline const QString joinRoomPath = QStringLiteral("agora/v1/channel/join/room");
    static inline const QString cancelJoinRoomPath = QStringLiteral("agora/v1/channel/cancel/join/room");
    static inline const QString leaveRoomPath = QStringLiteral("agora/v1/channel/leave/room");
    static inline const QString roomUserListPath = QStringLiteral("agora/v1/channel/room/user/list");
    static inline const QString inviteUsersPath = QStringLiteral("agora/v1/channel/invite/users");
    static inline const QString createShareScreenPath = QStringLiteral("agora/v1/channel/create/share/screen");
    static inline const QString closeShareScreenPath = QStringLiteral("agora/v1/channel/close/share/screen");
    static inline const QString openVoicePath = QStringLiteral("agora/v1/channel/open/voice/status");
    static inline const QString closeVoicePath = QStringLiteral("agora/v1/channel/close/voice/status");
    static inline const QString summaryListPath = QStringLiteral("agora/v1/meeting/summary/list");
    static inline const QString summaryAllListPath = QStringLiteral("agora/v1/meeting/summary/all_list");
    static inline const QString summaryCreatePath = QStringLiteral("agora/v1/meeting/summary/create");
    static inline const QString summaryUpdatePath = QStringLiteral("agora/v1/meeting/summary/update");
    static inline const QString summaryDeletePath = QStringLiteral("agora/v1/meeting/summary/del");
    static inline const QString itemListPath = QStringLiteral("agora/v1/meeting/summary/item/list");
    static inline const QString itemCreatePath = QStringLiteral("agora/v1/meeting/summary/item/create");
    static inline const QString itemUpdatePath = QStringLiteral("agora/v1/meeting/summary/item/update");
    // Differs from the path that deletes a whole record by the "item" segment alone.
    static inline const QString itemDeletePath = QStringLiteral("agora/v1/meeting/summary/item/del");

    // Rooms. `invited`: the user joins on an invitation the instance received.
    QCoro::Task<RawApiResponse> createVideoRoom(QString channel, CancelHandlePtr cancelToken);
    QCoro::Task<AgoraToken> getAgoraToken(QString channel, bool invited);
    QCoro::Task<RawApiResponse> joinVideoRoom(QString channel, bool invited);
    QCoro::Task<RawApiResponse> refuseJoinVideoRoom(QString channel);
    QCoro::Task<RawApiResponse> leaveVideoRoom(QString channel);
    // Here and in inviteMemberJoinRoom the cancel handle comes first, while the other methods that
    // accept one take it last.
    QCoro::Task<RawApiResponse> getVideoRoomUserList(CancelHandlePtr cancelToken, QString channel);
    // `invitees`: one {"user_id"} object per invited user.
    QCoro::Task<RawApiResponse> inviteMemberJoinRoom(CancelHandlePtr cancelToken, QString channel, bool isGroup,
                                                     QJsonArray invitees);
    QCoro::Task<RawApiResponse> applyShareScreen(QString channel, CancelHandlePtr cancelToken);
    // Offers no cancel handle, unlike applyShareScreen, so a caller cannot call the request off
    // through this interface.
    QCoro::Task<RawApiResponse> stopShareScreen(QString channel);
    QCoro::Task<RawApiResponse> openMicrophoneStatus(QString channel);
    // `userId`: whose microphone is closed; 0 for the user's own.
    QCoro::Task<RawApiResponse> closeMicrophone(QString channel, qint64 userId);

    // Meeting records. The two list operations also write what they return into the common store,
    // without waiting for the write.
    QCoro::Task<RawApiResponse> getMeetingRecordList(qint64 roomId, CancelHandlePtr cancelToken);
    // Both numbers are qint64, so swapping limit and offset still compiles. The default handle is
    // a null pointer: the caller then has nothing to cancel with.
    QCoro::Task<QList<MeetingRecordModel>> getAllMeetingList(qint64 limit, qint64 offset, CancelHandlePtr cancelToken = {});
    // Takes the room's id, while updating and deleting take the record's own summaryId; both are
    // qint64, so the compiler does not catch a mix-up.
    QCoro::Task<RawApiResponse> createMeetingRecord(qint64 roomId, QString title, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> updateMeetingRecord(qint64 summaryId, QString title, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> deleteMeetingRecord(qint64 summaryId, CancelHandlePtr cancelToken);
    // Pages by offset alone: unlike getAllMeetingList, the caller cannot choose the page size.
    QCoro::Task<QList<MeetingRecordContentModel>> getMeetingContentList(qint64 summaryId, qint64 offset,
                                                                       CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> createMeetingContent(qint64 summaryId, QString content, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> updateMeetingContent(qint64 itemId, QString content, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> deleteMeetingContent(qint64 itemId, CancelHandlePtr cancelToken);
};

} // namespace fendal
