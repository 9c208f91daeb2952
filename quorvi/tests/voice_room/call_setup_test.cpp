// Calling out, ringing, answering and rejecting, against the fake API server and the recording engine.
#include "voice_fixture.h"

using namespace voicetest;

namespace {

// Group tests copy this user and change the id, so the id alone tells the copies apart.
fendal::UserModel peer()
{
    fendal::UserModel u;
    u.userId = kPeerId;
    u.nickName = QStringLiteral("Peer");
    return u;
}

} // namespace

namespace {
// The requests of the voice-call service alone: the main page behind makes its own.
int callRequestsOf(const testkit::FakeApiServer &server)
{
    int n = 0;
    // A path left out of this list goes uncounted, and the tests that expect zero would pass
    // without noticing its requests. Add new voice-call paths here.
    for (const QString &path : {VoiceCallApi::createRoomPath, VoiceCallApi::agoraTokenPath, VoiceCallApi::joinRoomPath,
                                VoiceCallApi::cancelJoinRoomPath, VoiceCallApi::leaveRoomPath, VoiceCallApi::roomUserListPath,
                                VoiceCallApi::inviteUsersPath})
        n += server.count(path);
    return n;
}
} // namespace


TEST_F(VoiceTest, AFreshManagerIsIdle)
{
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_FALSE(state().isCalling());
    EXPECT_FALSE(state().isWaitingAnswer);
    EXPECT_FALSE(call->isCaller());
    EXPECT_EQ(state().callCountDown, 60);
    EXPECT_FALSE(call->cancelToken().isCancelled());
    EXPECT_EQ(VoiceCallManager::of(engine->registry()), call);
    // Nothing plays and nothing runs: only the countdown is set.
    call->resetTimer();
    EXPECT_EQ(state().callCountDown, 60);
    // The main page asks for the wallet's count when it opens; that is not the call's.
    journal.events.removeAll(QStringLiteral("wallet"));
    // The comparison is exact, so a sound, a window or a banner recorded at start-up would fail
    // it. The one stopRing is there although nothing was playing.
    EXPECT_EQ(journal.events, QStringList{"stopRing"});
}

TEST_F(VoiceTest, WithoutTheRightToCallOnlyALineIsLogged)
{
    // The right is read from the account when the call is made, so clearing it here is enough. The
    // refusal has to come before the first request, dialog or change of state.
    main().loginUserData().setVoiceCallOn(0);
    run(call->callOut(kRoom, QStringLiteral("Peer"), 0, false, peer()));
    EXPECT_TRUE(logged(QStringLiteral("VoiceCallManager callOut 没有发起语音通话权限 voiceCallOn:0")));
    EXPECT_TRUE(engine->overlay().dialogs().isEmpty());
    EXPECT_EQ(server.count(VoiceCallApi::createRoomPath), 0);
    EXPECT_TRUE(state().channel.isEmpty());
}

TEST_F(VoiceTest, CallingWhileBusyShowsTheBusyDialogAndKeepsTheCall)
{
    // A ring that has not been answered already counts as busy. The attempt uses another channel,
    // so the state would show it if the refused call had overwritten anything.
    ring();
    run(call->callOut(QStringLiteral("c-other"), QStringLiteral("Other"), 0, false, peer()));
    ASSERT_EQ(engine->overlay().dialogs().size(), 1);
    EXPECT_EQ(server.count(VoiceCallApi::createRoomPath), 0);
    EXPECT_EQ(state().channel, kRoom);
    EXPECT_TRUE(state().isWaitingAnswer);
}

TEST_F(VoiceTest, AGroupCallWhosePickerIsCancelledSendsNothing)
{
    // An empty optional stands for a picker closed without a choice, which is different from a
    // list without users.
    picker.picked = std::nullopt;
    server.clearRequests();
    // Counts how often the state object is swapped. Backing out of the picker resets the call
    // once, leaving neither a channel nor the caller flag behind.
    QSignalSpy replaced(call, &VoiceCallManager::stateReplaced);
    run(call->callOut(QStringLiteral("g42"), QStringLiteral("Group"), 42, true, std::nullopt));
    EXPECT_EQ(picker.shown, 1);
    EXPECT_EQ(replaced.size(), 1);
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_FALSE(call->isCaller());
    // A request started by mistake could still be on its way, so the zero is checked after a short
    // wait.
    settle(20);
    EXPECT_EQ(callRequestsOf(server), 0);
}

