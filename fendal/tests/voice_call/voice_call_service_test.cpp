// The voice-call service against the fake API server and the recording engine.
#include "voice_call_fixture.h"

#include "analytics/log_store_manager.h"
#include "database/common_database.h"

using namespace voicetest;

namespace {

// Compared as text, so the order of the options counts as well as their values. The microphone
// track is published from the start; silence comes from the mute call after the join.
const QString kVoiceOptions = QStringLiteral(
    "{publishCameraTrack:false, publishMicrophoneTrack:true, autoSubscribeAudio:true, autoSubscribeVideo:true, "
    "clientRoleType:1, channelProfile:1}");

// The engine calls of a join, in the order and with the values the call manager relies on.
QStringList joinCalls()
{
    // The whole list is compared, so an extra or moved call fails the test. The event handler is
    // registered before joinChannelEx so that events of the join itself have a receiver, and the
    // mute comes after it because it addresses the joined connection, ch-room:1001.
    return {
        QStringLiteral("create()"),
        QStringLiteral("initialize(%1)").arg(kAppId),
        QStringLiteral("setAudioProfile(2, 3)"),
        QStringLiteral(R"(setParameters({"che.audio.ains_mode":2}))"),
        QStringLiteral(R"(setParameters({"che.audio.use_media_volume_in_bluetooth":0}))"),
        QStringLiteral(R"(setParameters({"che.audio.force_bluetooth_a2dp":false}))"),
        QStringLiteral("registerEventHandler()"),
        QStringLiteral("enableAudio()"),
        QStringLiteral("setClientRole(1)"),
        QStringLiteral("joinChannelEx(%1, ch-room:1001, %2)").arg(kVoiceToken, kVoiceOptions),
        QStringLiteral("muteLocalAudioStreamEx(true, ch-room:1001)"),
        QStringLiteral("enableAudioVolumeIndicationEx(255, 10, true, ch-room:1001)"),
        QStringLiteral("setAINSMode(true, 1)"),
    };
}

} // namespace

TEST_F(VoiceCallTest, EmptyAppIdFailsTheJoinWithoutAnyRequest)
{
    // Replaces the id set by the fixture. The check comes before the token request, so the failure
    // is a local one with code 0 and not a server status.
    service->setVoiceCallAppId(QString());
    EXPECT_FALSE(join());
    ASSERT_EQ(callbacks.errors.size(), 1);
    EXPECT_EQ(callbacks.errors[0].code, 0);
    EXPECT_EQ(callbacks.errors[0].message, QStringLiteral("voiceCallAppId is null"));
    EXPECT_EQ(callbacks.joined, 0);
    // Leaves time for a stray request to arrive; without the pause the empty request list would
    // prove little.
    settle(50);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(engine.calls().isEmpty());
}

TEST_F(VoiceCallTest, CreatorJoinSetsTheEngineUpInOrderAndJoinsMuted)
{
    // Not invited means the user opens the call: role 1 in the token request, operate_type 5 in
    // the join request, and an active_user entry describing the user.
    const auto room = join(false);
    ASSERT_TRUE(room);
    EXPECT_EQ(room->roomId, 1);
    EXPECT_EQ(callbacks.joined, 1);
    EXPECT_TRUE(callbacks.errors.isEmpty());

    EXPECT_EQ(body(VoiceCallApi::agoraTokenPath), QJsonObject({{"channel_name", kChannel}, {"role", 1}}));
    // The random uid here is the account's own, kRandomUid, and not the kShareUid from the token
    // answer. Mixing them up would announce the sharing connection's id as the member's.
    EXPECT_EQ(body(VoiceCallApi::joinRoomPath),
              QJsonObject({{"channel_name", kChannel},
                           {"operate_type", 5},
                           {"device_type", 3},
                           {"active_user", QJsonObject{{"user_id", kUserId}, {"user_random_uid", kRandomUid}, {"is_stranger", 1}}}}));
    EXPECT_EQ(engine.calls(), joinCalls());
    // Joined but silent: the microphone stays muted until setMicrophone opens it.
    EXPECT_TRUE(engine.isMuted(voice()));
    EXPECT_EQ(service->serviceCore().channel(), kChannel);
}

