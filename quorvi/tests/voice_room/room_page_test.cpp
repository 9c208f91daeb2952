// The room page and its controller: subtitle, tiles, controls per call state, the shared screen,
// the microphone and the invitation from the room.
#include "voice_fixture.h"

#include "features/voice_room/room/pc_voice_room_page.h"
#include "features/voice_room/room/voice_room_controller.h"
#include "features/voice_room/screen_share/screen_share_lise_view.h"

#include <QLabel>

#include <QTest>

using namespace voicetest;
using fendal::VoiceRoomConnection;

namespace {

class RoomPageTest : public VoiceTest {
protected:
    // The size is set before any page opens, since the tile and share tests measure the finished
    // layout.
    void SetUp() override
    {
        VoiceTest::SetUp();
        engine->root()->resize(1199, 857);
        engine->root()->show();
    }
    // Null while another page is on top, because the cast fails for any other type. Tests check
    // for that before they use the page.
    PcVoiceRoomPage *page() const { return qobject_cast<PcVoiceRoomPage *>(router().currentPage()); }
    // Goes through the page, so it may be called only while the room page is open.
    VoiceRoomController &controller() const { return *page()->controller(); }
    // The room with `users`, joined, its page shown and laid out.
    void openRoom(const QJsonArray &users)
    {
        // Joining also opens the page. The short settle() afterwards lets the layout finish before
        // a test reads positions.
        joinedRoom(users);
        ASSERT_NE(page(), nullptr);
        settle(10);
    }
    // Clicks the centre of the widget. A missing button is reported as a failed check and is not
    // dereferenced.
    void tap(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
};

// The own list entry: by default in the room (status 5) and muted (voice status 1), which is how
// the microphone tests want to start.
QJsonObject me(qint64 status = 5, qint64 voice = 1)
{
    return roomUser(kMainUserId, status, QStringLiteral("Me"), kOwnRandomUid, voice, kMainUuid);
}

} // namespace

// ---- subtitle ----

struct SubtitleCase {
    // The statuses of the listed users, a notice that may be empty, and the subtitle in a short
    // form that the test translates.
    const char *name;
    QList<qint64> statuses;
    QString tip;
    QString expected; // "single" or "<n>members" or the tip
};

class SubtitleTest : public RoomPageTest, public ::testing::WithParamInterface<SubtitleCase> {};

// Joins with one user and then replaces the list directly in the state, so a case can hold
// combinations of statuses without a server reply. The controller's text and the label are both
// checked, as the label has to follow without being asked.
TEST_P(SubtitleTest, FollowsTheUsersAndTheNotice)
{
    QJsonArray users{me()};
    openRoom(users);
    QList<VoiceRoomUserModel> listed;
    for (qsizetype i = 0; i < GetParam().statuses.size(); ++i)
        listed << VoiceRoomUserModel{.nickName = QStringLiteral("u%1").arg(i), .userId = 3000 + i,
                                     .userUuid = QStringLiteral("uuid-%1").arg(i), .status = GetParam().statuses.at(i)};
    state().userList.assign(listed);
    state().tipText.set(GetParam().tip);
    QString expected = GetParam().expected;
    // Turns the short form into the translated text: "3members" loses its last seven characters
    // and becomes "3", a space and the translated word. A notice matches neither branch and is
    // compared as it is.
    if (expected == QStringLiteral("single"))
        expected = tr(QStringLiteral("single_chat"));
    else if (expected.endsWith(QStringLiteral("members")))
        expected = expected.chopped(7) + QLatin1Char(' ') + tr(QStringLiteral("number_of_members"));
    EXPECT_EQ(controller().getSubTitle(), expected);
    EXPECT_EQ(page()->subtitleLabel()->text(), expected);
}

// The member count appears when more than one user is listed and at least one of them has status
// 5. It counts everybody listed: {1, 5, 1} gives 3, while {1, 1, 1} gives the single text. A
// notice replaces either.
INSTANTIATE_TEST_SUITE_P(
    Rooms, SubtitleTest,
    ::testing::Values(SubtitleCase{"OneUserInTheRoom", {5}, {}, "single"}, SubtitleCase{"OneUserWaiting", {1}, {}, "single"},
                      SubtitleCase{"ThreeNoneIn", {1, 1, 1}, {}, "single"},
                      SubtitleCase{"ThreeOneIn", {1, 5, 1}, {}, "3members"},
                      SubtitleCase{"TwoOnlyOneIn", {5, 1}, {}, "2members"},
                      SubtitleCase{"TheNoticeWins", {5, 5}, QStringLiteral("Peer 退出房间"), QStringLiteral("Peer 退出房间")}),
    [](const auto &info) { return std::string(info.param.name); });

// A group room is titled after its chat, and follows the chat's title (its member count); a
// one-to-one room keeps the peer's name, and another chat's title changes nothing.
TEST_F(RoomPageTest, AGroupRoomsTitleFollowsItsChatsTitle)
{
    // Joins an ordinary room and then makes it a group by changing the state, so the title can be
    // tested without a group on the server.
    openRoom({me()});
    state().channel = QStringLiteral("g70001");
    state().isGroup = true;
    state().roomName.set(QStringLiteral("Hikers (7)"));
    EXPECT_EQ(page()->titleLabel()->text(), QStringLiteral("Hikers (7)"));
    // Carries the id of a different chat, so the title must stay. The next call has the room's own
    // id and changes both the state and the label.
    call->chatTitleChanged(QStringLiteral("g70002"), QStringLiteral("Product (4)"));
    EXPECT_EQ(page()->titleLabel()->text(), QStringLiteral("Hikers (7)"));
    call->chatTitleChanged(QStringLiteral("g70001"), QStringLiteral("Hikers (9)"));
    EXPECT_EQ(state().roomName.value(), QStringLiteral("Hikers (9)"));
    EXPECT_EQ(page()->titleLabel()->text(), QStringLiteral("Hikers (9)"));

    // The id still matches here, so the cleared group flag is the one thing that keeps the title
    // from changing.
    state().isGroup = false;
    call->chatTitleChanged(QStringLiteral("g70001"), QStringLiteral("Someone else"));
    EXPECT_EQ(page()->titleLabel()->text(), QStringLiteral("Hikers (9)"));
}

// ---- tiles ----

TEST_F(RoomPageTest, TilesShowNamesMuteMarksWaitingAndTheSpeaker)
{
    // Built by hand because it leaves out the voice status altogether, which is different from a
    // status that says muted.
    QJsonObject silent{{"user_id", 3003}, {"status", 5}, {"user_nickname", "NoVoiceStatus"}, {"user_uuid", "u-3"}};
    // The own entry has status 1, which would show any other user as waiting, as it does for the
    // third one.
    openRoom({me(1, 2), roomUser(kPeerId, 5, QStringLiteral("Thirteen char"), 66600001, 2, QStringLiteral("u-2")),
              roomUser(3004, 1, QStringLiteral("<b>Waiting</b>"), std::nullopt, 1, QStringLiteral("u-4")), silent});
    VoiceRoomTileArea *tiles = page()->tileArea();
    // The order of the tiles is that of the list, so the indexes below are positions in the array
    // passed to openRoom().
    ASSERT_EQ(tiles->tileCount(), 4);
    // The own tile: "you", never waiting, even with a status other than 5.
    EXPECT_EQ(tiles->nameText(0), tr(QStringLiteral("you")));
    EXPECT_FALSE(controller().isShowInvite(0));
    EXPECT_FALSE(tiles->showsWaiting(0));
    // 13 characters: 12 and "…".
    EXPECT_EQ(tiles->nameText(1), QStringLiteral("Thirteen cha…"));
    EXPECT_FALSE(tiles->showsMuteIcon(1));
    // Markup is a name like any other.
    EXPECT_EQ(tiles->nameText(2), QStringLiteral("<b>Waiting</…"));
    EXPECT_TRUE(tiles->showsWaiting(2));
    // No voice status counts as muted.
    EXPECT_TRUE(tiles->showsMuteIcon(3));
    EXPECT_FALSE(tiles->showsWaiting(3));
    // Tiles of 160 with gaps of 14, in one centred line.
    EXPECT_EQ(tiles->tileRect(0).size(), QSize(160, 160));
    // QRect::right() is the last column inside the rectangle, so the free space between two tiles
    // is the difference less 1. The centring check below subtracts 1 for the same reason and
    // allows one pixel for rounding.
    EXPECT_EQ(tiles->tileRect(1).left() - tiles->tileRect(0).right() - 1, 14);
    EXPECT_NEAR(tiles->tileRect(0).left(), tiles->width() - tiles->tileRect(3).right() - 1, 1);

    // The speaker is found by looking up the user in the list, which gives index 1 here. Without a
    // speaker the index is -1.
    state().speakingUser.set(state().userList.at(1));
    EXPECT_EQ(tiles->speakerIndex(), 1);
    state().speakingUser.set(std::nullopt);
    EXPECT_EQ(tiles->speakerIndex(), -1);
}

// Twelve tiles in one line would take 12 * 160 + 11 * 14 = 2074 px, far more than this window has,
// so they must wrap.
TEST_F(RoomPageTest, TwelveUsersWrapIntoCentredLinesInANarrowWindow)
{
    engine->root()->resize(980, 800);
    QJsonArray users{me()};
    for (int i = 1; i < 12; ++i)
        users.append(roomUser(4000 + i, 5, QStringLiteral("User %1").arg(i), std::nullopt, 2, QStringLiteral("u-%1").arg(i)));
    openRoom(users);
    settle(10);
    VoiceRoomTileArea *tiles = page()->tileArea();
    ASSERT_EQ(tiles->tileCount(), 12);
    // n tiles need 160n + 14(n - 1) px, so one gap is added to the width before dividing by 174. A
    // width of 980 would give 994 / 174, that is 5 per line.
    const int perLine = (tiles->width() + 14) / (160 + 14);
    EXPECT_GE(perLine, 4);
    // The tile with index `perLine` is the first of the second line, one tile and one gap lower:
    // 160 + 14 = 174.
    EXPECT_EQ(tiles->tileRect(perLine).top() - tiles->tileRect(0).top(), 174);
    for (qsizetype i = 0; i < 12; ++i)
        EXPECT_TRUE(QRect(QPoint(0, 0), tiles->size()).contains(tiles->tileRect(i))) << i;
}

// ---- controls per call state ----

TEST_F(RoomPageTest, AnIncomingCallOffersRejectAndAnswerOnly)
{
    // The invitation is opened but not answered, so the page shows a call that is still ringing.
    ring();
    views.invite->onOpen();
    ASSERT_NE(page(), nullptr);
    for (const char *name : {"microphone", "share", "invite", "record", "hangup"})
        EXPECT_EQ(page()->menuButton(QString::fromLatin1(name)), nullptr) << name;
    ASSERT_NE(page()->menuButton(QStringLiteral("reject")), nullptr);
    ASSERT_NE(page()->menuButton(QStringLiteral("answer")), nullptr);
    EXPECT_EQ(page()->menuIcon(QStringLiteral("reject")), QStringLiteral("voice_call_hangup"));
    EXPECT_EQ(page()->menuIcon(QStringLiteral("answer")), QStringLiteral("voice_call_answer"));
    EXPECT_TRUE(page()->tileArea()->showsWaiting(1)) << "the own account listed but not in the room yet is still the user";
    // Rejecting is reported to the server as a cancelled join and not as a leave, because the user
    // was never in the room.
    tap(page()->menuButton(QStringLiteral("reject")));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::cancelJoinRoomPath) == 1; }));
    EXPECT_TRUE(logged(QStringLiteral("VoiceRoomController 点击拒接按钮")));
}