TEST_F(VoiceTest, AGroupCallInvitesThePickedMembersInTheirOrder)
{
    fendal::UserModel a = peer();
    fendal::UserModel b = peer();
    b.userId = 3003;
    // Listed as b, a, against the order in which they were made. The request must keep 3003 first
    // and not sort or regroup the users.
    picker.picked = QList<fendal::UserModel>{b, a};
    run(call->callOut(QStringLiteral("g42"), QStringLiteral("Group"), 42, true, std::nullopt));
    // The invitation may go out after callOut() has returned, so its arrival is awaited before the
    // body is read.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::inviteUsersPath) == 1; }));
    const QJsonObject body = server.requests(VoiceCallApi::inviteUsersPath).first().jsonObject();
    EXPECT_EQ(body.value("chat_type").toInt(), 2);
    EXPECT_EQ(body.value("invite_user_list").toArray(),
              (QJsonArray{QJsonObject{{"user_id", 3003}}, QJsonObject{{"user_id", kPeerId}}}));
}

TEST_F(VoiceTest, ACallOutJoinsInvitesRingsAndStopsRingingTheTickAfterSomeoneJoins)
{
    run(call->callOut(kRoom, QStringLiteral("Peer"), 0, false, peer()));
    ASSERT_TRUE(testkit::waitUntil([&] { return route() == RoutePages::voiceRoom; })) << journal.events.join(' ').toStdString();
    EXPECT_EQ(server.requests(VoiceCallApi::inviteUsersPath).first().jsonObject().value("invite_user_list").toArray(),
              (QJsonArray{QJsonObject{{"user_id", kPeerId}}}));
    // Both flags hold for the caller at this stage: the room is joined, and nobody has answered
    // yet. The callee's ring differs, as there isCalling is still false.
    EXPECT_TRUE(state().isCalling());
    EXPECT_TRUE(state().isWaitingAnswer);
    EXPECT_EQ(state().roomModel, fendal::VoiceRoomModel{1});
    EXPECT_EQ(events(QStringLiteral("play sounds/video_chat_tip_sender.mp3 loop")).size(), 1);
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // The countdown follows the fixture's clock, one step a second: 60 - 5 = 55.
    clock.advanceMs(5000);
    EXPECT_EQ(state().callCountDown, 55);
    // Plays the engine's callback for a remote user entering the channel. The waiting flag falls
    // at once, but the ring and its timer are left to the next tick.
    handler().onUserJoined(fendal::VoiceRoomConnection{kMainUserId}, kPeerId);
    EXPECT_FALSE(state().isWaitingAnswer);
    // Cleared so that the stopRing counted below is the one of the next tick and not an earlier
    // one.
    journal.events.clear();
    clock.advanceMs(1000);
    EXPECT_EQ(journal.count("stopRing"), 1);
    // The tick does not count down to 54: it sees that the wait is over, stops the ring, drops the
    // timer and sets the countdown back to 60. The call itself goes on.
    EXPECT_EQ(state().callCountDown, 60);
    EXPECT_EQ(state().callTimer, nullptr);
    EXPECT_TRUE(state().isCalling());
}

TEST_F(VoiceTest, TheCallersRingEndsTheCallOnItsSixtiethTick)
{
    run(call->callOut(kRoom, QStringLiteral("Peer"), 0, false, peer()));
    ASSERT_TRUE(testkit::waitUntil([&] { return route() == RoutePages::voiceRoom; }));
    // 59 ticks leave the countdown at 1 and the call alive; the next one brings it to 0 and ends
    // the call. Checking both sides pins the limit to exactly 60 seconds.
    clock.advanceMs(59000);
    EXPECT_TRUE(state().isCalling());
    clock.advanceMs(1000);
    EXPECT_FALSE(state().isCalling());
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_EQ(route(), RoutePages::pcMain);
    EXPECT_GE(journal.count("hideFloat"), 1);
    // Exactly once: several steps take part in ending the call, and the hang-up sound must not be
    // repeated by them.
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 1);
    EXPECT_TRUE(logged(QStringLiteral("VoiceCallManager startPlayCallOutRing 超时未接听")));
    // Ended locally: the engine's call ends without a request.
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), 0);
}