TEST_F(VoiceCallTest, InvitedJoinAsksForTheInviteeRoleWithoutActiveUser)
{
    ASSERT_TRUE(join(true));
    // An invitee differs in the requests alone: role 2, operate_type 1 and no active_user. The
    // engine calls are the same as the creator's.
    EXPECT_EQ(body(VoiceCallApi::agoraTokenPath), QJsonObject({{"channel_name", kChannel}, {"role", 2}}));
    EXPECT_EQ(body(VoiceCallApi::joinRoomPath), QJsonObject({{"channel_name", kChannel}, {"operate_type", 1}, {"device_type", 3}}));
    EXPECT_EQ(engine.calls(), joinCalls());
}

TEST_F(VoiceCallTest, ASecondJoinReleasesTheFirstEngineBeforeCreatingAnother)
{
    ASSERT_TRUE(join());
    // Drops the first join's calls, so the first four entries below belong to the second join.
    engine.clearCalls();
    ASSERT_TRUE(join());
    const QStringList calls = engine.calls();
    ASSERT_GE(calls.size(), 4);
    // The old handler is removed before the channel is left, so the old call's departure is not
    // reported to the callbacks, and the old engine is released before a new one is created.
    EXPECT_EQ(calls.mid(0, 4), QStringList({QStringLiteral("unregisterEventHandler()"), QStringLiteral("leaveChannel()"),
                                            QStringLiteral("release()"), QStringLiteral("create()")}));
    // A handler left over from the first join would deliver each later event twice.
    EXPECT_EQ(engine.handlers().size(), 1);
}

// Each way a join can fail reaches the caller's error action, and onJoined is not called.
struct JoinFailure {
    const char *name;
    // Runs after the fixture's set-up and before the join, so it can override a default answer or
    // make an engine call fail.
    std::function<void(FakeApiCatalogue &, RecordingRtcEngine &)> arrange;
    qint64 code;
    // Tells whether the join got as far as creating the engine. Both server requests come earlier,
    // so a refusal by either leaves the engine untouched.
    bool engineStarted;
};
// Found by googletest through argument lookup, so a failing case is reported by its name instead
// of as raw bytes.
void PrintTo(const JoinFailure &f, std::ostream *os) { *os << f.name; }

class VoiceCallJoinFailureTest : public VoiceCallTest, public ::testing::WithParamInterface<JoinFailure> {};

TEST_P(VoiceCallJoinFailureTest, ReachesOnError)
{
    // The four cases fail at successive points: the token request, the reading of its answer, the
    // room join and the engine's channel join. In each the caller gets one error and no room.
    GetParam().arrange(*catalogue, engine);
    EXPECT_FALSE(join());
    ASSERT_EQ(callbacks.errors.size(), 1);
    EXPECT_EQ(callbacks.errors[0].code, GetParam().code);
    EXPECT_EQ(callbacks.joined, 0);
    EXPECT_EQ(!engine.calls(QStringLiteral("create")).isEmpty(), GetParam().engineStarted);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VoiceCallJoinFailureTest,
    ::testing::Values(
        JoinFailure{"tokenRefused", [](FakeApiCatalogue &c, RecordingRtcEngine &) { c.setStatus(VoiceCallApi::agoraTokenPath, 4001, QStringLiteral("no")); },
                    4001, false},
        JoinFailure{"joinRefused", [](FakeApiCatalogue &c, RecordingRtcEngine &) { c.setStatus(VoiceCallApi::joinRoomPath, 4002, QStringLiteral("full")); },
                    4002, false},
        JoinFailure{"engineFails",
                    [](FakeApiCatalogue &, RecordingRtcEngine &e) {
                        // By the time joinChannelEx is refused the engine has been created, which
                        // is why this case expects engineStarted to be true. The engine's own
                        // error code reaches the caller unchanged.
                        e.failOn(QStringLiteral("joinChannelEx"), fendal::rtc::errors::errJoinChannelRejected);
                    },
                    fendal::rtc::errors::errJoinChannelRejected, true},
        JoinFailure{"tokenOfWrongKind",
                    [](FakeApiCatalogue &c, RecordingRtcEngine &) {
                        // A number where the token text belongs fails while the answer is read.
                        // There is no server status to pass on, so the caller sees -1.
                        c.setData(VoiceCallApi::agoraTokenPath, QJsonObject{{QStringLiteral("token"), 5}});
                    },
                    -1, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoiceCallTest, ARefusedManualLeaveKeepsTheEngine)
{
    ASSERT_TRUE(join());
    catalogue->setStatus(VoiceCallApi::leaveRoomPath, 4003, QStringLiteral("ChannelName missing"));
    engine.clearCalls();
    // A manual leave asks the server before it touches the engine. With the refusal the call goes
    // on: no engine call is made and the service keeps its engine.
    const IMError e = failureOf<IMError>(service->leaveVoiceRoom(kChannel, true));
    EXPECT_EQ(e.code, 4003);
    EXPECT_TRUE(engine.calls().isEmpty());
    EXPECT_TRUE(engine.isCreated());
    EXPECT_TRUE(service->serviceCore().hasEngine());
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), 1);
    // The newest meetings are fetched even though the leave was refused. That request runs in the
    // background, so it is waited for.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::summaryAllListPath) == 1; }));
}

