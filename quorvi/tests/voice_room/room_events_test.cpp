// The running call: the engine's events, the users, leaving, and the room page and floating window.
#include "voice_fixture.h"

#include "manager/login_manager.h"

using namespace voicetest;
using fendal::VoiceRoomAudioVolumeInfo;
using fendal::VoiceRoomConnection;
using fendal::VoiceRoomStats;
using Reason = fendal::VoiceRoomUserOfflineReasonType;

namespace {
const VoiceRoomConnection kShare{kOwnRandomUid};
} // namespace

// Joining from a chat is neither placing a call nor answering one, so both flags stay false. The
// own entry comes first in the list and the peer second, an order that later tests rely on when
// they use index 0 and 1.
TEST_F(VoiceTest, JoiningFromAChatAddsTheOwnEntryAndOpensTheRoom)
{
    joinedRoom();
    EXPECT_FALSE(call->isCaller());
    EXPECT_FALSE(state().isWaitingAnswer);
    EXPECT_EQ(server.requests(VoiceCallApi::joinRoomPath).first().jsonObject().value("operate_type").toInt(), 5);
    EXPECT_EQ(state().roomName.value(), QStringLiteral("Chat"));
    EXPECT_EQ(state().userList.at(1).nickName, QStringLiteral("Peer"));
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

// A ringing call already counts as busy. The channel must stay that of the ringing room, and
// settle() gives a wrongly sent join time to reach the server before the count is read.
TEST_F(VoiceTest, JoiningFromAChatWhileBusyShowsThePopUpAndJoinsNothing)
{
    ring();
    call->joinFromChat(QStringLiteral("c-other"), QStringLiteral("Other"), 0, false, std::nullopt);
    EXPECT_EQ(engine->overlay().dialogs().size(), 1);
    EXPECT_EQ(state().channel, kRoom);
    settle(20);
    EXPECT_EQ(server.count(VoiceCallApi::joinRoomPath), 0);
}

// The call state is set up before the server answers, so a refusal has to take it down again.
// Comparing the whole list also proves that there is a single toast.
TEST_F(VoiceTest, AJoinThatTheServerRefusesToastsAndEndsTheCall)
{
    server.on(VoiceCallApi::joinRoomPath, ApiReply::status(500, QStringLiteral("closed")));
    call->joinFromChat(kRoom, QStringLiteral("Chat"), 0, false, std::nullopt);
    ASSERT_TRUE(testkit::waitUntil([&] { return !state().isCalling(); }));
    EXPECT_EQ(toasts(), QStringList{tr(QStringLiteral("call_failed"))});
    EXPECT_NE(route(), RoutePages::voiceRoom);
}

// A uid that joins the channel and whether it must be taken for a screen share.
struct UidCase {
    qint64 uid;
    bool isShare;
};

class RemoteUidTest : public VoiceTest, public ::testing::WithParamInterface<UidCase> {};

// A share joins as a connection of its own, so the uid is all there is to tell it from a person.
// 12345678 has eight digits and is listed as a share without a sound, 1234567 has seven and plays
// the join sound. A listed user is a person too.
TEST_P(RemoteUidTest, AnUnlistedUidOfEightDigitsIsAShareAndOfSevenAPerson)
{
    joinedRoom();
    // Forgets what was recorded while joining, so that only sounds from the event below are
    // counted.
    journal.events.clear();
    handler().onUserJoined(kVoice, GetParam().uid);
    EXPECT_EQ(state().screenShareList.size(), GetParam().isShare ? 1 : 0);
    EXPECT_EQ(played(QStringLiteral("sounds/user_join.wav")), GetParam().isShare ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Uids, RemoteUidTest,
                         ::testing::Values(UidCase{12345678, true}, UidCase{1234567, false}, UidCase{kPeerId, false}));

// The own random uid identifies the share as the user's own, which gives it the name "Me" in the
// list but "you" in the toast.
TEST_F(VoiceTest, TheOwnShareIsToastedAsYouAndASecondShareIsNotListed)
{
    joinedRoom();
    handler().onUserJoined(kVoice, kOwnRandomUid);
    ASSERT_EQ(state().screenShareList.size(), 1);
    EXPECT_EQ(state().screenShareList.at(0).nickName, QStringLiteral("Me"));
    EXPECT_EQ(toasts(), QStringList{tr(QStringLiteral("you")) + " " + tr(QStringLiteral("Started screen casting"))});

    // One share is listed at a time: a second one neither replaces the first nor is added behind
    // it.
    handler().onUserJoined(kVoice, 66600001);
    EXPECT_EQ(state().screenShareList.size(), 1);
    EXPECT_EQ(state().screenShareList.at(0).uid, kOwnRandomUid);

    // The listed share ends: both flags go.
    state().isScreenSharing.set(true);
    state().isFullScreen.set(true);
    handler().onUserOffline(kVoice, kOwnRandomUid, Reason::userOfflineQuit);
    EXPECT_TRUE(state().screenShareList.isEmpty());
    EXPECT_FALSE(state().isScreenSharing());
    EXPECT_FALSE(state().isFullScreen());
}

// The reason for going offline makes no difference to a share. The user list keeps its two
// entries, because the end of a share connection does not mean that a person has left.
TEST_F(VoiceTest, ADroppedShareIsRemovedAsAQuitOneIs)
{
    joinedRoom();
    handler().onUserJoined(kVoice, 66600001);
    ASSERT_EQ(state().screenShareList.size(), 1);
    handler().onUserOffline(kVoice, 66600001, Reason::userOfflineDropped);
    EXPECT_TRUE(state().screenShareList.isEmpty());
    EXPECT_EQ(state().userList.size(), 2);
}

// The two reasons differ for people: a quit shows the notice and plays the hang-up sound, whereas
// a drop takes the user off the list with neither.
TEST_F(VoiceTest, AQuitShowsTheNoticeForTwoSecondsAndADropRemovesSilently)
{
    joinedRoom();
    handler().onUserOffline(kVoice, kPeerId, Reason::userOfflineQuit);
    EXPECT_EQ(state().tipText(), QStringLiteral("Peer 退出房间"));
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 1);
    // One millisecond before the end the notice is still there, and the next one removes it, which
    // pins the duration to exactly 2000 ms.
    clock.advanceMs(1999);
    EXPECT_EQ(state().tipText(), QStringLiteral("Peer 退出房间"));
    clock.advanceMs(1);
    EXPECT_TRUE(state().tipText().isEmpty());

    // The refreshed list would arrive empty. Holding the answer back makes the size checked below
    // the work of the event itself and not of the server's reply.
    server.on(VoiceCallApi::roomUserListPath, ApiReply::ok(userList({})).after(200));
    handler().onUserOffline(kVoice, kPeerId, Reason::userOfflineDropped);
    EXPECT_EQ(state().userList.size(), 1);
    EXPECT_TRUE(state().tipText().isEmpty());
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 1);
}