// Walks through one joined room, and each step starts from the state the previous one left behind.
TEST_F(RoomPageTest, InTheRoomTheMenuFollowsMicrophoneShareAndRecord)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    QStringList shown;
    // Asks for every known name and keeps those that exist, so the comparison fails for a missing
    // button as well as for one too many.
    for (const char *name : {"microphone", "share", "invite", "record", "hangup", "reject", "answer"})
        if (page()->menuButton(QString::fromLatin1(name)))
            shown << QString::fromLatin1(name);
    EXPECT_EQ(shown, QStringList({"microphone", "share", "invite", "record", "hangup"}));
    EXPECT_EQ(page()->menuIcon(QStringLiteral("microphone")), QStringLiteral("voice_call_microphone_off"));

    // The microphone opens on the server and in the engine, with its toast.
    tap(page()->menuButton(QStringLiteral("microphone")));
    // The flag changes only after the server has answered, so the test waits for it before it
    // looks at the icon, the toast and the own list entry.
    ASSERT_TRUE(testkit::waitUntil([&] { return state().isMicrophoneOn(); }));
    EXPECT_EQ(server.count(VoiceCallApi::openVoicePath), 1);
    EXPECT_EQ(page()->menuIcon(QStringLiteral("microphone")), QStringLiteral("voice_call_microphone_on"));
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("Microphone is on"))));
    EXPECT_EQ(state().userList.at(0).voiceStatus, 2);
    EXPECT_FALSE(engine->overlay().isLoadingShown());

    // A refusal is toasted and changes nothing.
    server.on(VoiceCallApi::closeVoicePath, ApiReply::status(500, QStringLiteral("mic busy")));
    // Calls the controller directly to have a result to wait for. The microphone must stay on, or
    // the page would show it muted while the server still has it open.
    run(controller().requestClosedMicrophone());
    EXPECT_TRUE(state().isMicrophoneOn());
    EXPECT_TRUE(toasts().contains(QStringLiteral("mic busy")));

    // Only the state is set here: the icon has to follow the flag itself, whoever changes it.
    state().isScreenSharing.set(true);
    EXPECT_EQ(page()->menuIcon(QStringLiteral("share")), QStringLiteral("voice_call_projection_on"));
    tap(page()->menuButton(QStringLiteral("record")));
    ASSERT_TRUE(testkit::waitUntil([&] { return page()->isMeetingPanelShown(); }));
    EXPECT_EQ(page()->menuIcon(QStringLiteral("record")), QStringLiteral("voice_call_record_on"));

    // The whole app bar brings the floating window.
    tap(page()->appBar());
    EXPECT_EQ(route(), RoutePages::pcMain);
    EXPECT_EQ(journal.count("float"), 1);
}

