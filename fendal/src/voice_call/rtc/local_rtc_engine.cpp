/*
 * Acts as a realtime audio engine inside one process: connections with the same channel id are
 * peers, and their joins and leaves are reported to each other without a network. The required
 * order is create(), initialize(), joinChannelEx(); release() ends that life and empties the
 * state. State events are queued by post(), while volume and statistics reports call the handlers
 * straight from timers. updateMicrophone() runs after joins, leaves and mutes and decides whether
 * capture is open. m_generation numbers the engine's lives, so that work queued in an earlier one
 * is dropped.
 */
#include "voice_call/rtc/local_rtc_engine.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace fendal::rtc {

namespace {

// Upper end of the scale shared by peakLevel and the volume reports.
constexpr int kMaxVolume = 255;
// A smoothed level above this counts as a voice for the voice-activity flag.
constexpr int kVoiceLevel = 25;
// The routing reported for the system's default output, the only route a desktop has.
constexpr int kRouteDefault = -1;

// With a plain QCoreApplication there are no screens or windows, and GUI calls must be avoided.
bool hasGui()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

// The aspect ratio is kept, so one side may end up shorter than asked: 1920x1080 into 320x320
// gives 320x180, a buffer of 230400 bytes. A null image or an empty size gives an empty buffer.
ThumbImageBuffer rgbaBuffer(QImage image, const SIZE &size)
{
    if (image.isNull() || size.width <= 0 || size.height <= 0)
        return {};
    image = image.scaled(size.width, size.height, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGBA8888);
    ThumbImageBuffer out;
    out.width = image.width();
    out.height = image.height();
    out.buffer.reserve(qsizetype(out.width) * out.height * 4);
    // Rows are copied one by one at width * 4 bytes, so the buffer has no padding whatever the
    // image's line length is.
    for (int y = 0; y < image.height(); ++y)
        out.buffer.append(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(out.width) * 4);
    return out;
}

// The loudest sample of a chunk, as 0 to 255.
int peakLevel(const QByteArray &data, const QAudioFormat &format)
{
    double peak = 0;
    const char *p = data.constData();
    switch (format.sampleFormat()) {
    case QAudioFormat::Int16:
        // A trailing half sample is ignored. Dividing by 32768 maps the lowest value, -32768, to
        // exactly 1.0.
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            peak = std::max(peak, std::abs(double(qFromLittleEndian<qint16>(p + i))) / 32768.0);
        break;
    case QAudioFormat::Int32:
        for (qsizetype i = 0; i + 3 < data.size(); i += 4)
            peak = std::max(peak, std::abs(double(qFromLittleEndian<qint32>(p + i))) / 2147483648.0);
        break;
    case QAudioFormat::Float:
        for (qsizetype i = 0; i + 3 < data.size(); i += 4)
            peak = std::max(peak, double(std::abs(qFromLittleEndian<float>(p + i))));
        break;
    case QAudioFormat::UInt8:
        // Unsigned samples rest at 128: that value is silence, and 0 is the full level.
        for (qsizetype i = 0; i < data.size(); ++i)
            peak = std::max(peak, std::abs(double(quint8(p[i])) - 128.0) / 128.0);
        break;
    default:
        break;
    }
    // Float samples may exceed 1.0 and are capped before the conversion to int. An Int16 peak of
    // 16384 gives 0.5 * 255 = 127.5, rounded to 128; an unknown format gives 0.
    return std::clamp(int(std::lround(std::min(peak, 1.0) * kMaxVolume)), 0, kMaxVolume);
}

} // namespace

LocalRtcEngine::LocalRtcEngine(int statsIntervalMs, QObject *parent) : QObject(parent), m_statsIntervalMs(statsIntervalMs)
{
    m_statsTimer.setInterval(m_statsIntervalMs);
    connect(&m_statsTimer, &QTimer::timeout, this, &LocalRtcEngine::reportStats);
    if (hasGui()) {
        // Capture of a display ends as failed when that display is removed. A window capture has
        // no screen set and does not match.
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
            if (m_capture.active && m_capture.screen == screen)
                endCapture(LocalVideoStreamState::localVideoStreamStateFailed,
                           LocalVideoStreamReason::localVideoStreamReasonScreenCaptureDisplayDisconnected);
        });
    }
}