// The listed users, the reported volumes as pairs of uid and volume, and the expected speaker. Uid
// 0 in a report means the local user.
struct SpeakerCase {
    const char *name;
    QJsonArray users;
    QList<VoiceRoomAudioVolumeInfo> speakers;
    std::optional<qint64> speaker;
};

class SpeakerTest : public VoiceTest, public ::testing::WithParamInterface<SpeakerCase> {};

// A chosen speaker is dropped again after 2000 ms without a further report, so nobody stays marked
// once the reports stop.
TEST_P(SpeakerTest, ChoosesTheSpeaker)
{
    joinedRoom(GetParam().users);
    handler().onAudioVolumeIndication(kVoice, GetParam().speakers, int(GetParam().speakers.size()), 0);
    const auto &speaking = state().speakingUser();
    EXPECT_EQ(speaking ? speaking->userId : std::nullopt, GetParam().speaker);
    if (GetParam().speaker) {
        clock.advanceMs(2000);
        EXPECT_FALSE(state().speakingUser().has_value());
    }
}

// The two lists differ in one value, the own voice status: 2 is an open microphone and 1 a muted
// one.
const QJsonArray kTwoOpen{roomUser(kMainUserId, 5, QStringLiteral("Me"), kOwnRandomUid, 2, kMainUuid),
                          roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)};