TEST_F(VoiceTest, AFailedInvitationLeavesTheRoomInsteadOfStayingOpen)
{
    // Creating and joining the room still succeed, so the failure comes when the server already
    // counts the caller as present. That is why a leave request has to follow.
    server.on(VoiceCallApi::inviteUsersPath, ApiReply::status(500, QStringLiteral("no")));
    run(call->callOut(kRoom, QStringLiteral("Peer"), 0, false, peer()));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::leaveRoomPath) == 1; }));
    EXPECT_EQ(server.requests(VoiceCallApi::leaveRoomPath).first().jsonObject().value("channel_name").toString(), kRoom);
    // The leave request can reach the server before the state is reset, so the end of the call is
    // awaited separately.
    ASSERT_TRUE(testkit::waitUntil([&] { return !state().isCalling(); }));
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_FALSE(engine->overlay().isLoadingShown());
    EXPECT_TRUE(rtc->joined().isEmpty());
}

// One refusal of the create request: its status code, the toast it shows (empty for none) and
// whether the room is left afterwards.
struct CreateFailure {
    qint64 status;
    QString toast;
    bool leaves;
};

class CreateRoomFailureTest : public VoiceTest, public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(CreateRoomFailureTest, EndsIdleWithItsToastAndLeavesWhereAsked)
{
    server.on(VoiceCallApi::createRoomPath, ApiReply::status(GetParam().status, QStringLiteral("refused")));
    run(call->callOut(kRoom, QStringLiteral("Peer"), 0, false, peer()));
    // The state is already clean when callOut() returns, before a leave request has necessarily
    // arrived.
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_FALSE(call->isCaller());
    if (GetParam().leaves) {
        // Posted with the call's channel, though the state was reset meanwhile.
        ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::leaveRoomPath) == 1; }));
        EXPECT_EQ(server.requests(VoiceCallApi::leaveRoomPath).first().jsonObject().value("channel_name").toString(), kRoom);
    }
    // The wait gives a second leave request, or one in a row that expects none, time to turn up
    // before the exact count.
    settle(50);
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), GetParam().leaves ? 1 : 0);
    EXPECT_EQ(server.count(VoiceCallApi::joinRoomPath), 0);
    EXPECT_EQ(toasts(), GetParam().toast.isEmpty() ? QStringList() : QStringList{GetParam().toast});
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

// The codes fall into three groups: 90001 and 81012 toast and leave the room, 90005 toasts but
// sends no leave request, and 500 does neither.
INSTANTIATE_TEST_SUITE_P(Codes, CreateRoomFailureTest,
                         ::testing::Values(CreateFailure{90001, QStringLiteral("他人正在通话中,请稍后再试"), true},
                                           CreateFailure{81012, QStringLiteral("没有权限发起语音通话"), true},
                                           CreateFailure{90005, QStringLiteral("你当前正在语音中"), false},
                                           CreateFailure{500, QString(), false}));

TEST_F(VoiceTest, AResetDuringRoomCreationCancelsItAndLeavesTheNextCallAlone)
{
    server.on(VoiceCallApi::createRoomPath, ApiReply::ok().after(300));
    // The task is kept instead of run to its end, so the test can reset the manager while the
    // create request waits for its reply, 300 ms later.
    auto callOut = call->callOut(kRoom, QStringLiteral("Peer"), 0, false, peer());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::createRoomPath) == 1; }));
    // Cancels the pending call. Its continuation must notice this and not touch the state, which
    // may belong to a newer call by then.
    call->resetState();
    // What the next call set up meanwhile.
    state().channel = QStringLiteral("c-next");
    run(std::move(callOut));
    // Longer than the 300 ms delay, so a late reply has arrived by now and would have led to a
    // join request or a cleared channel.
    settle(400);
    EXPECT_EQ(state().channel, QStringLiteral("c-next"));
    EXPECT_EQ(server.count(VoiceCallApi::joinRoomPath), 0);
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_FALSE(engine->overlay().isLoadingShown());
}

// ---- the callee ----