TEST_F(VoiceCallTest, ManualLeaveTellsTheServerThenReleasesTheEngine)
{
    ASSERT_TRUE(join());
    engine.clearCalls();
    // The second argument makes the leave manual, which is what sends the request to
    // leaveRoomPath.
    EXPECT_TRUE(run(service->leaveVoiceRoom(kChannel, true)));
    EXPECT_EQ(body(VoiceCallApi::leaveRoomPath), QJsonObject({{"channel_name", kChannel}}));
    EXPECT_EQ(engine.calls(), QStringList({QStringLiteral("unregisterEventHandler()"), QStringLiteral("leaveChannel()"),
                                           QStringLiteral("release()")}));
    // Engine, channel and token are cleared together, so nothing of the finished call is left for
    // the next one to pick up.
    EXPECT_FALSE(service->serviceCore().hasEngine());
    EXPECT_TRUE(service->serviceCore().channel().isEmpty());
    EXPECT_FALSE(service->serviceCore().agoraToken());
}

TEST_F(VoiceCallTest, NonManualLeaveReleasesTheEngineAndStoresTheNewestMeetings)
{
    catalogue->setData(VoiceCallApi::summaryAllListPath,
                       QJsonObject{{QStringLiteral("list"), QJsonArray{FakeApiCatalogue::meetingRecord(7)}}});
    ASSERT_TRUE(join());
    // The manual flag defaults to false: the engine is released at once and no leave request is
    // sent.
    EXPECT_TRUE(run(service->leaveVoiceRoom(kChannel)));
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), 0);
    EXPECT_FALSE(engine.isCreated());
    EXPECT_FALSE(service->serviceCore().hasEngine());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::summaryAllListPath) == 1; }));
    // Leaving asks for the 10 newest meetings, whereas opening the meeting list asks for pages of
    // 50.
    EXPECT_EQ(body(VoiceCallApi::summaryAllListPath), QJsonObject({{"asc", false}, {"limit", 10}, {"offset", 0}}));
    // The request being seen does not mean its answer is stored yet, so the row needs a wait of
    // its own.
    ASSERT_TRUE(testkit::waitUntil([&] { return run(fendal->stores().commonDatabase().queryMeetingRecords(0)).size() == 1; }));
    EXPECT_EQ(run(fendal->stores().commonDatabase().queryMeetingRecords(0)).at(0).summaryId, 7);
}