// The button takes the full way out: the leave is posted once, the call ends, and the page closes
// to the main one.
TEST_F(RoomPageTest, TheHangUpButtonLeavesOnTheServer)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    tap(page()->menuButton(QStringLiteral("hangup")));
    ASSERT_TRUE(testkit::waitUntil([&] { return !state().isCalling(); }));
    EXPECT_EQ(server.count(VoiceCallApi::leaveRoomPath), 1);
    EXPECT_EQ(route(), RoutePages::pcMain);
}

// ---- the shared screen ----

TEST_F(RoomPageTest, AnotherUsersShareCanBeEnlargedAndOnlyShrunkBack)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("A sharer with a name of 23"), 66600001, 2)});
    // This is the random uid of the peer in the list, which is how the share gets its sharer's
    // name.
    handler().onUserJoined(kVoice, 66600001);
    settle(10);
    ASSERT_NE(page()->shareView(), nullptr);
    // A share takes up most of the page, so the tiles shrink from 160 to 110 for as long as it
    // lasts.
    EXPECT_TRUE(page()->tileArea()->isSmall());
    EXPECT_EQ(page()->tileArea()->tileRect(0).size(), QSize(110, 110));
    EXPECT_EQ(page()->shareView()->height(), PcVoiceRoomPage::kShareHeight);
    // 23 characters: 22 and "…".
    EXPECT_EQ(page()->sharerLabel()->text(), QStringLiteral("A sharer with a name o…"));
    ASSERT_NE(page()->enlargeButton(), nullptr);
    EXPECT_EQ(controller().imagePath(), VoiceRoomController::kMagnifyImage);
    ASSERT_NE(page()->shareVideo()->videoView(), nullptr);
    // The video view has to be bound to the uid of the share, or it would show another stream or
    // none.
    EXPECT_EQ(page()->shareVideo()->videoView()->canvas().uid, 66600001);

    // Enlarging hides the app bar and the menu and fills the whole page, so the shrink button is
    // the way back. The controller's image changes with the flag.
    tap(page()->enlargeButton());
    ASSERT_TRUE(state().isFullScreen());
    EXPECT_EQ(controller().imagePath(), VoiceRoomController::kLessenImage);
    EXPECT_TRUE(page()->fullScreenView()->isVisible());
    EXPECT_FALSE(page()->appBar()->isVisible());
    EXPECT_FALSE(page()->menu()->isVisible());
    EXPECT_EQ(page()->fullScreenView()->size(), page()->size());
    tap(page()->shrinkButton());
    EXPECT_FALSE(state().isFullScreen());
    EXPECT_TRUE(page()->appBar()->isVisible());
    EXPECT_TRUE(page()->menu()->isVisible());

    // The share ends: the view goes, the tiles grow back.
    handler().onUserOffline(kVoice, 66600001, fendal::VoiceRoomUserOfflineReasonType::userOfflineQuit);
    settle(10);
    EXPECT_EQ(page()->shareView(), nullptr);
    EXPECT_FALSE(page()->tileArea()->isSmall());
}

