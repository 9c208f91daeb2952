// The server's voice-call messages: dispatch by sub-type, room and account, and bad input.
#include "voice_fixture.h"

using namespace voicetest;

namespace {

// The state a case puts the manager in before its message arrives: idle leaves the fixture as it
// starts, ringing goes through ring(), calling through joinedRoom().
enum class Phase { idle, ringing, calling };

// One row of the table below. Rows are positional and stop early where the defaults fit:
// {"Timeout", Phase::ringing, 4} means an empty extra, the peer as sender, the call's own room, no
// end of the call and no toast.
struct MessageCase {
    const char *name;
    Phase phase;
    qint64 subType;
    QJsonObject extra;
    qint64 sender = kPeerId;
    // The message's room (its text and channel); empty: the call's.
    QString room;
    // Describes a transition: the manager was busy before the message and is not busy after it.
    bool ends = false;
    // The toast's key, shown after the sender's name when `afterName`.
    QString toastKey;
    bool afterName = false;
};

} // namespace

class CallMessageTest : public VoiceTest, public ::testing::WithParamInterface<MessageCase> {
protected:
    void enter(Phase phase)
    {
        if (phase == Phase::ringing)
            ring();
        else if (phase == Phase::calling)
            joinedRoom();
    }
};

TEST_P(CallMessageTest, ActsAsItsTableSays)
{
    const MessageCase &c = GetParam();
    enter(c.phase);
    // Read before the message, because an idle manager is not busy afterwards either. Without it
    // RejectToSelfWhileIdle would count as a call that ended and fail against its `ends` of false.
    const bool wasBusy = call->isBusy();
    auto m = message(c.subType, c.extra);
    m->userID = c.sender;
    // Text and channel change together, so a case for another room stays consistent whichever of
    // the two the handler compares.
    if (!c.room.isEmpty()) {
        m->text = c.room;
        m->channel = c.room;
    }
    call->handleMessage(m, true);
    // Gives late work time to show itself; rows that expect no toast and no end would otherwise
    // pass before a delayed effect arrived.
    settle(30);
    EXPECT_EQ(!call->isBusy() && wasBusy, c.ends) << journal.events.join(' ').toStdString();
    // The whole toast list is compared, so a row without a key also proves that nothing was shown.
    // With `afterName` the key's translation follows the name with no space added: "Peer" +
    // tr("chat_busying").
    QStringList expected;
    if (!c.toastKey.isEmpty())
        expected << (c.afterName ? QStringLiteral("Peer") : QString()) + tr(c.toastKey);
    EXPECT_EQ(toasts(), expected);
}

// Fills the extra's place in rows that have to name a sender after it.
const QJsonObject kNoExtra{};

