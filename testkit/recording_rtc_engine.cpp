/*
 * Stands in for the call engine by turning each operation into a line of text and keeping a small
 * model of its state: created, capturing, joined channels, mutes and handlers. Every operation
 * goes through record() first, which may throw, and changes the model only afterwards, so a failed
 * call is logged but leaves the state as it was. Apart from create() and release(), operations
 * need create() to have succeeded. Events flow the other way: a test passes a function to
 * emitEvent(), which applies it to the registered handlers.
 */
#include "testkit/recording_rtc_engine.h"

namespace testkit {

using namespace fendal::rtc;

namespace {
QString flag(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
QString num(qint64 v) { return QString::number(v); }

QString rect(const Rectangle &r)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x).arg(r.y).arg(r.width).arg(r.height);
}

// A 1280 by 720 capture at 15 frames with the cursor reads "1280x720@15 cursor:true".
QString params(const ScreenCaptureParameters &p)
{
    return QStringLiteral("%1x%2@%3 cursor:%4").arg(p.dimensions.width).arg(p.dimensions.height).arg(p.frameRate).arg(flag(p.captureMouseCursor));
}
} // namespace

QString RecordingRtcEngine::text(const RtcConnection &connection)
{
    return connection.channelId + QLatin1Char(':') + num(connection.localUid);
}