// The random uid is that of the own entry, so the share is recognised as the user's own. It is
// still displayed but offers no enlarging.
TEST_F(RoomPageTest, TheOwnShareHasNoEnlargeButton)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    handler().onUserJoined(kVoice, kOwnRandomUid);
    settle(10);
    ASSERT_NE(page()->shareView(), nullptr);
    EXPECT_EQ(page()->enlargeButton(), nullptr);
}

// ---- sharing from the page ----

namespace {
// The buffer holds exactly four bytes per pixel, so the picker can read the thumbnail. The id
// reappears in the capture call, where tests check which source was taken.
fendal::rtc::ScreenCaptureSourceInfo display(qint64 id, const QString &name, int w = 4, int h = 2)
{
    fendal::rtc::ScreenCaptureSourceInfo s;
    s.type = fendal::rtc::ScreenCaptureSourceType::screenCaptureSourceTypeScreen;
    s.sourceId = id;
    s.sourceName = name;
    s.thumbImage = {QByteArray(w * h * 4, char(0x7F)), w, h};
    return s;
}
} // namespace

class SharingTest : public RoomPageTest {
protected:
    // By default the server grants the share ("bol" is true) and accepts its release, and the
    // engine offers two screens. Tests change single answers from there.
    void SetUp() override
    {
        RoomPageTest::SetUp();
        catalogue->setData(VoiceCallApi::createShareScreenPath, QJsonObject{{"bol", true}, {"user_id", kMainUserId}});
        catalogue->setData(VoiceCallApi::closeShareScreenPath, QJsonObject{{"bol", true}, {"user_id", kMainUserId}});
        rtc->sources = {display(7, QStringLiteral("Screen 1")), display(8, QStringLiteral("Screen 2"))};
    }
    // Null while no picker is open, which tests use both to wait for it and to prove that it never
    // came.
    ScreenShareLiseView *picker() const
    {
        OverlayDialog *dialog = engine->overlay().findDialog(ScreenShareLiseView::kTag);
        return dialog ? qobject_cast<ScreenShareLiseView *>(dialog->content()) : nullptr;
    }
    // The tap first asks the server for a share slot and opens the picker after the answer, so the
    // dialog has to be waited for.
    void openPicker()
    {
        controller().onScreenShareTap();
        ASSERT_TRUE(testkit::waitUntil([&] { return picker() != nullptr; }));
    }
};

