/*
 * Runs the engine for one call at a time. `joinVideoRoom` fetches the tokens, has the server
 * accept the join, and then `initEngine` creates, configures and connects the engine;
 * `endVoiceCall`, the next join or the destructor takes it down through `releaseEngine`. Two
 * connections share `m_channel`: voice under the account's user id, and screen sharing under
 * `shareUid`. `m_engineCreated` decides whether a method has an engine to work on; without one,
 * some methods return quietly and others throw. Engine events travel back through
 * `EventTranslator` to the callbacks given at the join.
 */
#include "voice_call/voice_call_service_core.h"

#include "context/instance_context.h"
#include "exception/im_error.h"
#include "network/api/api_support.h"
#include "network/api/voice_call_api.h"
#include "storage/login_user_data.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

namespace fendal {

using namespace rtc;

namespace {

// Shared by `releaseEngine` and `endVoiceCall`, so a failed unregistering and a failed leave or
// release carry the same prefix in the log.
const QString kEndCallError = QStringLiteral("VoiceCallManager onHangUpVideoTap unregisterEventHandler error: ");

VoiceRoomConnection toRoom(const RtcConnection &c)
{
    return VoiceRoomConnection{.localUid = c.localUid};
}

VoiceRoomStats toRoom(const RtcStats &s)
{
    return VoiceRoomStats{.userCount = s.userCount};
}

// A free function because the translator has no pointer to the core, yet has to write to the same
// log.
void logTo(const QPointer<InstanceContext> &context, const QString &text)
{
    if (context)
        runDetached(context->logFile().writeToLogFile(text), context.data(), QStringLiteral("VoiceCallService log"));
}

} // namespace

// Translates the engine's events into the caller's callbacks. A failing callback is written to
// the log: it must not unwind into the engine.
class VoiceCallServiceCore::EventTranslator : public IRtcEngineEventHandler {
public:
    EventTranslator(QPointer<InstanceContext> context, VoiceRoomEventHandler handler)
        : m_context(std::move(context)), m_handler(std::move(handler))
    {
    }

    void onJoinChannelSuccess(const RtcConnection &connection, int) override
    {
        call("onJoinChannelSuccess", m_handler.onJoinChannelSuccess, toRoom(connection));
    }
    // The numeric code is dropped; the caller's callback receives the message alone.
    void onError(int, const QString &msg) override { call("onError", m_handler.onError, msg); }
    void onLeaveChannel(const RtcConnection &connection, const RtcStats &stats) override
    {
        call("onLeaveChannel", m_handler.onLeaveChannel, toRoom(connection), toRoom(stats));
    }
    void onUserJoined(const RtcConnection &connection, qint64 remoteUid, int) override
    {
        call("onUserJoined", m_handler.onUserJoined, toRoom(connection), remoteUid);
    }
    void onUserOffline(const RtcConnection &connection, qint64 remoteUid, UserOfflineReasonType reason) override
    {
        call("onUserOffline", m_handler.onUserOffline, toRoom(connection), remoteUid, reason);
    }
    void onUserMuteAudio(const RtcConnection &connection, qint64 remoteUid, bool muted) override
    {
        call("onUserMuteAudio", m_handler.onUserMuteAudio, toRoom(connection), remoteUid, muted);
    }
    void onRtcStats(const RtcConnection &connection, const RtcStats &stats) override
    {
        call("onRtcStats", m_handler.onRtcStats, toRoom(connection), toRoom(stats));
    }
    void onLocalVideoStateChanged(VideoSourceType source, LocalVideoStreamState state, LocalVideoStreamReason reason) override
    {
        // Logged before the callback is tried, so the change is on record even when no callback is
        // set.
        logTo(m_context, QStringLiteral("VoiceCallService onLocalVideoStateChanged sourceType: ") + toString(source)
                             + QStringLiteral(", streamState: ") + engineText(state) + QStringLiteral(", error: ")
                             + engineText(reason));
        // The source shrinks to one flag: only `videoSourceScreenPrimary` gives true, and any
        // other source arrives as false.
        call("onLocalVideoStateChanged", m_handler.onLocalVideoStateChanged,
             source == VideoSourceType::videoSourceScreenPrimary, state, reason);
    }
    void onAudioVolumeIndication(const RtcConnection &connection, const QList<AudioVolumeInfo> &speakers, int speakerNumber,
                                 int totalVolume) override
    {
        QList<VoiceRoomAudioVolumeInfo> infos;
        infos.reserve(speakers.size());
        for (const AudioVolumeInfo &s : speakers)
            infos << VoiceRoomAudioVolumeInfo{.uid = s.uid, .volume = s.volume};
        call("onAudioVolumeIndication", m_handler.onAudioVolumeIndication, toRoom(connection), infos, speakerNumber,
             totalVolume);
    }
    void onAudioRoutingChanged(int routing) override
    {
        call("onAudioRoutingChanged", m_handler.onAudioRoutingChanged, routing);
    }

private:
    // The event methods reach the caller's callbacks through here. An unset `std::function` is
    // skipped because calling it would throw, and the catch-all keeps any exception from a
    // callback out of the engine's stack.
    template<typename F, typename... Args>
    void call(const char *name, const F &callback, Args &&...args)
    {
        if (!callback)
            return;
        try {
            callback(std::forward<Args>(args)...);
        } catch (...) {
            logTo(m_context, QStringLiteral("VoiceCallService ") + QString::fromLatin1(name) + QStringLiteral(" callback error: ")
                                 + describeException(std::current_exception()));
        }
    }