const QJsonArray kMeMuted{roomUser(kMainUserId, 5, QStringLiteral("Me"), kOwnRandomUid, 1, kMainUuid),
                          roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)};

// The local user's volume counts only with an open microphone. At 40 against 40 the later entry
// wins, and 80 beats 40. A volume of 10 is too quiet to make anybody the speaker, and with one
// user listed even 90 selects nobody.
INSTANTIATE_TEST_SUITE_P(
    Indications, SpeakerTest,
    ::testing::Values(SpeakerCase{"LocalLoudAndOpen", kTwoOpen, {{0, 50}}, kMainUserId},
                      SpeakerCase{"LocalLoudButMuted", kMeMuted, {{0, 50}}, std::nullopt},
                      SpeakerCase{"TiesGoToTheLater", kTwoOpen, {{0, 40}, {kPeerId, 40}}, kPeerId},
                      SpeakerCase{"TheLouderWins", kTwoOpen, {{0, 80}, {kPeerId, 40}}, kMainUserId},
                      SpeakerCase{"QuietIsNobody", kTwoOpen, {{0, 10}, {kPeerId, 5}}, std::nullopt},
                      SpeakerCase{"OneUserIsNobody", {roomUser(kMainUserId, 5, "Me", kOwnRandomUid, 2, kMainUuid)}, {{0, 90}},
                                  std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The connection count reported by the engine, how the room is prepared, and whether the call must
// end.
struct StatsCase {
    const char *name;
    qint64 count;
    bool emptyList;
    bool ownShare;
    bool hangsUp;
};

class StatsTest : public VoiceTest, public ::testing::WithParamInterface<StatsCase> {};

// Being alone takes two things: no connections besides the user's own, and an empty user list. The
// own share is a second connection of the same user, so with it a count of 2 still means alone.
TEST_P(StatsTest, HangsUpOnlyWhenTheUserIsAlone)
{
    joinedRoom();
    if (GetParam().ownShare)
        state().screenShareList.append(ScreenShareModel{kOwnRandomUid, QStringLiteral("Me"), std::nullopt});
    if (GetParam().emptyList)
        state().userList.clear();
    // The refresh 3 s later must not refill the list before the check.
    server.on(VoiceCallApi::roomUserListPath, ApiReply::ok(userList({})).after(5000));
    handler().onRtcStats(kVoice, VoiceRoomStats{GetParam().count});
    // The event must not end the call from inside the engine's callback. The hang-up happens
    // later, once settle() lets the event loop run.
    EXPECT_TRUE(state().isCalling());
    settle(30);
    EXPECT_EQ(!state().isCalling(), GetParam().hangsUp);
}

// A count of 1 with users still listed keeps the call, and so does a count of 2 without an own
// share, because the second connection is then somebody else.
INSTANTIATE_TEST_SUITE_P(Counts, StatsTest,
                         ::testing::Values(StatsCase{"AloneWithAnEmptyList", 1, true, false, true},
                                           StatsCase{"AloneButListed", 1, false, false, false},
                                           StatsCase{"WithTheOwnShareOnly", 2, true, true, true},
                                           StatsCase{"WithSomeoneElse", 2, true, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The new count is stored at once, but the request waits three seconds: nothing has been sent at
// 2999 ms, and one request follows at 3000 ms. Joining may fetch the list too, so the count is
// compared with `before`.
TEST_F(VoiceTest, AChangedUserCountRefreshesTheUsersThreeSecondsLater)
{
    joinedRoom();
    const int before = server.count(VoiceCallApi::roomUserListPath);
    handler().onRtcStats(kVoice, VoiceRoomStats{3});
    EXPECT_EQ(call->lastUserCount(), 3);
    clock.advanceMs(2999);
    settle(20);
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), before);
    clock.advanceMs(1);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::roomUserListPath) == before + 1; }));
}