// Being called is not enough, and setting `isCalling` alone is not either. Both attempts toast,
// and no slot is requested from the server.
TEST_F(SharingTest, BeforeJoiningOrWhileWaitingTheButtonOnlyToasts)
{
    ring();
    views.invite->onOpen();
    ASSERT_NE(page(), nullptr);
    controller().screenShareJudgment();
    state().isCalling.set(true);
    controller().screenShareJudgment();
    settle(50);
    EXPECT_EQ(toasts().count(tr(QStringLiteral("Screen sharing is temporarily unavailable, please try again later."))), 2);
    EXPECT_EQ(server.count(VoiceCallApi::createShareScreenPath), 0);
}

// The slot is taken when the picker opens, not when it is confirmed. It must still be held once
// the capture runs, hence the zero releases at the end.
TEST_F(SharingTest, SureUntouchedSharesTheFirstSource)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    openPicker();
    EXPECT_EQ(server.count(VoiceCallApi::createShareScreenPath), 1);
    ASSERT_EQ(picker()->cells().size(), 2);
    EXPECT_TRUE(picker()->cells().at(0)->isSelected());
    EXPECT_EQ(picker()->cells().at(0)->fillColor(), ScreenSourceCell::kSelectedColor);
    // Drops earlier engine calls, so that first() below is the capture started by this click.
    rtc->clearCalls();
    tap(picker()->sureButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return !rtc->calls(QStringLiteral("startScreenCaptureByDisplayId")).isEmpty(); }));
    // The comma belongs to the check: without it an id such as 70 would match as well.
    EXPECT_TRUE(rtc->calls(QStringLiteral("startScreenCaptureByDisplayId")).first().startsWith(QStringLiteral("startScreenCaptureByDisplayId(7,")));
    EXPECT_TRUE(state().isScreenSharing());
    EXPECT_EQ(server.count(VoiceCallApi::closeShareScreenPath), 0);
}