TEST_F(VoiceTest, AnInvitationIsExaminedAt59SecondsAndIgnoredAt60)
{
    catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5)}));
    // The third argument is the age of the message in seconds. The expired one goes first, since
    // the valid one would make the manager busy and hide why the other was ignored.
    call->receivedInvite(message(1, {}, 60));
    settle(30);
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), 0);

    call->receivedInvite(message(1, {}, 59));
    // Channel and title are set before the room list is fetched, while the banner waits for its
    // answer. Until then the manager already counts as invited.
    EXPECT_EQ(state().channel, kRoom);
    EXPECT_EQ(state().roomName.value(), QStringLiteral("Peer"));
    EXPECT_TRUE(call->isInvited());
    ASSERT_TRUE(testkit::waitUntil([&] { return views.invite.has_value(); }));
    // One request for two invitations: the expired one was dropped before the room was looked up.
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), 1);
    EXPECT_EQ(views.invite->nickName, QStringLiteral("Peer"));
    EXPECT_EQ(views.invite->avatar, QStringLiteral("https://files.invalid/peer.png"));
    EXPECT_EQ(journal.count("showWindow"), 1);
    EXPECT_EQ(events(QStringLiteral("play sounds/video_chat_tip_sender.mp3 loop 0.8")).size(), 1);
}

TEST_F(VoiceTest, ASecondInvitationIsIgnoredWhileTheFirstRings)
{
    ring();
    call->receivedInvite(message(1, {{"engineChannel", QStringLiteral("c-other")}}));
    settle(30);
    EXPECT_EQ(state().channel, kRoom);
    // The single lookup is the one ring() caused; the second invitation is turned away before it
    // asks the server about its room.
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), 1);
    EXPECT_EQ(events(QStringLiteral("invite")).size(), 1);
}

TEST_F(VoiceTest, AGroupInvitationSetsTheGroupAndItsNameAsTheRoomName)
{
    auto invite = message(1, {{"isGroup", true}, {"groupId", 77}, {"groupName", QStringLiteral("周末登山队 Weekend Hikers")}});
    // The message's text names the room, so a group invitation needs the group's channel here in
    // place of the default one.
    invite->text = QStringLiteral("g77");
    catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5)}));
    call->receivedInvite(invite);
    // These hold right after receivedInvite(), without a wait, because the group's data comes from
    // the message and not from the room list.
    EXPECT_TRUE(state().isGroup);
    EXPECT_EQ(state().groupId, 77);
    EXPECT_EQ(state().roomName.value(), QStringLiteral("周末登山队 Weekend Hikers"));
}

TEST_F(VoiceTest, AGroupInvitationWithoutAGroupNameIsTitledByTheCaller)
{
    // The same invitation without "groupName"; the title then falls back to the sender's nickname,
    // as in a one-to-one call.
    auto invite = message(1, {{"isGroup", true}, {"groupId", 77}});
    invite->text = QStringLiteral("g77");
    catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5)}));
    call->receivedInvite(invite);
    EXPECT_EQ(state().roomName.value(), QStringLiteral("Peer"));
}

// A room that must not ring, with the log line that tells which check turned it away. The end
// state is the same in both rows, so the line is what separates them.
struct RoomCheck {
    const char *name;
    QJsonArray users;
    QString log;
};

class RoomCheckTest : public VoiceTest, public ::testing::WithParamInterface<RoomCheck> {};

TEST_P(RoomCheckTest, DoesNotRingAndReturnsToIdle)
{
    catalogue->setData(VoiceCallApi::roomUserListPath, userList(GetParam().users));
    call->receivedInvite(message(1));
    ASSERT_TRUE(logged(GetParam().log));
    settle(20);
    EXPECT_FALSE(views.invite.has_value());
    // Receiving the invitation had already set the channel, so an empty one shows that the failed
    // check took it back.
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_FALSE(state().isWaitingAnswer);
    EXPECT_EQ(played(QStringLiteral("sounds/video_chat_tip_sender.mp3")), 0);
}

