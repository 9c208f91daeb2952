#pragma once

#include "model/agora_token.h"
#include "model/voice_room_models.h"
#include "voice_call/rtc/rtc_engine.h"
#include "voice_call/voice_room_event_handler.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {

class IMError;
class InstanceContext;
class LoginUserData;
class VoiceCallApi;

// The state of the current call and the engine that carries it. Idle (no engine, channel or
// tokens) until a join stores the channel and tokens and sets the engine up; in a call until
// endVoiceCall forgets all three. The receive dispatcher mutes the user through it when another
// member closed the user's microphone.
class VoiceCallServiceCore : public QObject {
    Q_OBJECT
public:
    VoiceCallServiceCore(InstanceContext &context, VoiceCallApi &api, LoginUserData &loginUser, rtc::IRtcEngine &engine);
    // Releases an engine that is still there.
    ~VoiceCallServiceCore() override;

    // The join after the application id was checked: token, the server's join, the engine.
    // Every failure reaches `onError`; yields the room, or nothing on a failure.
    QCoro::Task<std::optional<VoiceRoomModel>> joinVideoRoom(QString channel, bool invited, VoiceRoomEventHandler handler,
                                                             QString appId, std::function<void(const IMError &)> onError,
                                                             std::function<void()> onJoined);

    // Engine set-up for the stored channel and tokens (a previous engine released first).
    void initEngine(const QString &appId);
    // Joins the voice connection, or with `isShareScreen` the screen-sharing one.
    void joinChannel(bool isShareScreen = false);
    // The user joins muted, with volume reports.
    void engineSettings();
    void updateAINSMode();
    // Forgets the tokens and the channel and releases the engine; an engine failure is logged and
    // the engine then kept.
    void endVoiceCall();
    // Mutes or unmutes the voice connection; nothing without an engine.
    void muteLocalAudioStream(bool mute);
    // Starts capturing the source; a source that is neither a display nor a window starts nothing.
    void startScreenShare(const rtc::ScreenCaptureSourceInfo &source);
    // Stops the capture and leaves the screen-sharing connection.
    void stopScreenCapture();
    QList<rtc::ScreenCaptureSourceInfo> getScreenCaptureSources();
    std::shared_ptr<rtc::RtcVideoView> createAgoraVideoView(qint64 uid);

    bool hasEngine() const { return m_engineCreated; }
    QString channel() const { return m_channel; }
    const std::optional<AgoraToken> &agoraToken() const { return m_token; }
    // The local user id of the screen-sharing connection: the one the token answer was made for
    // (the account's random id without one), for joining and leaving alike.
    qint64 shareUid() const;

private:
    class EventTranslator;

    rtc::RtcConnection voiceConnection() const;
    rtc::RtcConnection shareConnection() const;
    void requireEngine(const char *operation) const;
    void log(const QString &text) const;
    // Unregisters the handler, leaves and releases the engine; throws on an engine failure.
    void releaseEngine();

    QPointer<InstanceContext> m_context;
    VoiceCallApi &m_api;
    LoginUserData &m_loginUser;
    rtc::IRtcEngine &m_engine;
    // The handler of the current call, and the one the engine holds (until it is unregistered).
    std::shared_ptr<EventTranslator> m_rtcEngineEventHandler;
    std::shared_ptr<EventTranslator> m_registeredHandler;
    bool m_engineCreated = false;
    std::optional<AgoraToken> m_token;
    QString m_channel;
};

} // namespace fendal
