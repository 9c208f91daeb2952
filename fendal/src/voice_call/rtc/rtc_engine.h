#pragma once

#include "model/voice_room_events.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The real-time communication engine as the voice-call service drives it: the operations it
// calls and the events it listens to, nothing more. The engine is ours (LocalRtcEngine for running
// here, a recording fake for tests); what it does with audio and pictures is its own business.
namespace fendal::rtc {

// A failed engine call: the engine's error code (negative, as engines report them) and a text.
class RtcEngineError : public std::exception {
public:
    RtcEngineError(int code, QString message);
    int code = 0;
    QString message;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

namespace errors {
inline constexpr int errFailed = -1;
inline constexpr int errInvalidArgument = -2;
inline constexpr int errNotReady = -3;
inline constexpr int errNotInitialized = -7;
inline constexpr int errJoinChannelRejected = -17;
inline constexpr int errLeaveChannelRejected = -18;
} // namespace errors

// A connection: one local user id in one channel. An engine can hold several at once.
struct RtcConnection {
    QString channelId;
    qint64 localUid = 0;
    bool operator==(const RtcConnection &) const = default;
};

struct RtcEngineContext {
    QString appId;
};

enum class AudioProfileType { audioProfileMusicStandard = 2 };
enum class AudioScenarioType { audioScenarioGameStreaming = 3 };
enum class ClientRoleType { clientRoleBroadcaster = 1 };
enum class ChannelProfileType { channelProfileLiveBroadcasting = 1 };
enum class AudioAinsMode { ainsModeAggressive = 1 };
enum class RenderModeType { renderModeFit = 2 };
// The source a local video state concerns; screen capture reports the primary screen.
enum class VideoSourceType { videoSourceScreenPrimary = 2 };

enum class ScreenCaptureSourceType {
    screenCaptureSourceTypeUnknown = -1,
    screenCaptureSourceTypeWindow = 0,
    screenCaptureSourceTypeScreen = 1,
    screenCaptureSourceTypeCustom = 2,
};

// What a connection publishes and subscribes to; unset members keep the engine's defaults.
struct ChannelMediaOptions {
    std::optional<bool> publishCameraTrack;
    std::optional<bool> publishMicrophoneTrack;
    std::optional<bool> publishScreenCaptureVideo;
    std::optional<bool> publishScreenCaptureAudio;
    std::optional<bool> publishScreenTrack;
    std::optional<bool> publishSecondaryScreenTrack;
    std::optional<bool> autoSubscribeAudio;
    std::optional<bool> autoSubscribeVideo;
    std::optional<ClientRoleType> clientRoleType;
    std::optional<ChannelProfileType> channelProfile;
    bool operator==(const ChannelMediaOptions &) const = default;
};

struct SIZE {
    int width = 0;
    int height = 0;
    bool operator==(const SIZE &) const = default;
};

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rectangle &) const = default;
};

struct ScreenCaptureParameters {
    SIZE dimensions;
    int frameRate = 0;
    bool captureMouseCursor = true;
    bool operator==(const ScreenCaptureParameters &) const = default;
};

// A picture of a capture source: RGBA bytes, row after row.
struct ThumbImageBuffer {
    QByteArray buffer;
    int width = 0;
    int height = 0;
};

// A display or window that can be captured.
struct ScreenCaptureSourceInfo {
    ScreenCaptureSourceType type = ScreenCaptureSourceType::screenCaptureSourceTypeUnknown;
    std::optional<qint64> sourceId;
    QString sourceName;
    ThumbImageBuffer thumbImage;
    ThumbImageBuffer iconImage;
    bool primaryMonitor = false;
};

struct RtcStats {
    std::optional<qint64> userCount; // users in the channel
};

struct AudioVolumeInfo {
    qint64 uid = 0; // 0: the local user
    int volume = 0; // 0 to 255
    int vad = 0;    // 1: voice detected (reported when asked for)
};

// The engine reports offline reasons and video stream states with the records' values.
using UserOfflineReasonType = VoiceRoomUserOfflineReasonType;
using LocalVideoStreamState = VoiceRoomLocalVideoStreamState;
using LocalVideoStreamReason = VoiceRoomLocalVideoStreamReason;

// The engine's own text forms ("<engine type>.<value>"), as engines print their values; the
// records print the same values under their own type names.
QString toString(VideoSourceType value);
QString engineText(LocalVideoStreamState value);
QString engineText(LocalVideoStreamReason value);
QString engineText(UserOfflineReasonType value);

// What a remote video view shows: one user's stream, on one local connection.
struct VideoCanvas {
    qint64 uid = 0;
    RenderModeType renderMode = RenderModeType::renderModeFit;
};