LocalRtcEngine::~LocalRtcEngine()
{
    if (m_created)
        release();
}

void LocalRtcEngine::requireCreated(const char *operation) const
{
    // Both checks throw the same error code; only the message tells a missing engine from one not
    // yet initialized.
    if (!m_created)
        throw RtcEngineError(errors::errNotInitialized, QString::fromLatin1(operation) + QStringLiteral(": no engine"));
}

void LocalRtcEngine::requireInitialized(const char *operation) const
{
    requireCreated(operation);
    if (!m_initialized)
        throw RtcEngineError(errors::errNotInitialized,
                             QString::fromLatin1(operation) + QStringLiteral(": the engine is not initialized"));
}

void LocalRtcEngine::create()
{
    // A second create() starts over: handlers, connections and capture of the earlier life are
    // dropped, and handlers have to be registered again.
    if (m_created)
        release();
    m_created = true;
    // The number is only compared for equality, so a further step after the one in release() does
    // no harm.
    ++m_generation;
}

void LocalRtcEngine::initialize(const RtcEngineContext &context)
{
    requireCreated("initialize");
    if (context.appId.trimmed().isEmpty())
        throw RtcEngineError(errors::errInvalidArgument, QStringLiteral("initialize: no application id"));
    m_initialized = true;
    // A repeated initialize() replaces this object, and the signal connections of the old one go
    // with it.
    m_devices = std::make_unique<QMediaDevices>();
    connect(m_devices.get(), &QMediaDevices::audioOutputsChanged, this, [this] {
        post([](IRtcEngineEventHandler &h) { h.onAudioRoutingChanged(kRouteDefault); });
    });
    connect(m_devices.get(), &QMediaDevices::audioInputsChanged, this, [this] {
        // The default microphone may have changed: measure the new one.
        m_audioSource.reset();
        // The device belonged to the source just destroyed, so the pointer must not be kept.
        m_audioDevice = nullptr;
        // This call returns early while a source exists, which is why the old one is reset first.
        updateMicrophone();
    });
}

void LocalRtcEngine::release()
{
    // Events already queued by post() carry the old number and are dropped when their turn comes.
    ++m_generation;
    // Cleared without endCapture(), so handlers get no stop event for a capture that release()
    // cuts off.
    m_capture = {};
    m_connections.clear();
    m_statsTimer.stop();
    m_audioSource.reset();
    m_audioDevice = nullptr;
    m_devices.reset();
    m_handlers.clear();
    m_created = m_initialized = m_audioEnabled = false;
    m_level = m_peakSinceReport = 0;
}

void LocalRtcEngine::setAudioProfile(AudioProfileType, AudioScenarioType)
{
    requireCreated("setAudioProfile");
}

void LocalRtcEngine::setParameters(const QString &parameters)
{
    // The text must be a JSON object: "[1]" and an empty text are refused. The parsed values are
    // not kept.
    requireCreated("setParameters");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(parameters.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw RtcEngineError(errors::errInvalidArgument, QStringLiteral("setParameters: not a JSON object"));
}

void LocalRtcEngine::registerEventHandler(IRtcEngineEventHandler *handler)
{
    requireCreated("registerEventHandler");
    // Null and repeated registrations are ignored, so a handler gets an event once. Only the
    // pointer is held: a handler must be unregistered before it is destroyed.
    if (handler && !m_handlers.contains(handler))
        m_handlers << handler;
}

// This throws after release(), which has emptied the list by then.
void LocalRtcEngine::unregisterEventHandler(IRtcEngineEventHandler *handler)
{
    requireCreated("unregisterEventHandler");
    m_handlers.removeAll(handler);
}

void LocalRtcEngine::enableAudio()
{
    requireCreated("enableAudio");
    // Stays on until release(); the microphone still opens only once a connection publishes it.
    m_audioEnabled = true;
    updateMicrophone();
}

void LocalRtcEngine::setClientRole(ClientRoleType)
{
    requireCreated("setClientRole");
}

void LocalRtcEngine::setAINSMode(bool, AudioAinsMode)
{
    requireCreated("setAINSMode");
}

// Returns copies, so a caller can loop over them while leave() changes m_connections.
QList<RtcConnection> LocalRtcEngine::connections() const
{
    QList<RtcConnection> out;
    for (const auto &c : m_connections)
        out << c->connection;
    return out;
}

// The pointer is good until that connection leaves or the engine is released; null means not
// joined.
LocalRtcEngine::Connection *LocalRtcEngine::find(const RtcConnection &connection)
{
    for (const auto &c : m_connections) {
        if (c->connection == connection)
            return c.get();
    }
    return nullptr;
}

// Works from the channel id, so it also finds the peers of a connection that has already been
// removed, as leave() needs.
QList<RtcConnection> LocalRtcEngine::channelPeers(const RtcConnection &connection) const
{
    QList<RtcConnection> out;
    for (const auto &c : m_connections) {
        if (c->connection.channelId == connection.channelId && !(c->connection == connection))
            out << c->connection;
    }
    return out;
}

// Queues an event for a later turn of the event loop, so a handler does not run inside the engine
// call that caused it. Queued events keep their order.
void LocalRtcEngine::post(std::function<void(IRtcEngineEventHandler &)> event)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(this, [this, generation, event = std::move(event)] {
        // Looping over a copy lets handlers register or unregister during the round; the
        // contains() test skips those removed meanwhile.
        const auto handlers = m_handlers;
        for (IRtcEngineEventHandler *h : handlers) {
            // A handler may release the engine or unregister another one while handling.
            if (generation != m_generation || !m_created)
                return;
            if (m_handlers.contains(h))
                event(*h);
        }
    }, Qt::QueuedConnection);
}