// Read the rows in groups. Sub-type 7 from the own account ends the call for device types 1, 2 or
// none, but not for 0 and 3, for another sender or for another room. Sub-type 5 toasts in a call
// on the own channel, not while ringing. Sub-type 2 ends a ring of the same room, not a joined
// call. Sub-type 3 needs "rejectToSelf" and a ring. Sub-types 4, 6, 11 and 99 neither end nor
// toast. Test names come from `name`, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, CallMessageTest,
    ::testing::Values(
        MessageCase{"JoinFromThisKindOfDevice0", Phase::calling, 7, {{"device_type", 0}}, kMainUserId},
        MessageCase{"JoinFromThisKindOfDevice3", Phase::calling, 7, {{"device_type", 3}}, kMainUserId},
        MessageCase{"JoinFromAPhone1", Phase::calling, 7, {{"device_type", 1}}, kMainUserId, {}, true,
                    QStringLiteral("answered_on_another_device")},
        MessageCase{"JoinFromAPhone2", Phase::ringing, 7, {{"device_type", 2}}, kMainUserId, {}, true,
                    QStringLiteral("answered_on_another_device")},
        MessageCase{"JoinWithoutDeviceType", Phase::calling, 7, kNoExtra, kMainUserId, {}, true,
                    QStringLiteral("answered_on_another_device")},
        MessageCase{"JoinOfSomeoneElse", Phase::calling, 7, {{"device_type", 1}}, kPeerId},
        MessageCase{"JoinOfAnotherRoom", Phase::calling, 7, {{"device_type", 1}}, kMainUserId, QStringLiteral("c-else")},
        MessageCase{"BusyOnTheOwnChannel", Phase::calling, 5, kNoExtra, kPeerId, kOwnChannel, false,
                    QStringLiteral("chat_busying"), true},
        MessageCase{"BusyOnAnotherChannel", Phase::calling, 5, kNoExtra, kPeerId, QStringLiteral("c-else")},
        MessageCase{"BusyWhileOnlyRinging", Phase::ringing, 5, kNoExtra, kPeerId, kOwnChannel},
        MessageCase{"CancelWhileRinging", Phase::ringing, 2, kNoExtra, kPeerId, {}, true},
        MessageCase{"CancelOfAnotherRoom", Phase::ringing, 2, kNoExtra, kPeerId, QStringLiteral("c-else")},
        MessageCase{"CancelInACall", Phase::calling, 2},
        MessageCase{"RejectToSelfWhileRinging", Phase::ringing, 3, {{"messageType", "rejectToSelf"}}, kPeerId, {}, true},
        MessageCase{"OtherRejection", Phase::ringing, 3, {{"messageType", "reject"}}},
        MessageCase{"RejectWithoutExtra", Phase::ringing, 3},
        MessageCase{"RejectToSelfWhileIdle", Phase::idle, 3, {{"messageType", "rejectToSelf"}}},
        MessageCase{"Timeout", Phase::ringing, 4}, MessageCase{"Leave", Phase::calling, 6},
        MessageCase{"Close", Phase::calling, 11}, MessageCase{"OutOfRange", Phase::calling, 99}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VoiceTest, ACancelWhileIdleClosesARoomPageLeftOpen)
{
    // The room page is opened without a call, so the manager is idle while the route says
    // otherwise. The cancel has to repair the route without the hang-up sound, as no call ended.
    router().toNamed(RoutePages::voiceRoom);
    call->handleMessage(message(2), true);
    EXPECT_EQ(route(), RoutePages::pcMain);
    EXPECT_EQ(played(QStringLiteral("sounds/hang_up.mp3")), 0);
}

TEST_F(VoiceTest, ARejectToSelfWhileRingingStopsTheRingAndClosesTheBanner)
{
    ring();
    // Drops what ring() recorded, so the counts below belong to the rejection. They ask for at
    // least one because closing and stopping may be repeated harmlessly.
    journal.events.clear();
    call->handleMessage(message(3, {{"messageType", "rejectToSelf"}}), true);
    EXPECT_GE(journal.count("closeInvite"), 1);
    EXPECT_GE(journal.count("stopRing"), 1);
    // The line shows the flags as they stood when the message arrived, so isWaitingAnswer is still
    // true in it although the ring is then stopped.
    EXPECT_TRUE(logged(QStringLiteral("收到拒绝接听消息 messageType：rejectToSelf isCalling:false isWaitingAnswer:true")));
}

TEST_F(VoiceTest, AMuteClosesTheMicrophoneWithTheMutersName)
{
    joinedRoom();
    call->onMicrophoneTap();
    // Asserted first: a microphone that had never been opened would pass the check after the mute
    // as well.
    ASSERT_TRUE(state().isMicrophoneOn());
    call->handleMessage(message(8), true);
    EXPECT_FALSE(state().isMicrophoneOn());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("Peer ") + tr(QStringLiteral("Mute you"))});
}

// Takes the place of the meeting panel and notes the sub-types it is handed, in order; a message
// without a sub-type is noted as -1.
class RecordingMeetings : public MeetingRecordPanelController {
public:
    void handleSystemMessage(fendal::MessageModelPtr message) override { subTypes << message->subType.value_or(-1); }
    QList<qint64> subTypes;
};

TEST_F(VoiceTest, MeetingMessagesGoToTheOpenPanelElseNowhere)
{
    // No panel is registered during this first round, so the five messages have nowhere to go and
    // must be dropped quietly.
    for (qint64 sub = 12; sub <= 16; ++sub)
        call->handleMessage(message(sub), true);
    // Registered under the base type, the one the handler can look up; the registry takes
    // ownership and the returned pointer stays for reading the notes.
    auto *panel = engine->registry().put<MeetingRecordPanelController>(std::make_unique<RecordingMeetings>());
    for (qint64 sub = 12; sub <= 16; ++sub)
        call->handleMessage(message(sub), true);
    // Five entries rather than ten: the first round was not kept and replayed once the panel
    // opened.
    EXPECT_EQ(panel->subTypes, (QList<qint64>{12, 13, 14, 15, 16}));
    EXPECT_TRUE(state().channel.isEmpty());
}