// A view of a remote user's video; `frameChanged` tells the widget showing it to repaint.
class RtcVideoView : public QObject {
    Q_OBJECT
public:
    RtcVideoView(VideoCanvas canvas, RtcConnection connection) : m_canvas(canvas), m_connection(std::move(connection)) {}
    const VideoCanvas &canvas() const { return m_canvas; }
    const RtcConnection &connection() const { return m_connection; }
    // The newest frame; null while none arrived.
    QImage frame() const { return m_frame; }
    void setFrame(QImage frame)
    {
        m_frame = std::move(frame);
        Q_EMIT frameChanged();
    }

Q_SIGNALS:
    void frameChanged();

private:
    VideoCanvas m_canvas;
    RtcConnection m_connection;
    QImage m_frame;
};

// The engine's events. Every one arrives on the thread that drives the engine.
class IRtcEngineEventHandler {
public:
    virtual ~IRtcEngineEventHandler() = default;
    virtual void onJoinChannelSuccess(const RtcConnection &connection, int elapsed) = 0;
    virtual void onError(int err, const QString &msg) = 0;
    virtual void onLeaveChannel(const RtcConnection &connection, const RtcStats &stats) = 0;
    virtual void onUserJoined(const RtcConnection &connection, qint64 remoteUid, int elapsed) = 0;
    virtual void onUserOffline(const RtcConnection &connection, qint64 remoteUid, UserOfflineReasonType reason) = 0;
    virtual void onUserMuteAudio(const RtcConnection &connection, qint64 remoteUid, bool muted) = 0;
    virtual void onRtcStats(const RtcConnection &connection, const RtcStats &stats) = 0;
    virtual void onLocalVideoStateChanged(VideoSourceType source, LocalVideoStreamState state,
                                          LocalVideoStreamReason reason) = 0;
    virtual void onAudioVolumeIndication(const RtcConnection &connection, const QList<AudioVolumeInfo> &speakers,
                                         int speakerNumber, int totalVolume) = 0;
    virtual void onAudioRoutingChanged(int routing) = 0;
};

// The engine. `create` makes a fresh engine behind this object and `release` destroys it; every
// other operation needs a created engine. Failures throw RtcEngineError.
class IRtcEngine {
public:
    virtual ~IRtcEngine() = default;

    virtual void create() = 0;
    virtual void initialize(const RtcEngineContext &context) = 0;
    // Leaves every channel; no event is delivered afterwards.
    virtual void release() = 0;

    virtual void setAudioProfile(AudioProfileType profile, AudioScenarioType scenario) = 0;
    // One JSON object of private settings, e.g. {"che.audio.ains_mode":2}.
    virtual void setParameters(const QString &parameters) = 0;
    virtual void registerEventHandler(IRtcEngineEventHandler *handler) = 0;
    virtual void unregisterEventHandler(IRtcEngineEventHandler *handler) = 0;
    virtual void enableAudio() = 0;
    virtual void setClientRole(ClientRoleType role) = 0;
    virtual void setAINSMode(bool enabled, AudioAinsMode mode) = 0;

    virtual void joinChannelEx(const QString &token, const RtcConnection &connection,
                               const ChannelMediaOptions &options) = 0;
    virtual void leaveChannelEx(const RtcConnection &connection) = 0;
    // Leaves every connection.
    virtual void leaveChannel() = 0;
    virtual void muteLocalAudioStreamEx(bool mute, const RtcConnection &connection) = 0;
    // Volume reports every `interval` ms (0 or less: none), smoothed by `smooth`.
    virtual void enableAudioVolumeIndicationEx(int interval, int smooth, bool reportVad,
                                               const RtcConnection &connection) = 0;

    virtual QList<ScreenCaptureSourceInfo> getScreenCaptureSources(const SIZE &thumbSize, const SIZE &iconSize,
                                                                   bool includeScreen) = 0;
    virtual void startScreenCaptureByDisplayId(qint64 displayId, const Rectangle &regionRect,
                                               const ScreenCaptureParameters &captureParams) = 0;
    virtual void startScreenCaptureByWindowId(qint64 windowId, const Rectangle &regionRect,
                                              const ScreenCaptureParameters &captureParams) = 0;
    virtual void stopScreenCapture() = 0;

    // A view of a remote user's video on one of the engine's connections.
    virtual std::shared_ptr<RtcVideoView> createRemoteVideoView(const VideoCanvas &canvas,
                                                                const RtcConnection &connection) = 0;
};

} // namespace fendal::rtc