// The first argument is not used. Arguments and duplicates are checked before anything changes, so
// a refused join leaves the engine as it was.
void LocalRtcEngine::joinChannelEx(const QString &, const RtcConnection &connection, const ChannelMediaOptions &options)
{
    requireInitialized("joinChannelEx");
    if (connection.channelId.isEmpty() || connection.localUid <= 0)
        throw RtcEngineError(errors::errInvalidArgument, QStringLiteral("joinChannelEx: no channel or user id"));
    if (find(connection))
        throw RtcEngineError(errors::errJoinChannelRejected, QStringLiteral("joinChannelEx: already joined"));
    const QList<RtcConnection> peers = channelPeers(connection);
    auto c = std::make_shared<Connection>();
    c->connection = connection;
    c->options = options;
    // Without an explicit choice the microphone is not published.
    c->microphone = options.publishMicrophoneTrack.value_or(false);
    const bool first = m_connections.isEmpty();
    m_connections << c;

    // Queued first, so the new connection hears of its own success before it hears of its peers.
    post([connection](IRtcEngineEventHandler &h) { h.onJoinChannelSuccess(connection, 0); });
    for (const RtcConnection &peer : peers) {
        const qint64 uid = connection.localUid;
        const qint64 peerUid = peer.localUid;
        // Both sides are told: when B joins a channel that holds A, A hears of B here and B hears
        // of A on the next line.
        post([peer, uid](IRtcEngineEventHandler &h) { h.onUserJoined(peer, uid, 0); });
        post([connection, peerUid](IRtcEngineEventHandler &h) { h.onUserJoined(connection, peerUid, 0); });
    }
    // Routing concerns the whole engine, so only the first connection causes this event.
    if (first)
        post([](IRtcEngineEventHandler &h) { h.onAudioRoutingChanged(kRouteDefault); });
    if (!m_statsTimer.isActive())
        m_statsTimer.start();
    updateMicrophone();
}

void LocalRtcEngine::leave(const RtcConnection &connection, bool withEvents)
{
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [&](const auto &c) { return c->connection == connection; });
    // Leaving a channel that was not joined does nothing and raises no event.
    if (it == m_connections.end())
        return;
    // The 1 is the leaving user: with two peers the count is 3.
    const RtcStats stats{qint64(channelPeers(connection).size() + 1)};
    // `connection` is still read after this erase, so callers must not pass a reference into
    // m_connections.
    m_connections.erase(it);
    if (withEvents) {
        post([connection, stats](IRtcEngineEventHandler &h) { h.onLeaveChannel(connection, stats); });
        for (const RtcConnection &peer : channelPeers(connection)) {
            const qint64 uid = connection.localUid;
            post([peer, uid](IRtcEngineEventHandler &h) {
                h.onUserOffline(peer, uid, UserOfflineReasonType::userOfflineQuit);
            });
        }
    }
    // The statistics timer serves all connections, so it stops with the last one and
    // joinChannelEx() starts it again.
    if (m_connections.isEmpty())
        m_statsTimer.stop();
    updateMicrophone();
}