// Selecting one cell deselects the other, and the id passed to the engine, 8 for the second
// screen, shows that the choice gets through.
TEST_F(SharingTest, APickedCellIsShared)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    openPicker();
    tap(picker()->cells().at(1));
    EXPECT_TRUE(picker()->cells().at(1)->isSelected());
    EXPECT_FALSE(picker()->cells().at(0)->isSelected());
    tap(picker()->sureButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return !rtc->calls(QStringLiteral("startScreenCaptureByDisplayId")).isEmpty(); }));
    EXPECT_TRUE(rtc->calls(QStringLiteral("startScreenCaptureByDisplayId")).first().startsWith(QStringLiteral("startScreenCaptureByDisplayId(8,")));
}

// The slot was granted before the picker opened, so cancelling has to give it back, or the room
// would count a share that nobody is making.
TEST_F(SharingTest, CancellingThePickerReleasesTheSlot)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    openPicker();
    tap(picker()->cancelButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::closeShareScreenPath) == 1; }));
    EXPECT_FALSE(state().isScreenSharing());
    EXPECT_TRUE(rtc->calls(QStringLiteral("startScreenCaptureByDisplayId")).isEmpty());
}

TEST_F(SharingTest, ARefusedSlotIsToastedAndNoSourcesOpenNoPicker)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    // The refusal comes inside a successful reply, so the controller must look at "bol" and not
    // just at whether the request worked.
    catalogue->setData(VoiceCallApi::createShareScreenPath, QJsonObject{{"bol", false}});
    controller().onScreenShareTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr(QStringLiteral("The maximum number of screen shares has been reached"))); }));
    EXPECT_EQ(picker(), nullptr);

    catalogue->setData(VoiceCallApi::createShareScreenPath, QJsonObject{{"bol", true}, {"user_id", kMainUserId}});
    rtc->sources.clear();
    controller().onScreenShareTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return toasts().contains(tr(QStringLiteral("no_screen_share"))); }));
    // Makes sure that a translation exists, because a toast showing the bare key would satisfy the
    // check above.
    EXPECT_NE(tr(QStringLiteral("no_screen_share")), QStringLiteral("no_screen_share"));
    EXPECT_EQ(picker(), nullptr);
    // The slot granted for nothing is given back.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::closeShareScreenPath) == 1; }));
}