// A reply that arrives but holds no proper list is a failure too. Each wait is twice the one
// before, from 2 s to 32 s, which makes five retries after the first request. Another 120 s bring
// no sixth.
TEST_F(VoiceTest, AFailedRefreshRetriesWithGrowingWaitsThenStops)
{
    joinedRoom();
    server.on(VoiceCallApi::roomUserListPath, ApiReply::ok(QJsonObject{{"list", "not a list"}}));
    const int before = server.count(VoiceCallApi::roomUserListPath);
    call->getUserList();
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::roomUserListPath) == before + 1; }));
    // The failed reply has to be handled before the clock moves, because the timer for the next
    // try starts only then.
    settle(20);
    // The previous list stays.
    EXPECT_EQ(state().userList.size(), 2);
    int expected = before + 1;
    for (int wait : {2000, 4000, 8000, 16000, 32000}) {
        clock.advanceMs(wait - 1);
        settle(10);
        EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), expected);
        clock.advanceMs(1);
        ++expected;
        ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::roomUserListPath) == expected; })) << wait;
        settle(10);
    }
    clock.advanceMs(120000);
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), expected);
}

// The fetch has failed and its retry is waiting when the state is reset. The baseline is read
// after the reset, and 60 s would be ample for the first retry after 2 s, so an equal count shows
// that it was cancelled.
TEST_F(VoiceTest, TheEndOfTheCallStopsTheRetries)
{
    joinedRoom();
    server.on(VoiceCallApi::roomUserListPath, ApiReply::status(500));
    call->getUserList();
    ASSERT_TRUE(testkit::waitUntil([&] { return !call->isFetchingUsers(); }));
    settle(20);
    call->resetState();
    const int before = server.count(VoiceCallApi::roomUserListPath);
    clock.advanceMs(60000);
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), before);
}

// Voice status 1 is muted and 2 is open, both for a peer reported by the engine and for the own
// entry changed through the flag. Each of the three steps must notify the list's observers once,
// although only a field inside an entry changes.
TEST_F(VoiceTest, MuteEventsAndTheMicrophoneFlagChangeTheListedVoiceStatus)
{
    joinedRoom();
    QSignalSpy changes(&state().userList, &fendal::ObservableBase::changed);
    handler().onUserMuteAudio(kVoice, kPeerId, true);
    EXPECT_EQ(state().userList.at(1).voiceStatus, 1);
    call->onMicrophoneTap();
    EXPECT_TRUE(state().isMicrophoneOn());
    EXPECT_EQ(state().userList.at(0).voiceStatus, 2);
    // Given a name, the change was made by somebody else, and the toast says who did it.
    call->onMicrophoneTap(false, QStringLiteral("Boss"));
    EXPECT_FALSE(state().isMicrophoneOn());
    EXPECT_EQ(state().userList.at(0).voiceStatus, 1);
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Boss ") + tr(QStringLiteral("Mute you"))});
    EXPECT_EQ(changes.size(), 3);
}

// The event arrives from inside the engine, so the hang-up is put off to the next turn and the
// call is still on directly after the handler returns.
TEST_F(VoiceTest, TheVoiceConnectionLeavingHangsUpOnTheNextTurn)
{
    joinedRoom();
    handler().onLeaveChannel(kVoice, VoiceRoomStats{});
    EXPECT_TRUE(state().isCalling());
    ASSERT_TRUE(testkit::waitUntil([&] { return !state().isCalling(); }));
    EXPECT_EQ(route(), RoutePages::pcMain);
}

// An engine error does not just end the call locally: the server is told as well, or it would go
// on counting the user as present in the room.
TEST_F(VoiceTest, AnEngineErrorLeavesTheRoomOnTheServer)
{
    joinedRoom();
    handler().onError(QStringLiteral("boom"));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::leaveRoomPath) == 1; }));
    ASSERT_TRUE(testkit::waitUntil([&] { return !state().isCalling(); }));
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("call_failed"))));
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