void LocalRtcEngine::leaveChannelEx(const RtcConnection &connection)
{
    requireCreated("leaveChannelEx");
    leave(connection, true);
}

void LocalRtcEngine::leaveChannel()
{
    requireCreated("leaveChannel");
    // leave() removes entries from m_connections, so the loop runs over a snapshot.
    const QList<RtcConnection> all = connections();
    for (const RtcConnection &c : all)
        leave(c, true);
}

// Mutes this connection alone: the microphone stays open while another unmuted connection
// publishes it.
void LocalRtcEngine::muteLocalAudioStreamEx(bool mute, const RtcConnection &connection)
{
    requireCreated("muteLocalAudioStreamEx");
    Connection *c = find(connection);
    if (!c)
        throw RtcEngineError(errors::errNotReady, QStringLiteral("muteLocalAudioStreamEx: not joined"));
    c->muted = mute;
    updateMicrophone();
}

void LocalRtcEngine::enableAudioVolumeIndicationEx(int interval, int smooth, bool reportVad, const RtcConnection &connection)
{
    requireCreated("enableAudioVolumeIndicationEx");
    Connection *c = find(connection);
    if (!c)
        throw RtcEngineError(errors::errNotReady, QStringLiteral("enableAudioVolumeIndicationEx: not joined"));
    c->volumeInterval = interval;
    // A negative factor becomes 0, which keeps the divisor in reportVolume() at 2 or more.
    c->smooth = std::max(0, smooth);
    c->reportVad = reportVad;
    // The old timer goes before the interval is looked at, so an interval of 0 or less turns the
    // reports off.
    c->volumeTimer.reset();
    if (interval <= 0)
        return;
    c->volumeTimer = std::make_unique<QTimer>();
    c->volumeTimer->setInterval(interval);
    // The bare pointer holds because the connection owns the timer: once the connection is gone,
    // the timer cannot fire.
    connect(c->volumeTimer.get(), &QTimer::timeout, this, [this, c] { reportVolume(*c); });
    c->volumeTimer->start();
}

// Brings capture in line with the current state. It may be called after any change, since an open
// source that is still needed is left as it is.
void LocalRtcEngine::updateMicrophone()
{
    // The microphone is open only while an unmuted connection publishes it.
    const bool needed = m_created && m_audioEnabled
        && std::any_of(m_connections.begin(), m_connections.end(), [](const auto &c) { return c->microphone && !c->muted; });
    if (!needed) {
        m_audioSource.reset();
        m_audioDevice = nullptr;
        // Cleared so that sound from before a mute does not show up in a later report.
        m_level = m_peakSinceReport = 0;
        return;
    }
    if (m_audioSource)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return; // no microphone on this machine: the level stays 0
    QAudioFormat format;
    // Mono 16-bit at 16 kHz is tried first. The device's own format serves as well, because
    // peakLevel() reads the sample type from the format.
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    m_audioSource = std::make_unique<QAudioSource>(device, format);
    m_audioDevice = m_audioSource->start();
    if (!m_audioDevice)
        return;
    connect(m_audioDevice, &QIODevice::readyRead, this, [this, format] {
        if (!m_audioDevice)
            return;
        // readAll() empties the device, so a chunk is measured once.
        const int level = peakLevel(m_audioDevice->readAll(), format);
        m_level = level;
        // The highest level is held until the next report, so a short sound between two reports is
        // not lost.
        m_peakSinceReport = std::max(m_peakSinceReport, level);
    });
}

// Puts given samples through the same measurement as the microphone's readyRead handler. The
// sample rate is left unset because peakLevel() does not use it.
void LocalRtcEngine::feedMicrophone(const QByteArray &pcm16)
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    const int level = peakLevel(pcm16, format);
    m_level = level;
    m_peakSinceReport = std::max(m_peakSinceReport, level);
}