TEST_F(VoiceCallTest, AnEngineThatWillNotLetGoIsLoggedAndKept)
{
    ASSERT_TRUE(join());
    // Refuses the second of the three release steps, after the handler has been unregistered and
    // before the engine is released.
    engine.failOn(QStringLiteral("leaveChannel"), fendal::rtc::errors::errLeaveChannelRejected, true);
    // The caller is still told the leave succeeded; the engine's refusal goes to the log. The
    // channel is forgotten, but the engine is held so that it can be released later.
    EXPECT_TRUE(run(service->leaveVoiceRoom(kChannel)));
    EXPECT_TRUE(service->serviceCore().hasEngine());
    EXPECT_TRUE(service->serviceCore().channel().isEmpty());
    ASSERT_TRUE(testkit::waitUntil([&] {
        return logText().contains(QStringLiteral("VoiceCallManager onHangUpVideoTap unregisterEventHandler error: "));
    }));
    // The next join releases it first.
    engine.clearCalls();
    ASSERT_TRUE(join());
    // Because the engine was kept, the join runs the full release sequence again before create,
    // just as for a second join during a call.
    EXPECT_EQ(engine.calls().mid(0, 4), QStringList({QStringLiteral("unregisterEventHandler()"), QStringLiteral("leaveChannel()"),
                                                     QStringLiteral("release()"), QStringLiteral("create()")}));
}

TEST_F(VoiceCallTest, EngineEventsReachTheTenCallbacksTranslated)
{
    using namespace fendal::rtc;
    ASSERT_TRUE(join());
    const RtcConnection v = voice();
    // The lines are compared right after this without a wait, so the callbacks must have run by
    // the time emitEvent returns.
    engine.emitEvent([&](IRtcEngineEventHandler &h) {
        h.onJoinChannelSuccess(v, 120);
        // Just the message is passed on: the -17 does not appear in the expected line, nor does
        // the 120 given to the join event above.
        h.onError(-17, QStringLiteral("rejected"));
        h.onLeaveChannel(v, RtcStats{3});
        h.onUserJoined(v, 2002, 40);
        h.onUserOffline(v, 2002, UserOfflineReasonType::userOfflineDropped);
        h.onUserMuteAudio(v, 2003, true);
        // Stats without a user count must stay without one, giving null and not 0.
        h.onRtcStats(v, RtcStats{});
        h.onLocalVideoStateChanged(VideoSourceType::videoSourceScreenPrimary, LocalVideoStreamState::localVideoStreamStateCapturing,
                                   LocalVideoStreamReason::localVideoStreamReasonScreenCaptureWindowClosed);
        // The callback gets a flag for screen sources instead of the source type: the screen
        // source above gives 1, this one gives 0.
        h.onLocalVideoStateChanged(VideoSourceType(0), LocalVideoStreamState::localVideoStreamStateFailed,
                                   LocalVideoStreamReason::localVideoStreamReasonScreenCaptureDisplayDisconnected);
        // Each speaker loses its third value in translation, so {0, 90, 1} becomes {0, 90}.
        // Speaker 0 is passed on as 0 and not replaced by the user's id.
        h.onAudioVolumeIndication(v, {AudioVolumeInfo{0, 90, 1}, AudioVolumeInfo{2002, 30, 0}, AudioVolumeInfo{2003, 200, 1}}, 3, 140);
        h.onAudioRoutingChanged(5);
    });
    EXPECT_EQ(callbacks.lines,
              QStringList({
                  QStringLiteral("onJoinChannelSuccess 1001"),
                  QStringLiteral("onError rejected"),
                  QStringLiteral("onLeaveChannel 1001 3"),
                  QStringLiteral("onUserJoined 1001 2002"),
                  QStringLiteral("onUserOffline 1001 2002 VoiceRoomUserOfflineReasonType.userOfflineDropped"),
                  QStringLiteral("onUserMuteAudio 1001 2003 1"),
                  QStringLiteral("onRtcStats 1001 null"),
                  QStringLiteral("onLocalVideoStateChanged 1 VoiceRoomLocalVideoStreamState.localVideoStreamStateCapturing "
                                 "VoiceRoomLocalVideoStreamReason.localVideoStreamReasonScreenCaptureWindowClosed"),
                  QStringLiteral("onLocalVideoStateChanged 0 VoiceRoomLocalVideoStreamState.localVideoStreamStateFailed "
                                 "VoiceRoomLocalVideoStreamReason.localVideoStreamReasonScreenCaptureDisplayDisconnected"),
                  QStringLiteral("onAudioVolumeIndication 1001 3 140"),
                  QStringLiteral("onAudioRoutingChanged 5"),
              }));
    ASSERT_EQ(callbacks.volumes.size(), 1);
    EXPECT_EQ(callbacks.volumes[0], QList<VoiceRoomAudioVolumeInfo>({{0, 90}, {2002, 30}, {2003, 200}}));
    // This event is logged as well, under the engine's type names and not the translated ones the
    // callback receives.
    ASSERT_TRUE(testkit::waitUntil([&] {
        return logText().contains(QStringLiteral(
            "VoiceCallService onLocalVideoStateChanged sourceType: VideoSourceType.videoSourceScreenPrimary, streamState: "
            "LocalVideoStreamState.localVideoStreamStateCapturing, error: "
            "LocalVideoStreamReason.localVideoStreamReasonScreenCaptureWindowClosed"));
    }));
}

