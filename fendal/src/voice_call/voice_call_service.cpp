/*
 * Sends voice-room requests to the server through `m_api` and passes whatever touches the
 * real-time engine to one core object, built on first use. The request methods are coroutines:
 * they await the endpoint, let its exception travel to the awaiting caller, then either read the
 * answer through `api::readReply` or return true. A call starts with `joinVoiceRoom`, which needs
 * the application id set beforehand, and ends with `leaveVoiceRoom`. Where the core is needed
 * after an await, a copied pointer to the context is checked first.
 */
#include "voice_call/voice_call_service.h"

#include "context/instance_context.h"
#include "exception/im_error.h"
#include "network/api/api_support.h"
#include "network/api/voice_call_api.h"
#include "util/detached.h"
#include "voice_call/voice_call_service_core.h"

namespace fendal {

VoiceCallService::VoiceCallService(InstanceContext &context, VoiceCallApi &api, rtc::IRtcEngine &engine,
                                   LoginUserData &loginUser, InstanceStores &stores)
    : m_context(&context), m_api(api), m_engine(engine), m_loginUser(loginUser), m_stores(stores)
{
}

VoiceCallService::~VoiceCallService() = default;

VoiceCallServiceCore &VoiceCallService::serviceCore()
{
    // The first call dereferences `m_context`, so the context must still exist then. Later calls
    // return the same core, which is how the channel, tokens and engine state carry over from one
    // method to the next.
    if (!m_serviceCore)
        m_serviceCore = std::make_unique<VoiceCallServiceCore>(*m_context, m_api, m_loginUser, m_engine);
    return *m_serviceCore;
}

void VoiceCallService::log(const QString &text) const
{
    // The write runs detached because this function is not a coroutine and cannot await it. Once
    // the context is gone the text is dropped.
    if (m_context)
        runDetached(m_context->logFile().writeToLogFile(text), m_context.data(), QStringLiteral("VoiceCallService log"));
}

QCoro::Task<bool> VoiceCallService::createVoiceRoom(QString channel, ImCancelToken cancelToken)
{
    // The answer's content is not read: true means only that the await did not throw.
    co_await m_api.createVideoRoom(channel, cancelToken.cancelToken);
    co_return true;
}

QCoro::Task<std::optional<VoiceRoomModel>> VoiceCallService::joinVoiceRoom(QString channel, bool invited,
                                                                          VoiceRoomEventHandler handler,
                                                                          std::function<void(const IMError &)> onError,
                                                                          std::function<void()> onJoined)
{
    // `m_appId` is passed as it is at this moment, so an id set later has no effect on a join
    // already under way.
    co_return co_await serviceCore().joinVideoRoom(std::move(channel), invited, std::move(handler), m_appId,
                                                   std::move(onError), std::move(onJoined));
}

QCoro::Task<bool> VoiceCallService::refuseJoinVoiceRoom(QString channel)
{
    co_await m_api.refuseJoinVideoRoom(channel);
    co_return true;
}

QCoro::Task<bool> VoiceCallService::leaveVoiceRoom(QString channel, bool isManual)
{
    // The newest meetings are stored when a room is left; this refresh fails on its own.
    runDetached(m_api.getAllMeetingList(10, 0), m_context.data(), QStringLiteral("VoiceCallService leaveVoiceRoom meetings"));
    // Without `isManual` no leave request is sent, and the call ends on this side alone.
    if (isManual) {
        // The guard lives in the coroutine's own frame, so it can be read after the await without
        // touching a member of a service that may have gone with its context.
        QPointer<InstanceContext> guard = m_context;
        co_await m_api.leaveVideoRoom(channel);
        if (!guard)
            co_return true;
    }
    serviceCore().endVoiceCall();
    co_return true;
}

QCoro::Task<bool> VoiceCallService::inviteMemberJoinRoom(ImCancelToken cancelToken, QString channel, bool isGroup,
                                                         QList<qint64> userIds)
{
    // Ids 5 and 9 become [{"user_id":5},{"user_id":9}]. An empty list is still sent, as an empty
    // array.
    QJsonArray invitees;
    for (qint64 id : userIds)
        invitees.append(QJsonObject{{QStringLiteral("user_id"), id}});
    co_await m_api.inviteMemberJoinRoom(cancelToken.cancelToken, channel, isGroup, invitees);
    co_return true;
}

QCoro::Task<QList<VoiceRoomUserModel>> VoiceCallService::fetchVoiceRoomUserList(ImCancelToken cancelToken, QString channel)
{
    const RawApiResponse response = co_await m_api.getVideoRoomUserList(cancelToken.cancelToken, channel);
    co_return api::readReply(m_context.data(), [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        return api::mapObjects<VoiceRoomUserModel>(r.array(QStringLiteral("list")), &VoiceRoomUserModel::fromMap,
                                                   QStringLiteral("data.list"));
    });
}

QCoro::Task<bool> VoiceCallService::applyShareScreen(QString channel, ImCancelToken cancelToken)
{
    const RawApiResponse response = co_await m_api.applyShareScreen(channel, cancelToken.cancelToken);
    co_return api::readReply(m_context.data(), [&] {
        // An answer without `bol` counts as not granted.
        return ApplyShareScreenModel::fromJson(api::dataObject(response.data)).bol.value_or(false);
    });
}

QCoro::Task<ApplyShareScreenModel> VoiceCallService::stopScreenShare(QString channel)
{
    // The capture and the sharing connection end whatever the server answers, or if it never does:
    // a refused or lost release must not leave the screen shared.
    serviceCore().stopScreenCapture();
    const RawApiResponse response = co_await m_api.stopShareScreen(channel);
    co_return api::readReply(m_context.data(), [&] { return ApplyShareScreenModel::fromJson(api::dataObject(response.data)); });
}

QCoro::Task<bool> VoiceCallService::setMicrophone(QString channel, bool open, std::optional<qint64> userId)
{
    QPointer<InstanceContext> guard = m_context;
    if (open) {
        // The server is asked before the stream is unmuted, so a refusal throws here and leaves
        // the user muted.
        co_await m_api.openMicrophoneStatus(channel);
        if (guard)
            serviceCore().muteLocalAudioStream(false);
        co_return true;
    }
    // Checked before the request, so a forgotten id cannot close anyone's microphone.
    if (!userId)
        throw IMError(-1, QStringLiteral("setMicrophone: closing needs the user id (0 for the user's own)"));
    co_await m_api.closeMicrophone(channel, *userId);
    if (guard && *userId == 0)
        serviceCore().muteLocalAudioStream(true);
    co_return true;
}

QCoro::Task<> VoiceCallService::startPCScreenShare(rtc::ScreenCaptureSourceInfo source)
{
    log(QStringLiteral("VoiceCallService startPCScreenShare"));
    // The core throws when no call is running. Inside a coroutine that error reaches whoever
    // awaits the task, not the line that calls this method.
    serviceCore().startScreenShare(source);
    co_return;
}

QCoro::Task<QList<rtc::ScreenCaptureSourceInfo>> VoiceCallService::fetchPCScreenCaptureSources()
{
    co_return serviceCore().getScreenCaptureSources();
}

std::shared_ptr<rtc::RtcVideoView> VoiceCallService::createScreenShareVideoView(qint64 uid)
{
    // This is a plain function, so the core's IMError is thrown straight at the caller.
    return serviceCore().createAgoraVideoView(uid);
}

} // namespace fendal
