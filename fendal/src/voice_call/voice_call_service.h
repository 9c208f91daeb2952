#pragma once

#include "model/voice_room_models.h"
#include "util/cancel_token.h"
#include "voice_call/rtc/rtc_engine.h"
#include "voice_call/voice_room_event_handler.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class IMError;
class InstanceContext;
class InstanceStores;
class LoginUserData;
class VoiceCallApi;
class VoiceCallServiceCore;

// The account's side of voice rooms: the server's room endpoints, and through its core the
// real-time engine of the current call. A room is named by its chat channel, which is also the
// engine's channel. Every request fails with the endpoint's IMError.
class VoiceCallService {
public:
    VoiceCallService(InstanceContext &context, VoiceCallApi &api, rtc::IRtcEngine &engine, LoginUserData &loginUser,
                     InstanceStores &stores);
    ~VoiceCallService();
    VoiceCallService(const VoiceCallService &) = delete;
    VoiceCallService &operator=(const VoiceCallService &) = delete;

    // The engine's application id; no room can be joined while it is empty.
    void setVoiceCallAppId(QString appId) { m_appId = std::move(appId); }
    QString voiceCallAppId() const { return m_appId; }

    VoiceCallServiceCore &serviceCore();

    // ---- rooms and the call ----

    QCoro::Task<bool> createVoiceRoom(QString channel, ImCancelToken cancelToken);
    // Token, the server's join (as the invited user or as the one who starts or joins from the
    // chat), then the engine: the user joins muted. Every failure reaches `onError` and yields
    // nothing; `onJoined` runs once the engine has joined the channel.
    QCoro::Task<std::optional<VoiceRoomModel>> joinVoiceRoom(QString channel, bool invited, VoiceRoomEventHandler handler,
                                                             std::function<void(const IMError &)> onError,
                                                             std::function<void()> onJoined);
    QCoro::Task<bool> refuseJoinVoiceRoom(QString channel);
    // Refreshes the newest meetings in the background, then with `isManual` tells the server
    // (a refusal fails and leaves the engine running) and ends the call.
    QCoro::Task<bool> leaveVoiceRoom(QString channel, bool isManual = false);
    QCoro::Task<bool> inviteMemberJoinRoom(ImCancelToken cancelToken, QString channel, bool isGroup, QList<qint64> userIds);
    // The room's first 100 users in the server's order.
    QCoro::Task<QList<VoiceRoomUserModel>> fetchVoiceRoomUserList(ImCancelToken cancelToken, QString channel);

    // Opening: whether the server granted a screen-sharing slot.
    QCoro::Task<bool> applyShareScreen(QString channel, ImCancelToken cancelToken);
    // Closing: stops the capture and leaves the sharing connection, then tells the server; a
    // refusal or a lost answer fails, the capture ended all the same.
    QCoro::Task<ApplyShareScreenModel> stopScreenShare(QString channel);
    // Opening unmutes the user once the server agreed. Closing needs `userId`: 0 closes the
    // user's own microphone (and mutes it), another closes that member's on the server only.
    QCoro::Task<bool> setMicrophone(QString channel, bool open, std::optional<qint64> userId = std::nullopt);

    // Capture of a display or window, then the sharing connection joins.
    QCoro::Task<> startPCScreenShare(rtc::ScreenCaptureSourceInfo source);
    // The displays and windows that can be captured, with thumbnails and icons.
    QCoro::Task<QList<rtc::ScreenCaptureSourceInfo>> fetchPCScreenCaptureSources();
    // The view of a remote user's shared screen; needs a running call.
    std::shared_ptr<rtc::RtcVideoView> createScreenShareVideoView(qint64 uid);

    // ---- meeting records ----

    // The meetings of one room, at most 100, always from the server; nothing is stored.
    QCoro::Task<QList<MeetingRecordModel>> fetchMeetingRecordList(qint64 roomId, ImCancelToken cancelToken);
    // One page of 50 meetings of all rooms: a stored page at once (refreshed from the server in
    // the background, failures ignored), else the server's page, which is stored.
    QCoro::Task<QList<MeetingRecordModel>> fetchAllMeetingRecordList(qint64 offset, ImCancelToken cancelToken);
    QCoro::Task<MeetingRecordModel> createMeetingRecord(qint64 roomId, QString title, ImCancelToken cancelToken);
    // Renames the meeting.
    QCoro::Task<MeetingRecordModel> updateMeetingRecord(qint64 summaryId, QString title, ImCancelToken cancelToken);
    // Also removes the meeting and its items from the store, so that no stored page shows it again.
    QCoro::Task<bool> deleteMeetingRecord(qint64 summaryId, ImCancelToken cancelToken);
    // One page of 100 items of a meeting: with `isLocalFirst` a stored page at once (refreshed in
    // the background), otherwise always the server's page, which is stored.
    QCoro::Task<QList<MeetingRecordContentModel>> fetchMeetingRecordContentList(qint64 summaryId, qint64 offset,
                                                                              ImCancelToken cancelToken,
                                                                              bool isLocalFirst = false);
    // An answer without "item" gives an item with every member null.
    QCoro::Task<MeetingRecordContentModel> createMeetingRecordContent(qint64 summaryId, QString content,
                                                                     ImCancelToken cancelToken);
    QCoro::Task<bool> updateMeetingRecordContent(qint64 itemId, QString content, ImCancelToken cancelToken);
    // Also removes the item from the store.
    QCoro::Task<bool> deleteMeetingRecordContent(qint64 itemId, ImCancelToken cancelToken);

private:
    void log(const QString &text) const;

    QPointer<InstanceContext> m_context;
    VoiceCallApi &m_api;
    rtc::IRtcEngine &m_engine;
    LoginUserData &m_loginUser;
    InstanceStores &m_stores;
    std::unique_ptr<VoiceCallServiceCore> m_serviceCore;
    QString m_appId;
};

} // namespace fendal