TEST_F(VoiceCallTest, AFailingCallbackDoesNotReachTheEngine)
{
    VoiceRoomEventHandler handler;
    handler.onLocalVideoStateChanged = [](bool, VoiceRoomLocalVideoStreamState, VoiceRoomLocalVideoStreamReason) {
        throw std::runtime_error("view gone");
    };
    handler.onUserJoined = [](VoiceRoomConnection, qint64) { throw std::runtime_error("list gone"); };
    // The error and joined actions may be left empty; the join must not depend on them.
    ASSERT_TRUE(run(service->joinVoiceRoom(kChannel, false, handler, {}, {})));
    using namespace fendal::rtc;
    // Two callbacks throw and a third was not set. None of this may escape into the engine, which
    // is calling from its own code and cannot handle a failing view.
    EXPECT_NO_THROW(engine.emitEvent([&](IRtcEngineEventHandler &h) {
        h.onLocalVideoStateChanged(VideoSourceType::videoSourceScreenPrimary, LocalVideoStreamState::localVideoStreamStateStopped,
                                   LocalVideoStreamReason::localVideoStreamReasonOk);
        h.onUserJoined(voice(), 5, 0);
        h.onError(1, QStringLiteral("unset callbacks are skipped"));
    }));
}

TEST_F(VoiceCallTest, TheMicrophoneFollowsTheServersAnswer)
{
    ASSERT_TRUE(join());
    engine.clearCalls();
    // The server is asked first and the engine is unmuted after it agrees, so the microphone state
    // follows the room's.
    EXPECT_TRUE(run(service->setMicrophone(kChannel, true)));
    EXPECT_EQ(body(VoiceCallApi::openVoicePath), QJsonObject({{"channel_name", kChannel}}));
    EXPECT_FALSE(engine.isMuted(voice()));

    // Closing another member's microphone leaves the user's own as it is.
    EXPECT_TRUE(run(service->setMicrophone(kChannel, false, 42)));
    // With another member's id the request carries other_user_id, and the engine is left alone
    // because it controls just this user's stream.
    EXPECT_EQ(body(VoiceCallApi::closeVoicePath), QJsonObject({{"channel_name", kChannel}, {"other_user_id", 42}}));
    EXPECT_FALSE(engine.isMuted(voice()));

    // An id of 0 counts as the user's own microphone, so this close does mute the engine, unlike
    // the one for member 42.
    EXPECT_TRUE(run(service->setMicrophone(kChannel, false, 0)));
    EXPECT_TRUE(engine.isMuted(voice()));

    catalogue->setStatus(VoiceCallApi::openVoicePath, 4004);
    engine.clearCalls();
    // The user is muted at this point, so a refused opening must leave it that way without a
    // single engine call.
    EXPECT_EQ(failureOf<IMError>(service->setMicrophone(kChannel, true)).code, 4004);
    EXPECT_TRUE(engine.calls().isEmpty());
    EXPECT_TRUE(engine.isMuted(voice()));
}

TEST_F(VoiceCallTest, MutingWithoutACallDoesNothing)
{
    // No join has been made, so there is no engine or connection to mute. The call returns quietly
    // instead of failing.
    service->serviceCore().muteLocalAudioStream(true);
    EXPECT_TRUE(engine.calls().isEmpty());
}