void LocalRtcEngine::reportVolume(Connection &c)
{
    // A muted or unpublished microphone counts as 0, so the smoothed volume sinks over several
    // reports instead of dropping at once.
    const int measured = (c.microphone && !c.muted && m_audioEnabled) ? m_peakSinceReport : 0;
    m_peakSinceReport = 0;
    // Exponential smoothing: a larger factor follows the voice more slowly.
    const double alpha = 2.0 / (c.smooth + 2.0);
    // With smooth 3, alpha is 0.4: from 0 and a steady 200 the reports go 80, 128, 157. With
    // smooth 0, alpha is 1 and the measured level is taken whole.
    c.smoothedVolume = int(std::lround(c.smoothedVolume + alpha * (measured - c.smoothedVolume)));
    const int volume = std::clamp(c.smoothedVolume, 0, kMaxVolume);
    // The voice flag needs a volume above the limit: 25 gives 0 and 26 gives 1. The local user is
    // reported with id 0.
    const AudioVolumeInfo local{0, volume, c.reportVad && volume > kVoiceLevel ? 1 : 0};
    // Copied before the handlers run, since one may leave the channel or release the engine and so
    // destroy `c`.
    const RtcConnection connection = c.connection;
    const quint64 generation = m_generation;
    const auto handlers = m_handlers;
    for (IRtcEngineEventHandler *h : handlers) {
        if (generation != m_generation || !m_handlers.contains(h))
            continue;
        h->onAudioVolumeIndication(connection, {local}, 1, volume);
    }
}

void LocalRtcEngine::reportStats()
{
    // These calls are direct, not queued, so a handler that releases the engine must end the whole
    // round.
    const quint64 generation = m_generation;
    const QList<RtcConnection> all = connections();
    for (const RtcConnection &c : all) {
        // The connection itself counts as a user: alone in its channel it reports 1.
        const RtcStats stats{qint64(channelPeers(c).size() + 1)};
        const auto handlers = m_handlers;
        for (IRtcEngineEventHandler *h : handlers) {
            if (generation != m_generation)
                return;
            if (m_handlers.contains(h))
                h->onRtcStats(c, stats);
        }
    }
}

QList<ScreenCaptureSourceInfo> LocalRtcEngine::getScreenCaptureSources(const SIZE &thumbSize, const SIZE &iconSize,
                                                                       bool includeScreen)
{
    requireCreated("getScreenCaptureSources");
    QList<ScreenCaptureSourceInfo> out;
    if (!hasGui())
        return out;
    if (includeScreen) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (qsizetype i = 0; i < screens.size(); ++i) {
            QScreen *screen = screens.at(i);
            ScreenCaptureSourceInfo info;
            info.type = ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
            // The id is the position in the screen list, which startScreenCaptureByDisplayId()
            // takes as its index; it holds only while the list stays the same.
            info.sourceId = i;
            info.sourceName = screen->name();
            info.thumbImage = rgbaBuffer(screen->grabWindow(0).toImage(), thumbSize);
            info.primaryMonitor = screen == QGuiApplication::primaryScreen();
            out << info;
        }
    }
    // Qt knows only this program's own windows.
    const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        // Hidden windows, tooltips and popups are not offered as sources.
        if (!window->isVisible() || window->type() == Qt::ToolTip || window->type() == Qt::Popup)
            continue;
        ScreenCaptureSourceInfo info;
        info.type = ScreenCaptureSourceType::screenCaptureSourceTypeWindow;
        // startScreenCaptureByWindowId() finds the window again by comparing this native id.
        info.sourceId = qint64(window->winId());
        info.sourceName = window->title();
        // A window without a screen is still listed, with an empty thumbnail.
        if (QScreen *screen = window->screen())
            info.thumbImage = rgbaBuffer(screen->grabWindow(window->winId()).toImage(), thumbSize);
        if (!window->icon().isNull())
            info.iconImage = rgbaBuffer(window->icon().pixmap(QSize(iconSize.width, iconSize.height)).toImage(), iconSize);
        out << info;
    }
    return out;
}

namespace {
void checkCaptureParameters(const ScreenCaptureParameters &p, const char *operation)
{
    if (p.frameRate <= 0 || p.dimensions.width <= 0 || p.dimensions.height <= 0)
        throw RtcEngineError(errors::errInvalidArgument, QString::fromLatin1(operation) + QStringLiteral(": bad capture parameters"));
}
} // namespace

