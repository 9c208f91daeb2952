#pragma once

#include "voice_call/rtc/rtc_engine.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace testkit {

// An engine that does nothing but write down every call, with its values, in order; tests read
// the log, make calls fail and deliver events to the registered handlers themselves.
//
// Log lines: the operation's name and its values, e.g. "setAudioProfile(2, 3)",
// "joinChannelEx(tok, ch1:1001, {publishMicrophoneTrack:true, ...})" (options in declaration
// order, unset ones left out), "muteLocalAudioStreamEx(true, ch1:1001)".
class RecordingRtcEngine : public fendal::rtc::IRtcEngine {
public:
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // The log lines of one operation.
    QStringList calls(const QString &operation) const;

    // The next call of `operation` (and every one after, unless `once`) throws RtcEngineError.
    void failOn(const QString &operation, int code = fendal::rtc::errors::errFailed, bool once = false);

    bool isCreated() const { return m_created; }
    QList<fendal::rtc::RtcConnection> joined() const { return m_joined; }
    // The last mute state set for a connection (false when never set).
    bool isMuted(const fendal::rtc::RtcConnection &connection) const;
    bool isCapturing() const { return m_capturing; }
    QList<fendal::rtc::IRtcEngineEventHandler *> handlers() const { return m_handlers; }

    // Delivers an event to every registered handler, as the engine would.
    void emitEvent(const std::function<void(fendal::rtc::IRtcEngineEventHandler &)> &event);

    // What getScreenCaptureSources answers.
    QList<fendal::rtc::ScreenCaptureSourceInfo> sources;

    void create() override;
    void initialize(const fendal::rtc::RtcEngineContext &context) override;
    void release() override;
    void setAudioProfile(fendal::rtc::AudioProfileType profile, fendal::rtc::AudioScenarioType scenario) override;
    void setParameters(const QString &parameters) override;
    void registerEventHandler(fendal::rtc::IRtcEngineEventHandler *handler) override;
    void unregisterEventHandler(fendal::rtc::IRtcEngineEventHandler *handler) override;
    void enableAudio() override;
    void setClientRole(fendal::rtc::ClientRoleType role) override;
    void setAINSMode(bool enabled, fendal::rtc::AudioAinsMode mode) override;
    void joinChannelEx(const QString &token, const fendal::rtc::RtcConnection &connection,
                       const fendal::rtc::ChannelMediaOptions &options) override;
    void leaveChannelEx(const fendal::rtc::RtcConnection &connection) override;
    void leaveChannel() override;
    void muteLocalAudioStreamEx(bool mute, const fendal::rtc::RtcConnection &connection) override;
    void enableAudioVolumeIndicationEx(int interval, int smooth, bool reportVad,
                                       const fendal::rtc::RtcConnection &connection) override;
    QList<fendal::rtc::ScreenCaptureSourceInfo> getScreenCaptureSources(const fendal::rtc::SIZE &thumbSize,
                                                                       const fendal::rtc::SIZE &iconSize,
                                                                       bool includeScreen) override;
    void startScreenCaptureByDisplayId(qint64 displayId, const fendal::rtc::Rectangle &regionRect,
                                       const fendal::rtc::ScreenCaptureParameters &captureParams) override;
    void startScreenCaptureByWindowId(qint64 windowId, const fendal::rtc::Rectangle &regionRect,
                                      const fendal::rtc::ScreenCaptureParameters &captureParams) override;
    void stopScreenCapture() override;
    std::shared_ptr<fendal::rtc::RtcVideoView> createRemoteVideoView(const fendal::rtc::VideoCanvas &canvas,
                                                                     const fendal::rtc::RtcConnection &connection) override;

    static QString text(const fendal::rtc::RtcConnection &connection);
    static QString text(const fendal::rtc::ChannelMediaOptions &options);

private:
    // Writes the line, then throws when the operation is set to fail or needs an engine.
    void record(const QString &operation, const QStringList &values, bool needsEngine = true);

    QStringList m_calls;
    QHash<QString, std::pair<int, bool>> m_failures;
    bool m_created = false;
    bool m_capturing = false;
    QList<fendal::rtc::RtcConnection> m_joined;
    QList<std::pair<fendal::rtc::RtcConnection, bool>> m_mutes;
    QList<fendal::rtc::IRtcEngineEventHandler *> m_handlers;
};

} // namespace testkit