// The failure comes after the slot has been granted and a source chosen. Both must be undone: the
// slot is released on the server and the flag ends up false, with a toast to tell the user.
TEST_F(SharingTest, AFailedCaptureReleasesTheSlotAndClearsTheFlag)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    rtc->failOn(QStringLiteral("startScreenCaptureByDisplayId"), fendal::rtc::errors::errFailed, true);
    openPicker();
    tap(picker()->sureButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::closeShareScreenPath) == 1; }));
    EXPECT_FALSE(state().isScreenSharing());
    EXPECT_FALSE(toasts().isEmpty());
}

// With a share running, the same button asks for confirmation instead of opening the picker. The
// release is sent for "ok" and not for "cancel", after which the share goes on.
TEST_F(SharingTest, WhileSharingOnlyFinishReleases)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    state().isScreenSharing.set(true);
    controller().onScreenShareTap();
    ASSERT_EQ(engine->overlay().dialogs().size(), 1);
    // "cancel" only closes.
    QWidget *cancel = engine->overlay().dialogs().last()->findChild<QWidget *>(QStringLiteral("cancel"));
    ASSERT_NE(cancel, nullptr);
    tap(cancel);
    settle(20);
    EXPECT_TRUE(engine->overlay().dialogs().isEmpty());
    EXPECT_EQ(server.count(VoiceCallApi::closeShareScreenPath), 0);
    EXPECT_TRUE(state().isScreenSharing());

    controller().onScreenShareTap();
    QWidget *ok = engine->overlay().dialogs().last()->findChild<QWidget *>(QStringLiteral("ok"));
    ASSERT_NE(ok, nullptr);
    tap(ok);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::closeShareScreenPath) == 1; }));
    EXPECT_FALSE(state().isScreenSharing());
}

// The capture must stop even if the server's answer never arrives, or the screen would still be
// captured after the user has ended the share.
TEST_F(SharingTest, ALostReleaseAnswerStillEndsTheCapture)
{
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    openPicker();
    tap(picker()->sureButton());
    // The capture has to be running first. Otherwise the last check would hold without the release
    // having done anything.
    ASSERT_TRUE(testkit::waitUntil([&] { return rtc->isCapturing(); }));
    server.on(VoiceCallApi::closeShareScreenPath, ApiReply::dropConnection());
    run(call->requestCloseShareScreen());
    EXPECT_FALSE(rtc->isCapturing());
}

// ---- inviting from the room ----

TEST_F(RoomPageTest, InvitingRestartsTheCountdownAndRefreshesTheUsers)
{
    // Inviting starts a new wait for answers, so the countdown returns from 12 to its full 60.
    // Both picked ids go out in one request, as objects in the order in which they were picked.
    openRoom({me(), roomUser(kPeerId, 5, QStringLiteral("Peer"), 66600001, 2)});
    state().callCountDown = 12;
    fendal::UserModel a;
    a.userId = 5001;
    fendal::UserModel b;
    b.userId = 5002;
    picker.picked = QList<fendal::UserModel>{a, b};
    const qsizetype before = server.count(VoiceCallApi::roomUserListPath);
    run(controller().onInviteTap());
    EXPECT_EQ(state().callCountDown, 60);
    ASSERT_EQ(server.count(VoiceCallApi::inviteUsersPath), 1);
    EXPECT_EQ(server.requests(VoiceCallApi::inviteUsersPath).first().jsonObject().value("invite_user_list").toArray(),
              (QJsonArray{QJsonObject{{"user_id", 5001}}, QJsonObject{{"user_id", 5002}}}));
    // Joining has fetched the list before, so this looks for an increase over `before` and not for
    // a fixed number.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(VoiceCallApi::roomUserListPath) > before; }));

    // Nobody picked: nothing is sent, the countdown stays.
    state().callCountDown = 12;
    // An empty choice counts as no invitation. The request count stays at 1, left from the first
    // round, and the countdown is not restarted.
    picker.picked = QList<fendal::UserModel>{};
    run(controller().onInviteTap());
    EXPECT_EQ(state().callCountDown, 12);
    EXPECT_EQ(server.count(VoiceCallApi::inviteUsersPath), 1);
}