TEST_F(VoiceTest, TheOpenChatOfTheRoomRefreshesItsJoinBannerForEveryAccount)
{
    auto *chat = engine->registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(journal, owner->pageContext()));
    chat->channel = kRoom;
    catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5)}));
    // A child account's invitation refreshes the banner and nothing more.
    call->handleMessage(message(1), false);
    // Checked before settle(), so the banner has to refresh within handleMessage() itself.
    EXPECT_EQ(journal.count("voiceUsers"), 1);
    settle(30);
    EXPECT_TRUE(state().channel.isEmpty());
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), 0);
    EXPECT_TRUE(logged(QStringLiteral("VoiceCallMessageHandle 子账号的语音消息")));

    chat->channel = QStringLiteral("c-else");
    // The open chat now shows another channel, so a message for kRoom leaves the count at 1, even
    // from the main account.
    call->handleMessage(message(4), true);
    EXPECT_EQ(journal.count("voiceUsers"), 1);
}

TEST_F(VoiceTest, InACallEveryMessageRefreshesTheUsersOnceWithOneRequestInFlight)
{
    joinedRoom();
    // Joining may already have fetched the list, so the counts below are relative to this one.
    const int before = server.count(VoiceCallApi::roomUserListPath);
    call->handleMessage(message(4), true);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::roomUserListPath) == before + 1; }));
    // The first fetch must be over, or the burst below would merge with it and the expected count
    // would be one too high.
    ASSERT_TRUE(testkit::waitUntil([&] { return !call->isFetchingUsers(); }));

    // The reply is held for 200 ms, so that the whole burst arrives while its first request is
    // still open. It lists one user, and that marks its arrival.
    server.on(VoiceCallApi::roomUserListPath,
              ApiReply::ok(userList({roomUser(kMainUserId, 5, "Me", kOwnRandomUid, 1, kMainUuid)})).after(200));
    for (int i = 0; i < 1000; ++i)
        call->handleMessage(message(6), true);
    ASSERT_TRUE(testkit::waitUntil([&] { return state().userList.size() == 1; }));
    // One request for the single message above and one for all 1000 of the burst.
    EXPECT_EQ(server.count(VoiceCallApi::roomUserListPath), before + 2);
}

// The extra is raw text here, unlike the QJsonObject of MessageCase, so it can hold what no JSON
// object could.
struct BadExtra {
    const char *name;
    QString extra;
};

class BadExtraTest : public VoiceTest, public ::testing::WithParamInterface<BadExtra> {};

TEST_P(BadExtraTest, EndsTheMessageWithALogLineAndLeavesTheStateAlone)
{
    ring();
    // All four sub-types hit the same ring one after another, so a single one that changed the
    // state fails the checks after the loop. The own account as sender matters for sub-type 7: its
    // join without a device type ends a call, so a wrong type must not be taken for a missing one.
    for (qint64 sub : {1, 2, 3, 7}) {
        auto m = message(sub);
        m->extraInfo = GetParam().extra;
        m->userID = kMainUserId;
        call->handleMessage(m, true);
    }
    EXPECT_TRUE(state().isWaitingAnswer);
    EXPECT_EQ(state().channel, kRoom);
    EXPECT_TRUE(logged(QStringLiteral("VoiceCallMessageHandle handleMessage error: ")));
}

// The last two are valid objects with a value of the wrong type: "12" and "1" are strings where
// numbers belong. WrongTypes also carries "rejectToSelf", which would stop the ring if the rest of
// the object were still acted on.
INSTANTIATE_TEST_SUITE_P(Extras, BadExtraTest,
                         ::testing::Values(BadExtra{"NotJson", QStringLiteral("{not json")},
                                           BadExtra{"NotAnObject", QStringLiteral("[1,2]")},
                                           BadExtra{"WrongTypes", QStringLiteral(R"({"groupId":"12","messageType":"rejectToSelf"})")},
                                           BadExtra{"WrongDeviceType", QStringLiteral(R"({"device_type":"1"})")}),
                         [](const auto &info) { return std::string(info.param.name); });
