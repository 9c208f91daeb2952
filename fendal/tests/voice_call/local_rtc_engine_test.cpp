// The local engine: local connections that see each other, the microphone's level, capture sources.
#include "voice_call/rtc/local_rtc_engine.h"

#include "testkit/await.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace fendal::rtc;

namespace {

// Turns engine callbacks into lines of text, so tests can wait for an exact line and check the
// arguments in it. Volumes go into their own list, since their values are compared as numbers.
struct EventLog : IRtcEngineEventHandler {
    QStringList lines;
    QList<int> volumes;
    // Names a connection by channel and local user, for example ch:1001, which keeps two
    // connections in one channel apart.
    static QString c(const RtcConnection &x) { return x.channelId + QLatin1Char(':') + QString::number(x.localUid); }
    void onJoinChannelSuccess(const RtcConnection &x, int) override { lines << QStringLiteral("joined ") + c(x); }
    void onError(int err, const QString &) override { lines << QStringLiteral("error %1").arg(err); }
    void onLeaveChannel(const RtcConnection &x, const RtcStats &s) override
    {
        // A count of -1 marks statistics without a user count.
        lines << QStringLiteral("left %1 %2").arg(c(x)).arg(s.userCount.value_or(-1));
    }
    void onUserJoined(const RtcConnection &x, qint64 uid, int) override { lines << QStringLiteral("userJoined %1 %2").arg(c(x)).arg(uid); }
    void onUserOffline(const RtcConnection &x, qint64 uid, UserOfflineReasonType r) override
    {
        lines << QStringLiteral("userOffline %1 %2 %3").arg(c(x)).arg(uid).arg(engineText(r));
    }
    void onUserMuteAudio(const RtcConnection &, qint64, bool) override {}
    void onRtcStats(const RtcConnection &x, const RtcStats &s) override
    {
        lines << QStringLiteral("stats %1 %2").arg(c(x)).arg(s.userCount.value_or(-1));
    }
    void onLocalVideoStateChanged(VideoSourceType, LocalVideoStreamState state, LocalVideoStreamReason reason) override
    {
        lines << QStringLiteral("video %1 %2").arg(engineText(state), engineText(reason));
    }
    void onAudioVolumeIndication(const RtcConnection &, const QList<AudioVolumeInfo> &speakers, int, int) override
    {
        // QList::value returns a default entry when the list of speakers is empty, where indexing
        // would be out of range.
        volumes << speakers.value(0).volume;
    }
    void onAudioRoutingChanged(int routing) override { lines << QStringLiteral("routing %1").arg(routing); }

    bool has(const QString &line) const { return lines.contains(line); }
};

// Builds 160 samples of 16 bits, 320 bytes in all, that swing between -16384 and 16384. The sign
// changes with each sample, so the average is zero while the level is constant.
QByteArray loudPcm()
{
    QByteArray pcm;
    for (int i = 0; i < 160; ++i) {
        const qint16 sample = (i % 2) ? 16384 : -16384; // half of full scale
        pcm.append(reinterpret_cast<const char *>(&sample), 2);
    }
    return pcm;
}

class LocalRtcEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine must be created before it can be initialised, and the handler is registered
        // before any join so that no event is lost.
        engine.create();
        engine.initialize(RtcEngineContext{QStringLiteral("0123456789abcdef0123456789abcdef")});
        engine.registerEventHandler(&events);
        engine.enableAudio();
    }

    // Runs the event loop until the exact line has been recorded, and returns false when the time
    // limit passes first.
    bool waitFor(const QString &line)
    {
        return testkit::waitUntil([&] { return events.has(line); }, 3000);
    }

    // Two connections of the same channel with different users, so one engine can play both sides
    // of a call.
    const RtcConnection voice{QStringLiteral("ch"), 1001};
    const RtcConnection share{QStringLiteral("ch"), 77000001};
    // Declared before the engine and therefore destroyed after it, because the engine holds a
    // pointer to this handler.
    EventLog events;
    LocalRtcEngine engine{50};
};

} // namespace