// The share has to be released while the user is still in the room. Both counts are checked before
// the order, because indexOf() gives -1 for a missing path and the comparison could then pass
// without any release.
TEST_F(VoiceTest, LeavingWhileSharingReleasesTheShareFirst)
{
    joinedRoom();
    state().isScreenSharing.set(true);
    run(call->requestLeaveRoom());
    ASSERT_EQ(server.count(VoiceCallApi::closeShareScreenPath), 1);
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), 1);
    QStringList order;
    for (const testkit::ApiRequest &r : server.requests())
        order << r.path;
    EXPECT_LT(order.indexOf(VoiceCallApi::closeShareScreenPath), order.indexOf(VoiceCallApi::leaveRoomPath));
    EXPECT_FALSE(state().isCalling());
    EXPECT_TRUE(rtc->joined().isEmpty());
}

// The call ends locally whatever the server says. A message about the channel name is kept from
// the user, whereas any other text, such as "server busy", is shown as it came.
TEST_F(VoiceTest, ALeaveTheServerRefusesStillEndsTheCallAndToastsButNotChannelNames)
{
    joinedRoom();
    server.on(VoiceCallApi::leaveRoomPath, ApiReply::status(500, QStringLiteral("ChannelName is invalid")));
    run(call->requestLeaveRoom());
    EXPECT_FALSE(state().isCalling());
    EXPECT_TRUE(toasts().isEmpty());
    joinedRoom();
    server.on(VoiceCallApi::leaveRoomPath, ApiReply::status(500, QStringLiteral("server busy")));
    run(call->requestLeaveRoom());
    EXPECT_FALSE(state().isCalling());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("server busy")});
}

// ---- pages ----

TEST_F(VoiceTest, ClosingTheRoomPageWhileRingingLeavesTheFloatingWindow)
{
    // Opening the room from the invitation does not answer the call. It is still ringing when
    // back() closes the page, and a live call must leave something to return by.
    ring();
    views.invite->onOpen();
    EXPECT_EQ(route(), RoutePages::voiceRoom);
    EXPECT_EQ(journal.count("closeInvite"), 1);
    router().back();
    EXPECT_EQ(journal.count("float"), 1);
    EXPECT_TRUE(state().isMiniFloat());
    // A tap brings the page back.
    views.floatTap();
    EXPECT_EQ(route(), RoutePages::voiceRoom);
    EXPECT_FALSE(state().isMiniFloat());
    // Minimising directly ends in the same state as going back, and so adds the second "float"
    // entry.
    call->changeToMiniFloat();
    EXPECT_EQ(route(), RoutePages::pcMain);
    EXPECT_EQ(journal.count("float"), 2);
}

// A page closed because the call is over must not be mistaken for one the user has minimised,
// which would leave a floating window without a call.
TEST_F(VoiceTest, TheEndOfTheCallClosesThePageWithoutFloatingWindow)
{
    joinedRoom();
    call->onHangUpCall();
    EXPECT_EQ(route(), RoutePages::pcMain);
    EXPECT_EQ(journal.count("float"), 0);
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 1);
    // An idle hang-up closes a page left open and nothing more.
    router().toNamed(RoutePages::voiceRoom);
    call->onHangUpCall();
    EXPECT_EQ(route(), RoutePages::pcMain);
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 1);
}

// Closing the invitation is part of hanging up, so this callback calls the function again from
// inside itself. The inner call must return at once. The single sound proves that, and the cleared
// flag shows that later calls are not blocked.
TEST_F(VoiceTest, ASecondHangUpWhileTheFirstRunsDoesNothing)
{
    ring();
    views.onCloseInvite = [this] { call->onHangUpCall(); };
    call->onHangUpCall();
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 1);
    EXPECT_FALSE(call->isHangingUp());
    EXPECT_TRUE(state().channel.isEmpty());
}

// Logging out has to leave the room on the server as well, exactly once, and not merely clear the
// local state.
TEST_F(VoiceTest, LoggingOutInACallPostsTheLeave)
{
    joinedRoom();
    run(owner->loginManager().handleLogout());
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), 1);
    EXPECT_FALSE(state().isCalling());
}
