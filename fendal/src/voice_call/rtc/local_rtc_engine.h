#pragma once

#include "voice_call/rtc/rtc_engine.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QAudioSource;
class QIODevice;
class QMediaDevices;
class QScreen;
class QWindow;

namespace fendal::rtc {

// The engine for running the application on this machine. Nothing travels to other people:
// every connection is local to this process, so a channel holds only this engine's own
// connections (the voice connection sees the screen-sharing one join and leave). What is real:
// the microphone's level (Qt Multimedia's default input) in the volume reports, muting, the
// statistics of the local connections, the audio routing when the default output changes, and
// the displays and windows (this program's own) that Qt can show as capture sources, whose
// disappearance ends a capture as an engine would report it.
class LocalRtcEngine : public QObject, public IRtcEngine {
    Q_OBJECT
public:
    // `statsIntervalMs`: how often each connection reports its statistics.
    explicit LocalRtcEngine(int statsIntervalMs = 2000, QObject *parent = nullptr);
    ~LocalRtcEngine() override;

    void create() override;
    void initialize(const RtcEngineContext &context) override;
    void release() override;

    void setAudioProfile(AudioProfileType profile, AudioScenarioType scenario) override;
    void setParameters(const QString &parameters) override;
    void registerEventHandler(IRtcEngineEventHandler *handler) override;
    void unregisterEventHandler(IRtcEngineEventHandler *handler) override;
    void enableAudio() override;
    void setClientRole(ClientRoleType role) override;
    void setAINSMode(bool enabled, AudioAinsMode mode) override;

    void joinChannelEx(const QString &token, const RtcConnection &connection, const ChannelMediaOptions &options) override;
    void leaveChannelEx(const RtcConnection &connection) override;
    void leaveChannel() override;
    void muteLocalAudioStreamEx(bool mute, const RtcConnection &connection) override;
    void enableAudioVolumeIndicationEx(int interval, int smooth, bool reportVad, const RtcConnection &connection) override;

    QList<ScreenCaptureSourceInfo> getScreenCaptureSources(const SIZE &thumbSize, const SIZE &iconSize,
                                                           bool includeScreen) override;
    void startScreenCaptureByDisplayId(qint64 displayId, const Rectangle &regionRect,
                                       const ScreenCaptureParameters &captureParams) override;
    void startScreenCaptureByWindowId(qint64 windowId, const Rectangle &regionRect,
                                      const ScreenCaptureParameters &captureParams) override;
    void stopScreenCapture() override;

    std::shared_ptr<RtcVideoView> createRemoteVideoView(const VideoCanvas &canvas, const RtcConnection &connection) override;

    // For the application's own checks: the state of the engine.
    bool isCreated() const { return m_created; }
    bool isCapturing() const { return m_capture.active; }
    QList<RtcConnection> connections() const;
    // The last measured microphone level, 0 to 255.
    int microphoneLevel() const { return m_level; }
    // Feeds 16-bit mono samples as if the microphone had produced them (the machine may have none).
    void feedMicrophone(const QByteArray &pcm16);

private:
    struct Connection {
        RtcConnection connection;
        ChannelMediaOptions options;
        bool muted = false;
        bool microphone = false;
        int volumeInterval = 0;
        int smooth = 0;
        bool reportVad = false;
        int smoothedVolume = 0;
        std::unique_ptr<QTimer> volumeTimer;
    };
    struct Capture {
        bool active = false;
        QPointer<QScreen> screen;
        QPointer<QWindow> window;
    };

    void requireCreated(const char *operation) const;
    void requireInitialized(const char *operation) const;
    Connection *find(const RtcConnection &connection);
    // Delivers an event to every registered handler on the next turn of the event loop, unless
    // the engine was released (or made anew) in between.
    void post(std::function<void(IRtcEngineEventHandler &)> event);
    void leave(const RtcConnection &connection, bool withEvents);
    void updateMicrophone();
    void reportVolume(Connection &c);
    void reportStats();
    void startCapture(QScreen *screen, QWindow *window);
    void endCapture(LocalVideoStreamState state, LocalVideoStreamReason reason);
    QList<RtcConnection> channelPeers(const RtcConnection &connection) const;

    const int m_statsIntervalMs;
    bool m_created = false;
    bool m_initialized = false;
    bool m_audioEnabled = false;
    quint64 m_generation = 0;
    QList<IRtcEngineEventHandler *> m_handlers;
    QList<std::shared_ptr<Connection>> m_connections;
    Capture m_capture;
    QTimer m_statsTimer;
    std::unique_ptr<QMediaDevices> m_devices;
    std::unique_ptr<QAudioSource> m_audioSource;
    QIODevice *m_audioDevice = nullptr;
    int m_level = 0;
    int m_peakSinceReport = 0;
};

} // namespace fendal::rtc