TEST(LocalRtcEngineSetUpTest, NeedsACreatedEngineAndAnApplicationId)
{
    LocalRtcEngine engine;
    try {
        // Not even create has been called, so this has to fail with the code for a missing
        // initialisation.
        engine.enableAudio();
        FAIL() << "no failure";
    } catch (const RtcEngineError &e) {
        EXPECT_EQ(e.code, errors::errNotInitialized);
    }
    engine.create();
    // An empty context has no application id and is refused. The engine therefore stays created
    // but not initialised for the calls that follow.
    EXPECT_THROW(engine.initialize(RtcEngineContext{}), RtcEngineError);
    EXPECT_THROW(engine.joinChannelEx({}, RtcConnection{QStringLiteral("ch"), 1}, {}), RtcEngineError);
    EXPECT_THROW(engine.setParameters(QStringLiteral("not json")), RtcEngineError);
}

TEST_F(LocalRtcEngineTest, ConnectionsOfOneChannelSeeEachOtherJoinAndLeave)
{
    ChannelMediaOptions voiceOptions;
    voiceOptions.publishMicrophoneTrack = true;
    engine.joinChannelEx(QStringLiteral("t"), voice, voiceOptions);
    // The same pair of channel and user cannot join twice; the share connection below gets in
    // because its user differs.
    EXPECT_THROW(engine.joinChannelEx(QStringLiteral("t"), voice, voiceOptions), RtcEngineError);
    ASSERT_TRUE(waitFor(QStringLiteral("joined ch:1001")));
    // Checked without a wait, so the routing event has to arrive no later than the join event.
    EXPECT_TRUE(events.has(QStringLiteral("routing -1")));

    engine.joinChannelEx(QStringLiteral("s"), share, {});
    // Both sides learn of each other: the earlier connection hears of the new one, and the new one
    // hears of the member already there.
    ASSERT_TRUE(waitFor(QStringLiteral("userJoined ch:1001 77000001")));
    EXPECT_TRUE(events.has(QStringLiteral("userJoined ch:77000001 1001")));
    // The count includes the connection itself, so two members give 2.
    ASSERT_TRUE(waitFor(QStringLiteral("stats ch:1001 2")));

    engine.leaveChannelEx(share);
    // The count in the leave event still includes the one who leaves: 2 here, and 1 for the last
    // connection below.
    ASSERT_TRUE(waitFor(QStringLiteral("left ch:77000001 2")));
    EXPECT_TRUE(waitFor(QStringLiteral("userOffline ch:1001 77000001 UserOfflineReasonType.userOfflineQuit")));

    // Takes no connection and yet ends the remaining one, after which the engine lists none.
    engine.leaveChannel();
    EXPECT_TRUE(waitFor(QStringLiteral("left ch:1001 1")));
    EXPECT_TRUE(engine.connections().isEmpty());
}

TEST_F(LocalRtcEngineTest, VolumeReportsFollowTheMicrophoneUnlessMuted)
{
    ChannelMediaOptions options;
    options.publishMicrophoneTrack = true;
    engine.joinChannelEx(QStringLiteral("t"), voice, options);
    engine.enableAudioVolumeIndicationEx(20, 0, true, voice);
    engine.feedMicrophone(loudPcm());
    ASSERT_TRUE(testkit::waitUntil([&] { return !events.volumes.isEmpty(); }, 3000));
    EXPECT_GE(events.volumes.first(), 128); // half of full scale, or louder when a real microphone adds to it

    // Muting does not stop the reports; they go on with a level of 0.
    engine.muteLocalAudioStreamEx(true, voice);
    events.volumes.clear();
    engine.feedMicrophone(loudPcm());
    // The first report after the clear may still carry sound from before the mute, so the test
    // waits for two and looks at the last.
    ASSERT_TRUE(testkit::waitUntil([&] { return events.volumes.size() >= 2; }, 3000));
    EXPECT_EQ(events.volumes.last(), 0);
}