    QPointer<InstanceContext> m_context;
    VoiceRoomEventHandler m_handler;
};

VoiceCallServiceCore::VoiceCallServiceCore(InstanceContext &context, VoiceCallApi &api, LoginUserData &loginUser,
                                           IRtcEngine &engine)
    : m_context(&context), m_api(api), m_loginUser(loginUser), m_engine(engine)
{
}

VoiceCallServiceCore::~VoiceCallServiceCore()
{
    if (!m_engineCreated)
        return;
    try {
        // The engine was given a raw pointer to the handler, so it has to be unregistered here,
        // while the members that own the handler are still alive. An exception leaving a
        // destructor would end the process, hence the catch-all.
        releaseEngine();
    } catch (...) {
        dropFailure("VoiceCallServiceCore release engine");
        // The account is going away; an engine that will not let go is left to its owner.
    }
}

void VoiceCallServiceCore::log(const QString &text) const
{
    logTo(m_context, text);
}

RtcConnection VoiceCallServiceCore::voiceConnection() const
{
    // Built afresh on every use, so joining, muting and volume reports name the same connection
    // only while `m_channel` stays unchanged.
    return RtcConnection{m_channel, m_loginUser.userId()};
}

qint64 VoiceCallServiceCore::shareUid() const
{
    // The result depends on the stored token, so leaving arrives at the same id as joining only
    // while that token is kept.
    if (m_token && m_token->userRandomId)
        return *m_token->userRandomId;
    return m_loginUser.randomUid();
}

RtcConnection VoiceCallServiceCore::shareConnection() const
{
    return RtcConnection{m_channel, shareUid()};
}

void VoiceCallServiceCore::requireEngine(const char *operation) const
{
    // The operation's name leads the message, as in "startScreenShare: no call is running".
    if (!m_engineCreated)
        throw IMError(errors::errNotInitialized, QString::fromLatin1(operation) + QStringLiteral(": no call is running"));
}

QCoro::Task<std::optional<VoiceRoomModel>> VoiceCallServiceCore::joinVideoRoom(
    QString channel, bool invited, VoiceRoomEventHandler handler, QString appId,
    std::function<void(const IMError &)> onError, std::function<void()> onJoined)
{
    // Captures by reference, which holds across the awaits because `onError` is a parameter kept
    // in the coroutine's frame.
    auto fail = [&](const IMError &error) {
        if (onError)
            onError(error);
    };
    auto translator = std::make_shared<EventTranslator>(m_context, std::move(handler));
    // Refused before any member is written, so the channel and handler of a call already running
    // stay as they were.
    if (appId.isEmpty()) {
        fail(IMError(0, QStringLiteral("voiceCallAppId is null")));
        co_return std::nullopt;
    }
    // Replacing this pointer does not free a previous call's translator while the engine still
    // points to it: `m_registeredHandler` keeps that one alive until `releaseEngine`.
    m_rtcEngineEventHandler = translator;
    m_channel = channel;

    // The core can be deleted while a request is pending. The pointer is tested after each answer
    // and before any member is used, and a core that is gone ends the join without a callback.
    QPointer<VoiceCallServiceCore> self(this);
    RawApiResponse joined;
    try {
        AgoraToken token = co_await m_api.getAgoraToken(channel, invited);
        if (!self)
            co_return std::nullopt;
        // Has to be stored before `initEngine`, because `joinChannel` takes the voice token from
        // here.
        m_token = std::move(token);
        joined = co_await m_api.joinVideoRoom(channel, invited);
        if (!self)
            co_return std::nullopt;
        // The engine starts only after the server accepted the join, so a refused user causes no
        // engine work. Nothing is awaited inside, so `self` needs no further test.
        initEngine(appId);
    } catch (const IMError &error) {
        fail(error);
        co_return std::nullopt;
    } catch (const RtcEngineError &error) {
        // An engine that fails to start is the join's failure: the caller ends the call.
        log(QStringLiteral("VoiceCallService joinVoiceRoom engine error: ") + error.message);
        fail(IMError(error.code, error.message));
        co_return std::nullopt;
    } catch (...) {
        // An answer of the wrong kind fails the join just the same.
        const QString text = describeException(std::current_exception());
        log(QStringLiteral("VoiceCallService joinVoiceRoom error: ") + text);
        fail(IMError(-1, text));
        co_return std::nullopt;
    }
    // Runs before the room is read, since the engine is already set up by now. If the room data
    // then turns out unreadable, the result is empty but the call goes on.
    if (onJoined)
        onJoined();
    try {
        co_return api::readReply(m_context.data(), [&] { return VoiceRoomModel::fromJson(api::dataObject(joined.data)); });
    } catch (...) {
        dropFailure("VoiceCallServiceCore room reply");
        co_return std::nullopt;
    }
}

void VoiceCallServiceCore::releaseEngine()
{
    // Unregistering comes first, while the engine still exists. Its failure is only logged, so
    // that leaving and releasing are still attempted.
    if (m_registeredHandler) {
        try {
            m_engine.unregisterEventHandler(m_registeredHandler.get());
        } catch (const RtcEngineError &error) {
            log(kEndCallError + error.message);
        }
    }
    m_engine.leaveChannel();
    m_engine.release();
    // Reached only when leaving and releasing both succeeded. If either throws, the flag stays
    // true for a later attempt, and `m_registeredHandler` keeps alive the translator the engine
    // may still point to.
    m_engineCreated = false;
    m_registeredHandler.reset();
}

void VoiceCallServiceCore::initEngine(const QString &appId)
{
    // Joining again without `endVoiceCall` in between lands here with the old engine still up.
    if (m_engineCreated)
        releaseEngine();
    m_engine.create();
    // Set right after `create`, before the steps that may throw. If `initialize` or the join
    // fails, the flag lets `endVoiceCall` or the destructor release the half-configured engine.
    m_engineCreated = true;
    m_engine.initialize(RtcEngineContext{appId});
    m_engine.setAudioProfile(AudioProfileType::audioProfileMusicStandard, AudioScenarioType::audioScenarioGameStreaming);
    m_engine.setParameters(QStringLiteral(R"({"che.audio.ains_mode":2})"));
    m_engine.setParameters(QStringLiteral(R"({"che.audio.use_media_volume_in_bluetooth":0})"));
    m_engine.setParameters(QStringLiteral(R"({"che.audio.force_bluetooth_a2dp":false})"));
    try {
        // Registered before the channel is joined, so the events of joining already find the
        // handler. A failure costs the call its events but does not stop it, and
        // `m_registeredHandler` stays empty so that nothing is unregistered later.
        m_engine.registerEventHandler(m_rtcEngineEventHandler.get());
        m_registeredHandler = m_rtcEngineEventHandler;
    } catch (const RtcEngineError &error) {
        log(QStringLiteral("VoiceCallService registerEventHandler error: ") + error.message);
    }
    m_engine.enableAudio();
    m_engine.setClientRole(ClientRoleType::clientRoleBroadcaster);
    joinChannel();
    updateAINSMode();
}

void VoiceCallServiceCore::joinChannel(bool isShareScreen)
{
    requireEngine("joinChannel");
    if (isShareScreen) {
        // The sharing connection only sends. It subscribes to nothing, because the voice
        // connection in the same channel already receives the others' audio and video.
        ChannelMediaOptions options;
        options.publishScreenCaptureVideo = true;
        options.publishScreenCaptureAudio = false;
        options.publishScreenTrack = true;
        options.publishSecondaryScreenTrack = true;
        options.autoSubscribeAudio = false;
        options.autoSubscribeVideo = false;
        options.clientRoleType = ClientRoleType::clientRoleBroadcaster;
        // Its own token and user id let this connection stand beside the voice connection in one
        // channel and be left separately.
        m_engine.joinChannelEx(m_token ? m_token->shareToken.value_or(QString()) : QString(), shareConnection(), options);
        return;
    }
    ChannelMediaOptions options;
    options.publishCameraTrack = false;
    // The microphone track is published from the start and silenced by `engineSettings` just
    // below, so unmuting later needs no new join.
    options.publishMicrophoneTrack = true;
    options.autoSubscribeAudio = true;
    options.autoSubscribeVideo = true;
    options.clientRoleType = ClientRoleType::clientRoleBroadcaster;
    options.channelProfile = ChannelProfileType::channelProfileLiveBroadcasting;
    m_engine.joinChannelEx(m_token ? m_token->token.value_or(QString()) : QString(), voiceConnection(), options);
    // Has to follow the join, because its calls address the connection that was just joined.
    engineSettings();
}

void VoiceCallServiceCore::engineSettings()
{
    m_engine.muteLocalAudioStreamEx(true, voiceConnection());
    m_engine.enableAudioVolumeIndicationEx(255, 10, true, voiceConnection());
}

void VoiceCallServiceCore::updateAINSMode()
{
    try {
        m_engine.setAINSMode(true, AudioAinsMode::ainsModeAggressive);
    } catch (const RtcEngineError &) {
        // Noise suppression is a nicety; the call goes on without it.
    }
}

void VoiceCallServiceCore::endVoiceCall()
{
    // The tokens and channel are forgotten first, so they go even if no engine was created, as
    // after a join the server refused, or if releasing it fails. A second call after a clean end
    // finds nothing left to do.
    m_token.reset();
    m_channel.clear();
    if (!m_engineCreated)
        return;
    try {
        releaseEngine();
    } catch (const RtcEngineError &error) {
        log(kEndCallError + error.message);
    }
}

void VoiceCallServiceCore::muteLocalAudioStream(bool mute)
{
    if (!m_engineCreated)
        return;
    try {
        m_engine.muteLocalAudioStreamEx(mute, voiceConnection());
    } catch (const RtcEngineError &error) {
        // Logged and not thrown, so `setMicrophone`, which calls this after the server agreed,
        // still reports success.
        log(QStringLiteral("VoiceCallService muteLocalAudioStream error: ") + error.message);
    }
}

void VoiceCallServiceCore::startScreenShare(const ScreenCaptureSourceInfo &source)
{
    requireEngine("startScreenShare");
    // `sourceId` is optional and is dereferenced below, so a missing id has to be turned away
    // before the engine is touched.
    if (!source.sourceId)
        throw IMError(errors::errInvalidArgument, QStringLiteral("startScreenShare: the source has no id"));
    const ScreenCaptureParameters params{SIZE{2560, 1440}, 30, true};
    const Rectangle whole{0, 0, 0, 0};
    try {
        if (source.type == ScreenCaptureSourceType::screenCaptureSourceTypeScreen)
            m_engine.startScreenCaptureByDisplayId(*source.sourceId, whole, params);
        else if (source.type == ScreenCaptureSourceType::screenCaptureSourceTypeWindow)
            m_engine.startScreenCaptureByWindowId(*source.sourceId, whole, params);
        // Capture starts before the connection joins, so a capture that fails throws first and no
        // sharing connection is opened.
        joinChannel(true);
    } catch (const RtcEngineError &error) {
        // Engine errors are converted with code and message unchanged, so callers of the service
        // deal with IMError alone.
        throw IMError(error.code, error.message);
    }
}

void VoiceCallServiceCore::stopScreenCapture()
{
    if (!m_engineCreated)
        return;
    try {
        // Capture ends before the connection is left, so a failing leave cannot keep the screen
        // captured. Errors are logged only, which lets `stopScreenShare` go on to tell the server.
        m_engine.stopScreenCapture();
        m_engine.leaveChannelEx(shareConnection());
    } catch (const RtcEngineError &error) {
        log(QStringLiteral("VoiceCallService stopScreenCapture error: ") + error.message);
    }
}

QList<ScreenCaptureSourceInfo> VoiceCallServiceCore::getScreenCaptureSources()
{
    // The list comes from the engine, so even choosing a source needs a running call.
    requireEngine("getScreenCaptureSources");
    try {
        return m_engine.getScreenCaptureSources(SIZE{1061, 663}, SIZE{1061, 663}, true);
    } catch (const RtcEngineError &error) {
        throw IMError(error.code, error.message);
    }
}

std::shared_ptr<RtcVideoView> VoiceCallServiceCore::createAgoraVideoView(qint64 uid)
{
    requireEngine("createAgoraVideoView");
    try {
        // The view hangs on the voice connection because that one subscribes to remote video,
        // which the sharing connection does not.
        return m_engine.createRemoteVideoView(VideoCanvas{uid, RenderModeType::renderModeFit}, voiceConnection());
    } catch (const RtcEngineError &error) {
        throw IMError(error.code, error.message);
    }
}

} // namespace fendal