QString RecordingRtcEngine::text(const ChannelMediaOptions &o)
{
    QStringList parts;
    // Only an unset option is skipped; one set to false is written as "name:false", so a test can
    // tell the two apart.
    auto add = [&](const char *name, const std::optional<bool> &v) {
        if (v)
            parts << QString::fromLatin1(name) + QLatin1Char(':') + flag(*v);
    };
    add("publishCameraTrack", o.publishCameraTrack);
    add("publishMicrophoneTrack", o.publishMicrophoneTrack);
    add("publishScreenCaptureVideo", o.publishScreenCaptureVideo);
    add("publishScreenCaptureAudio", o.publishScreenCaptureAudio);
    add("publishScreenTrack", o.publishScreenTrack);
    add("publishSecondaryScreenTrack", o.publishSecondaryScreenTrack);
    add("autoSubscribeAudio", o.autoSubscribeAudio);
    add("autoSubscribeVideo", o.autoSubscribeVideo);
    // Enum values are logged as their numbers, so expected lines must use numbers too.
    if (o.clientRoleType)
        parts << QStringLiteral("clientRoleType:") + num(int(*o.clientRoleType));
    if (o.channelProfile)
        parts << QStringLiteral("channelProfile:") + num(int(*o.channelProfile));
    // With no option set the result is "{}".
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QStringList RecordingRtcEngine::calls(const QString &operation) const
{
    QStringList out;
    for (const QString &line : m_calls) {
        // The bracket is part of the match, so asking for "leaveChannel" does not also return the
        // "leaveChannelEx" lines.
        if (line.startsWith(operation + QLatin1Char('(')))
            out << line;
    }
    return out;
}

void RecordingRtcEngine::failOn(const QString &operation, int code, bool once)
{
    // Keyed by operation name, so a second call for the same operation replaces the first one's
    // code and its once setting.
    m_failures.insert(operation, {code, once});
}

bool RecordingRtcEngine::isMuted(const RtcConnection &connection) const
{
    // The list is a history in call order, so the scan runs to the end and the latest entry wins:
    // muted then unmuted gives false.
    bool muted = false;
    for (const auto &[c, m] : m_mutes) {
        if (c == connection)
            muted = m;
    }
    return muted;
}

void RecordingRtcEngine::emitEvent(const std::function<void(IRtcEngineEventHandler &)> &event)
{
    // Iterates over a copy, because a handler may register or unregister handlers while it runs.
    // The check against the live list skips those removed in the meantime, which may already be
    // destroyed; those added during delivery get the next event, not this one.
    const auto handlers = m_handlers;
    for (IRtcEngineEventHandler *h : handlers) {
        if (m_handlers.contains(h))
            event(*h);
    }
}

void RecordingRtcEngine::record(const QString &operation, const QStringList &values, bool needsEngine)
{
    // Logged before anything can throw, so calls that fail still appear in calls().
    m_calls << operation + QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (const auto it = m_failures.constFind(operation); it != m_failures.constEnd()) {
        // Copied out first, because remove() invalidates the iterator.
        const int code = it->first;
        if (it->second)
            m_failures.remove(operation);
        // A requested failure comes before the engine check, so its code is the one thrown even
        // when no engine was created, and create() and release() can be made to fail as well.
        throw RtcEngineError(code, operation + QStringLiteral(" failed"));
    }
    if (needsEngine && !m_created)
        throw RtcEngineError(errors::errNotInitialized, operation + QStringLiteral(": no engine"));
}

void RecordingRtcEngine::create()
{
    // The engine does not exist yet, so the check for it is switched off; a failure set for
    // "create" leaves isCreated() false.
    record(QStringLiteral("create"), {}, false);
    m_created = true;
}

void RecordingRtcEngine::initialize(const RtcEngineContext &context)
{
    record(QStringLiteral("initialize"), {context.appId});
}

void RecordingRtcEngine::release()
{
    // Allowed without an engine, so releasing twice does not throw. The call log, pending failures
    // and mute history are kept, and can still be read or take effect afterwards.
    record(QStringLiteral("release"), {}, false);
    m_created = false;
    m_capturing = false;
    m_joined.clear();
    m_handlers.clear();
}

void RecordingRtcEngine::setAudioProfile(AudioProfileType profile, AudioScenarioType scenario)
{
    record(QStringLiteral("setAudioProfile"), {num(int(profile)), num(int(scenario))});
}

void RecordingRtcEngine::setParameters(const QString &parameters)
{
    record(QStringLiteral("setParameters"), {parameters});
}

void RecordingRtcEngine::registerEventHandler(IRtcEngineEventHandler *handler)
{
    record(QStringLiteral("registerEventHandler"), {});
    // A handler registered twice is held once, so it gets each event once and one unregister call
    // removes it.
    if (!m_handlers.contains(handler))
        m_handlers << handler;
}

void RecordingRtcEngine::unregisterEventHandler(IRtcEngineEventHandler *handler)
{
    record(QStringLiteral("unregisterEventHandler"), {});
    m_handlers.removeAll(handler);
}

void RecordingRtcEngine::enableAudio()
{
    record(QStringLiteral("enableAudio"), {});
}

void RecordingRtcEngine::setClientRole(ClientRoleType role)
{
    record(QStringLiteral("setClientRole"), {num(int(role))});
}

void RecordingRtcEngine::setAINSMode(bool enabled, AudioAinsMode mode)
{
    record(QStringLiteral("setAINSMode"), {flag(enabled), num(int(mode))});
}

void RecordingRtcEngine::joinChannelEx(const QString &token, const RtcConnection &connection, const ChannelMediaOptions &options)
{
    record(QStringLiteral("joinChannelEx"), {token, text(connection), text(options)});
    // Reached only if the join did not throw. Joining the same connection twice lists it twice,
    // and leaveChannelEx() then removes both entries.
    m_joined << connection;
}

void RecordingRtcEngine::leaveChannelEx(const RtcConnection &connection)
{
    record(QStringLiteral("leaveChannelEx"), {text(connection)});
    m_joined.removeAll(connection);
}

void RecordingRtcEngine::leaveChannel()
{
    record(QStringLiteral("leaveChannel"), {});
    m_joined.clear();
}

void RecordingRtcEngine::muteLocalAudioStreamEx(bool mute, const RtcConnection &connection)
{
    record(QStringLiteral("muteLocalAudioStreamEx"), {flag(mute), text(connection)});
    // Appended rather than replaced; isMuted() looks for the last entry of the connection. Being
    // joined is not required.
    m_mutes << std::pair{connection, mute};
}

void RecordingRtcEngine::enableAudioVolumeIndicationEx(int interval, int smooth, bool reportVad, const RtcConnection &connection)
{
    record(QStringLiteral("enableAudioVolumeIndicationEx"), {num(interval), num(smooth), flag(reportVad), text(connection)});
}

QList<ScreenCaptureSourceInfo> RecordingRtcEngine::getScreenCaptureSources(const SIZE &thumbSize, const SIZE &iconSize,
                                                                           bool includeScreen)
{
    record(QStringLiteral("getScreenCaptureSources"),
           {QStringLiteral("%1x%2").arg(thumbSize.width).arg(thumbSize.height),
            QStringLiteral("%1x%2").arg(iconSize.width).arg(iconSize.height), flag(includeScreen)});
    // The test's list is returned as it is; the sizes and includeScreen affect only the log line.
    return sources;
}

void RecordingRtcEngine::startScreenCaptureByDisplayId(qint64 displayId, const Rectangle &regionRect,
                                                       const ScreenCaptureParameters &captureParams)
{
    record(QStringLiteral("startScreenCaptureByDisplayId"), {num(displayId), rect(regionRect), params(captureParams)});
    m_capturing = true;
}

void RecordingRtcEngine::startScreenCaptureByWindowId(qint64 windowId, const Rectangle &regionRect,
                                                      const ScreenCaptureParameters &captureParams)
{
    record(QStringLiteral("startScreenCaptureByWindowId"), {num(windowId), rect(regionRect), params(captureParams)});
    // Display and window capture share one flag, so a single stopScreenCapture() ends either.
    m_capturing = true;
}

void RecordingRtcEngine::stopScreenCapture()
{
    record(QStringLiteral("stopScreenCapture"), {});
    m_capturing = false;
}

std::shared_ptr<RtcVideoView> RecordingRtcEngine::createRemoteVideoView(const VideoCanvas &canvas, const RtcConnection &connection)
{
    record(QStringLiteral("createRemoteVideoView"), {num(canvas.uid), num(int(canvas.renderMode)), text(connection)});
    return std::make_shared<RtcVideoView>(canvas, connection);
}

} // namespace testkit