TEST_F(LocalRtcEngineTest, NothingArrivesAfterRelease)
{
    engine.joinChannelEx(QStringLiteral("t"), voice, {});
    // Released before the event loop has run again, so even the events of the join itself must be
    // dropped.
    engine.release();
    bool later = false;
    // The loop has to run for a while, since an event that was still queued would otherwise go
    // unnoticed.
    QTimer::singleShot(120, [&] { later = true; });
    testkit::waitUntil([&] { return later; });
    EXPECT_TRUE(events.lines.isEmpty());
    EXPECT_FALSE(engine.isCreated());
}

TEST_F(LocalRtcEngineTest, DisplaysAndOwnWindowsAreCaptureSources)
{
    QWindow window;
    window.setTitle(QStringLiteral("Tessbon"));
    window.resize(200, 100);
    window.show();
    const auto sources = engine.getScreenCaptureSources(SIZE{100, 60}, SIZE{32, 32}, true);
    const auto screens = QGuiApplication::screens();
    // Fatal on failure, because the lines below index the first source. The one on top of the
    // screens is the window shown above.
    ASSERT_GE(sources.size(), screens.size() + 1);
    EXPECT_EQ(sources[0].type, ScreenCaptureSourceType::screenCaptureSourceTypeScreen);
    // Screens come before windows, and the id of the first is 0, the same id that starts its
    // capture further down.
    EXPECT_EQ(sources[0].sourceId, 0);
    EXPECT_EQ(sources[0].primaryMonitor, screens[0] == QGuiApplication::primaryScreen());
    EXPECT_TRUE(std::any_of(sources.begin(), sources.end(), [&](const ScreenCaptureSourceInfo &s) {
        return s.type == ScreenCaptureSourceType::screenCaptureSourceTypeWindow && s.sourceId == qint64(window.winId())
            && s.sourceName == QStringLiteral("Tessbon");
    }));
    // Thumbnails have four bytes a pixel and no padding at the row ends, so a picture of 100 by 60
    // takes 24,000 bytes.
    for (const auto &s : sources)
        EXPECT_EQ(s.thumbImage.buffer.size(), qsizetype(s.thumbImage.width) * s.thumbImage.height * 4);
    // With the last argument false the screens are left out and the windows remain.
    EXPECT_EQ(engine.getScreenCaptureSources(SIZE{100, 60}, SIZE{32, 32}, false).size(), sources.size() - screens.size());

    const ScreenCaptureParameters params{SIZE{2560, 1440}, 30, true};
    // An unknown display is reported by an exception at the call, whereas a successful start is
    // reported later through the handler.
    EXPECT_THROW(engine.startScreenCaptureByDisplayId(99, {}, params), RtcEngineError);
    engine.startScreenCaptureByDisplayId(0, {}, params);
    EXPECT_TRUE(waitFor(QStringLiteral("video LocalVideoStreamState.localVideoStreamStateCapturing "
                                       "LocalVideoStreamReason.localVideoStreamReasonOk")));
    engine.stopScreenCapture();
    EXPECT_TRUE(waitFor(QStringLiteral("video LocalVideoStreamState.localVideoStreamStateStopped "
                                       "LocalVideoStreamReason.localVideoStreamReasonOk")));
}

TEST_F(LocalRtcEngineTest, ACapturedWindowThatClosesEndsTheCapture)
{
    // Held by pointer so that the window can be destroyed in the middle of the test.
    auto window = std::make_unique<QWindow>();
    window->show();
    engine.startScreenCaptureByWindowId(qint64(window->winId()), {}, ScreenCaptureParameters{SIZE{2560, 1440}, 30, true});
    EXPECT_TRUE(engine.isCapturing());
    window.reset();
    // The capture has ended as soon as the window is gone, without a turn of the event loop; only
    // the event is waited for. Its state is Failed with a reason of its own, which sets it apart
    // from the Stopped state after stopScreenCapture.
    EXPECT_FALSE(engine.isCapturing());
    EXPECT_TRUE(waitFor(QStringLiteral("video LocalVideoStreamState.localVideoStreamStateFailed "
                                       "LocalVideoStreamReason.localVideoStreamReasonScreenCaptureWindowClosed")));
}