TEST_F(VoiceCallTest, ScreenSharingJoinsAndLeavesWithTheSameId)
{
    using namespace fendal::rtc;
    ASSERT_TRUE(join());
    engine.clearCalls();
    ScreenCaptureSourceInfo screen;
    screen.type = ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
    screen.sourceId = 3;
    run(service->startPCScreenShare(screen));
    // Capture starts before the sharing connection joins, so there is a picture to publish. That
    // connection has its own token and uid and subscribes to nothing, since the voice connection
    // already receives the room's audio and video.
    EXPECT_EQ(engine.calls(),
              QStringList({QStringLiteral("startScreenCaptureByDisplayId(3, (0, 0, 0, 0), 2560x1440@30 cursor:true)"),
                           QStringLiteral("joinChannelEx(%1, ch-room:%2, {publishScreenCaptureVideo:true, "
                                          "publishScreenCaptureAudio:false, publishScreenTrack:true, "
                                          "publishSecondaryScreenTrack:true, autoSubscribeAudio:false, "
                                          "autoSubscribeVideo:false, clientRoleType:1})")
                               .arg(kShareToken)
                               .arg(kShareUid)}));

    // A refused stop ends the capture and the sharing connection all the same.
    catalogue->setStatus(VoiceCallApi::closeShareScreenPath, 4005);
    engine.clearCalls();
    // The caller learns of the refusal, but the local side is shut down regardless; otherwise the
    // user's screen would stay visible after pressing stop.
    EXPECT_EQ(failureOf<IMError>(service->stopScreenShare(kChannel)).code, 4005);
    // The connection left must carry the uid that joined, 77000001. Leaving with the user's own
    // 1001 would end the voice connection instead.
    EXPECT_EQ(engine.calls(), QStringList({QStringLiteral("stopScreenCapture()"),
                                           QStringLiteral("leaveChannelEx(ch-room:%1)").arg(kShareUid)}));
    EXPECT_FALSE(engine.isCapturing());

    // Starting again works because the refused stop had already ended the first capture and its
    // connection.
    run(service->startPCScreenShare(screen));
    engine.clearCalls();
    catalogue->setData(VoiceCallApi::closeShareScreenPath, QJsonObject{{QStringLiteral("bol"), true}, {QStringLiteral("user_id"), kUserId}});
    const ApplyShareScreenModel closed = run(service->stopScreenShare(kChannel));
    EXPECT_EQ(closed, (ApplyShareScreenModel{true, kUserId}));
    EXPECT_EQ(engine.calls(), QStringList({QStringLiteral("stopScreenCapture()"),
                                           QStringLiteral("leaveChannelEx(ch-room:%1)").arg(kShareUid)}));
    // Sharing is gone while the voice connection stays joined, so stopping it does not end the
    // call.
    EXPECT_EQ(engine.joined(), QList<RtcConnection>({voice()}));
}

TEST_F(VoiceCallTest, WindowSourcesAndSourcesWithoutAnIdOrEngine)
{
    using namespace fendal::rtc;
    ScreenCaptureSourceInfo window;
    window.type = ScreenCaptureSourceType::screenCaptureSourceTypeWindow;
    window.sourceId = 0x4400012;
    // No call is running: nothing to capture with.
    EXPECT_EQ(failureOf<IMError>(service->startPCScreenShare(window)).code, errors::errNotInitialized);
    EXPECT_EQ(failureOf<IMError>(service->fetchPCScreenCaptureSources()).code, errors::errNotInitialized);
    EXPECT_THROW(service->createScreenShareVideoView(2002), IMError);

    ASSERT_TRUE(join());
    engine.clearCalls();
    run(service->startPCScreenShare(window));
    // The id is formatted in decimal, so 0x4400012 appears as 71303186. Using value(0) gives an
    // empty text when nothing was recorded, which fails the comparison instead of crashing the
    // test.
    EXPECT_EQ(engine.calls().value(0), QStringLiteral("startScreenCaptureByWindowId(%1, (0, 0, 0, 0), 2560x1440@30 cursor:true)").arg(0x4400012));

    ScreenCaptureSourceInfo noId;
    noId.type = ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
    // Being in a call is not enough: a source without an id gives the engine nothing to capture
    // and is rejected as an invalid argument.
    EXPECT_EQ(failureOf<IMError>(service->startPCScreenShare(noId)).code, errors::errInvalidArgument);

    engine.sources = {window};
    engine.clearCalls();
    EXPECT_EQ(run(service->fetchPCScreenCaptureSources()).size(), 1);
    EXPECT_EQ(engine.calls(), QStringList({QStringLiteral("getScreenCaptureSources(1061x663, 1061x663, true)")}));

    const auto view = service->createScreenShareVideoView(77000002);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->canvas().uid, 77000002);
    EXPECT_EQ(view->canvas().renderMode, RenderModeType::renderModeFit);
    // The canvas uid names the member whose screen is shown, while the connection is the user's
    // own voice connection, the one through which the remote video is received.
    EXPECT_EQ(view->connection(), voice());
}