void LocalRtcEngine::startScreenCaptureByDisplayId(qint64 displayId, const Rectangle &, const ScreenCaptureParameters &captureParams)
{
    requireInitialized("startScreenCaptureByDisplayId");
    checkCaptureParameters(captureParams, "startScreenCaptureByDisplayId");
    // Without a GUI the list is empty, so any display id is refused below.
    const QList<QScreen *> screens = hasGui() ? QGuiApplication::screens() : QList<QScreen *>();
    if (displayId < 0 || displayId >= screens.size())
        throw RtcEngineError(errors::errInvalidArgument, QStringLiteral("startScreenCaptureByDisplayId: no such display"));
    startCapture(screens.at(displayId), nullptr);
}

void LocalRtcEngine::startScreenCaptureByWindowId(qint64 windowId, const Rectangle &, const ScreenCaptureParameters &captureParams)
{
    requireInitialized("startScreenCaptureByWindowId");
    checkCaptureParameters(captureParams, "startScreenCaptureByWindowId");
    QWindow *found = nullptr;
    if (hasGui()) {
        const QList<QWindow *> windows = QGuiApplication::topLevelWindows();
        for (QWindow *w : windows) {
            if (qint64(w->winId()) == windowId)
                found = w;
        }
    }
    // The checks come before startCapture(), so a bad request does not disturb a capture that is
    // running.
    if (!found)
        throw RtcEngineError(errors::errInvalidArgument, QStringLiteral("startScreenCaptureByWindowId: no such window"));
    startCapture(nullptr, found);
}

// Callers pass either a screen or a window and null for the other; a null screen marks a window
// capture.
void LocalRtcEngine::startCapture(QScreen *screen, QWindow *window)
{
    // The running capture is ended first, so handlers hear of its stop before they hear of the new
    // start.
    if (m_capture.active)
        endCapture(LocalVideoStreamState::localVideoStreamStateStopped, LocalVideoStreamReason::localVideoStreamReasonOk);
    m_capture.active = true;
    m_capture.screen = screen;
    m_capture.window = window;
    if (window) {
        // release() clears m_capture without cutting this connection, so the generation test keeps
        // a window of an earlier life from ending a new capture.
        connect(window, &QObject::destroyed, this, [this, generation = m_generation] {
            if (generation == m_generation && m_capture.active && !m_capture.screen)
                endCapture(LocalVideoStreamState::localVideoStreamStateFailed,
                           LocalVideoStreamReason::localVideoStreamReasonScreenCaptureWindowClosed);
        });
    }
    post([](IRtcEngineEventHandler &h) {
        h.onLocalVideoStateChanged(VideoSourceType::videoSourceScreenPrimary,
                                   LocalVideoStreamState::localVideoStreamStateCapturing,
                                   LocalVideoStreamReason::localVideoStreamReasonOk);
    });
}

void LocalRtcEngine::endCapture(LocalVideoStreamState state, LocalVideoStreamReason reason)
{
    // Without this, destroying the window later could end a newer capture of another window.
    if (m_capture.window)
        disconnect(m_capture.window, &QObject::destroyed, this, nullptr);
    // The state is reset before the queued event runs, so a handler can start a new capture from
    // it.
    m_capture = {};
    post([state, reason](IRtcEngineEventHandler &h) {
        h.onLocalVideoStateChanged(VideoSourceType::videoSourceScreenPrimary, state, reason);
    });
}

void LocalRtcEngine::stopScreenCapture()
{
    requireCreated("stopScreenCapture");
    // Stopping with no capture running is allowed and raises no event.
    if (m_capture.active)
        endCapture(LocalVideoStreamState::localVideoStreamStateStopped, LocalVideoStreamReason::localVideoStreamReasonOk);
}

std::shared_ptr<RtcVideoView> LocalRtcEngine::createRemoteVideoView(const VideoCanvas &canvas, const RtcConnection &connection)
{
    requireCreated("createRemoteVideoView");
    if (!find(connection))
        throw RtcEngineError(errors::errNotReady, QStringLiteral("createRemoteVideoView: not joined"));
    // No remote stream reaches this machine: the view stays without frames.
    return std::make_shared<RtcVideoView>(canvas, connection);
}

} // namespace fendal::rtc