// Both rows list the same two users, and the status alone decides: 5 counts as joined, 1 does not.
// With both at 5 the own account is found in the room; with both at 1 nobody is there to talk to.
INSTANTIATE_TEST_SUITE_P(
    Rooms, RoomCheckTest,
    ::testing::Values(RoomCheck{"OwnDeviceJoined", {roomUser(kPeerId, 5), roomUser(kMainUserId, 5)},
                                QStringLiteral("VoiceCallManager checkRoomList 房间里面已经有自己")},
                      RoomCheck{"NobodyJoined", {roomUser(kPeerId, 1), roomUser(kMainUserId, 1)},
                                QStringLiteral("VoiceCallManager checkRoomList 房间没没有已加入的人")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoiceTest, AFailedRoomCheckToastsAndDoesNotRing)
{
    server.on(VoiceCallApi::roomUserListPath, ApiReply::status(500, QStringLiteral("down")));
    auto invite = message(1);
    // A name of 10003 characters that starts like markup, to show that the toast treats it as
    // plain text and shortens it.
    invite->userNickName = QStringLiteral("<b>") + QString(10000, QLatin1Char('n'));
    call->receivedInvite(invite);
    ASSERT_TRUE(testkit::waitUntil([&] { return !toasts().isEmpty(); }));
    const QString shown = toasts().first();
    // Literal and cut.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("<b>nnn")));
    // The cut falls inside the name and is marked by an ellipsis, so the sentence after it stays
    // complete.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026) + QStringLiteral("的语音邀请接通失败")));
    EXPECT_LT(shown.size(), 100);
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_FALSE(views.invite.has_value());
}

TEST_F(VoiceTest, TheCalleesBannerTimesOutOnTheSixtiethTickWithoutARequest)
{
    ring();
    // Ringing has fetched the room list, so the record is emptied before the timeout is watched.
    server.clearRequests();
    clock.advanceMs(59000);
    EXPECT_TRUE(state().isWaitingAnswer);
    // 60 - 59 = 1: the banner is still open on its last second.
    EXPECT_EQ(state().callCountDown, 1);
    clock.advanceMs(1000);
    EXPECT_FALSE(state().isWaitingAnswer);
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_GE(journal.count("closeInvite"), 1);
    EXPECT_GE(journal.count("stopRing"), 1);
    settle(30);
    EXPECT_EQ(callRequestsOf(server), 0);
}

TEST_F(VoiceTest, AnsweringJoinsAsTheInvitedUserAndOpensTheRoom)
{
    ring();
    views.invite->onAnswer();
    ASSERT_TRUE(testkit::waitUntil([&] { return route() == RoutePages::voiceRoom; }));
    // Answering fetches a token with role 2 first and then reports the join with operate_type 1.
    // The room page opens at the end, so both requests are on record by now.
    EXPECT_EQ(server.requests(VoiceCallApi::agoraTokenPath).first().jsonObject().value("role").toInt(), 2);
    EXPECT_EQ(server.requests(VoiceCallApi::joinRoomPath).first().jsonObject().value("operate_type").toInt(), 1);
    EXPECT_TRUE(state().isCalling());
    EXPECT_FALSE(state().isWaitingAnswer);
    // The callee's timer goes as soon as the call is answered; left running, it would end the
    // joined call on its sixtieth tick.
    EXPECT_EQ(state().callTimer, nullptr);
    EXPECT_FALSE(rtc->joined().isEmpty());
}

TEST_F(VoiceTest, RejectingAnExpiredInvitationToastsAndStillEndsTheCall)
{
    ring();
    // The server refuses the rejection itself. The user is told that the call was missed, and the
    // local call ends all the same instead of staying stuck on the banner.
    server.on(VoiceCallApi::cancelJoinRoomPath, ApiReply::status(90004, QStringLiteral("expired")));
    views.invite->onReject();
    ASSERT_TRUE(testkit::waitUntil([&] { return state().channel.isEmpty(); }));
    EXPECT_EQ(server.count(VoiceCallApi::cancelJoinRoomPath), 1);
    EXPECT_EQ(toasts(), QStringList{tr(QStringLiteral("Missed due to timeout"))});
    EXPECT_GE(journal.count("closeInvite"), 1);
    EXPECT_EQ(state().callTimer, nullptr);
}

TEST_F(VoiceTest, RejectingAfterAnsweringElsewhereEndsWithoutRefusing)
{
    ring();
    // Changed after ring(), because the check on arrival would otherwise have found the own
    // account and never rung. Rejecting looks at the room again, sees the account joined there,
    // and ends this side without sending the refusal.
    catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5), roomUser(kMainUserId, 5)}));
    run(call->onRejectAnswerCall());
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_EQ(server.count(VoiceCallApi::cancelJoinRoomPath), 0);
    EXPECT_TRUE(toasts().isEmpty());
}