TEST_F(VoiceCallTest, RoomRequestsPostTheirBodies)
{
    // No join is made in this test: these requests work without an engine or a running call.
    const ImCancelToken token = fendal->newCancelToken();
    EXPECT_TRUE(run(service->createVoiceRoom(kChannel, token)));
    EXPECT_EQ(body(VoiceCallApi::createRoomPath), QJsonObject({{"channel_name", kChannel}}));
    EXPECT_TRUE(run(service->refuseJoinVoiceRoom(kChannel)));
    EXPECT_EQ(body(VoiceCallApi::cancelJoinRoomPath), QJsonObject({{"channel_name", kChannel}, {"operate_type", 2}}));
    // The ids are sent in the order given, each wrapped in an object of its own. The service adds
    // the time_out of 60 itself.
    EXPECT_TRUE(run(service->inviteMemberJoinRoom(token, kChannel, true, {9, 8})));
    EXPECT_EQ(body(VoiceCallApi::inviteUsersPath),
              QJsonObject({{"channel_name", kChannel},
                           {"chat_type", 2},
                           {"invite_user_list", QJsonArray{QJsonObject{{"user_id", 9}}, QJsonObject{{"user_id", 8}}}},
                           {"time_out", 60}}));

    catalogue->setData(VoiceCallApi::createShareScreenPath, QJsonObject{});
    // An answer without the expected fields counts as not granted, so the caller gets false and no
    // error.
    EXPECT_FALSE(run(service->applyShareScreen(kChannel, token)));

    catalogue->setData(VoiceCallApi::roomUserListPath,
                       QJsonObject{{"list", QJsonArray{QJsonObject{{"user_id", 2}, {"user_name", "b"}}, QJsonObject{{"user_id", 1}}}}});
    const auto users = run(service->fetchVoiceRoomUserList(token, kChannel));
    ASSERT_EQ(users.size(), 2);
    // The server's user_name arrives as nickName. The second member has no name and is still kept,
    // and the order 2, 1 is the server's.
    EXPECT_EQ(users[0].nickName, QStringLiteral("b"));
    EXPECT_EQ(users[1].userId, 1);
    EXPECT_EQ(body(VoiceCallApi::roomUserListPath), QJsonObject({{"channel_name", kChannel}, {"limit", 100}, {"offset", 0}}));

    // The list is required.
    catalogue->setData(VoiceCallApi::roomUserListPath, QJsonObject{});
    EXPECT_THROW(run(service->fetchVoiceRoomUserList(token, kChannel)), JsonTypeError);
}

TEST_F(VoiceCallTest, TheRoomTokensNeverReachTheLog)
{
    ASSERT_TRUE(join());
    using namespace fendal::rtc;
    ScreenCaptureSourceInfo screen;
    screen.type = ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
    screen.sourceId = 1;
    run(service->startPCScreenShare(screen));
    run(service->stopScreenShare(kChannel));
    // Makes the hang-up fail after a call with screen sharing, so the error path writes its
    // messages too and they are covered by the check.
    engine.failOn(QStringLiteral("release"), errors::errFailed, true);
    run(service->leaveVoiceRoom(kChannel));
    // The log is written in the background; reading it too early could miss a line that contains a
    // token.
    settle(100);
    const QString log = logText();
    // Shows that the log really holds this call's lines. On an empty log the two checks below
    // would pass without proving anything.
    EXPECT_TRUE(log.contains(QStringLiteral("VoiceCallService startPCScreenShare")));
    EXPECT_FALSE(log.contains(kVoiceToken));
    EXPECT_FALSE(log.contains(kShareToken));
}
