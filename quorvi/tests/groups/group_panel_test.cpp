/*
 * Drives the group settings panel inside a running main window and checks both what it shows and
 * which requests it sends. Each test gets its panel from the fixture's openPanel, which waits for
 * the group model and member list, then acts through the widgets' onTap or by awaiting the
 * controller's tasks. Results are read from the widgets, from the toasts and dialogs over the
 * window, and from the requests the test API has recorded. That record also holds the traffic of
 * opening the panel, so a test that counts the requests of one action clears it after opening and
 * before acting.
 */
#include "groups_fixture.h"

#include "event/im_event_bus.h"
#include "features/voice_room/manager/voice_call_manager.h"

#include <QFile>
#include <QTemporaryDir>

namespace groupstest {

namespace {
// Request paths by which the tests count what was sent; kMembers also keys the replacement answer
// installed in the broken members test.
const QString kUpdate = QStringLiteral("core/channel/group/update");
const QString kMembers = QStringLiteral("core/channel/group/member_list");
const QString kKick = QStringLiteral("core/channel/group/kick_out");
const QString kQuit = QStringLiteral("core/channel/group/quit");

// One user of the picker's answer.
fendal::UserModel userOf(World &world, qint64 id)
{
    // No role is set here, so when this user is handed to deleteMemberFromGroup, the refusal to
    // remove a manager cannot rest on what the caller passed.
    fendal::UserModel user;
    user.userId = id;
    user.userUUid = world.uuidOf(id);
    user.nickName = world.nickOf(id);
    return user;
}
} // namespace

// Adds nothing to GroupsTest but a suite name of its own. The parameterised tests need a separate
// class, because GetParam works only in TEST_P bodies.
class GroupPanelTest : public GroupsTest {};

// Rows, leave texts and the avatar row by the user's role.
struct RightsCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits or underscores.
    const char *name;
    qint64 groupId;
    bool managersRow;
    // Both keys are translation keys that go through tr before the comparison, so the test holds
    // in whichever language the texts are loaded.
    const char *leaveKey;
    const char *leaveTitleKey;
    // True when tapping the avatar row must ask the file picker, false when it must open a dialog
    // instead.
    bool filePicker;
};

class GroupPanelRightsTest : public GroupsTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(GroupPanelRightsTest, RowsTilesAndLeaveFollowTheRole)
{
    const RightsCase &c = GetParam();
    PcGroupManagerView *panel = openPanel(c.groupId);
    ASSERT_TRUE(panel);
    // Qt reports a widget as visible only when its ancestors are shown too, so this check also
    // needs the panel to be really on screen.
    EXPECT_EQ(panel->managersRow()->isVisible(), c.managersRow);
    EXPECT_EQ(panel->leaveText()->text(), tr(QString::fromLatin1(c.leaveKey)));
    EXPECT_EQ(panel->frame()->width(), PcGroupManagerView::kWidth);

    // The avatar row: a manager gets the file dialog, anybody else the alert.
    panel->avatarRow()->onTap();
    advance(50);
    // FakePicker counts from zero in each test's fresh fixture, so 1 means this tap asked exactly
    // once. `picked` is unset here, so the answer is nullopt and no file is chosen.
    EXPECT_EQ(picker->asked, c.filePicker ? 1 : 0);
    if (!c.filePicker) {
        ASSERT_FALSE(dialogs().isEmpty());
        EXPECT_TRUE(dialogs().last()->findChild<QLabel *>() != nullptr);
        // The alert has to go before the leave button is tapped: the check below reads the last
        // open dialog, and a leftover alert would satisfy its "not empty" condition.
        dialogs().last()->close();
        advance(400);
    }

    // Leaving asks first, with the role's title; both send the same request.
    panel->leaveButton()->onTap();
    advance(50);
    ASSERT_FALSE(dialogs().isEmpty());
    // Any label in the dialog may carry the title, so the check does not depend on the dialog's
    // layout. The question is left unanswered, so this test never confirms the leaving.
    bool titled = false;
    for (QLabel *label : dialogs().last()->findChildren<QLabel *>())
        titled = titled || label->text() == tr(QString::fromLatin1(c.leaveTitleKey));
    EXPECT_TRUE(titled);
}

// Full names read like Roles/GroupPanelRightsTest.RowsTilesAndLeaveFollowTheRole/creator. Creator
// and manager share the managers row and the file picker but differ in the leave texts, while
// manager and member share the texts but differ in the rest, so the three cases tell the two
// decisions apart.
INSTANTIATE_TEST_SUITE_P(Roles, GroupPanelRightsTest,
                         ::testing::Values(RightsCase{"creator", World::hikersGroupId, true, "delete_and_dismiss", "remove_and_dismiss", true},
                                           RightsCase{"manager", World::productGroupId, true, "delete_and_exit", "remove_and_leave", true},
                                           RightsCase{"member", World::bookGroupId, false, "delete_and_exit", "remove_and_leave", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GroupPanelTest, OwnerWithInvitationsShowsSixMembersTheTilesAndTheExpandControl)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    PcGroupMemberWidget *grid = panel->memberGrid();
    EXPECT_EQ(grid->memberTiles().size(), 6);
    ASSERT_TRUE(grid->addTile());
    ASSERT_TRUE(grid->removeTile());
    // mid(6) takes everything from index 6 on, so this demands six members first, then add, then
    // remove, and nothing after them: eight cells in all.
    EXPECT_EQ(grid->grid()->tiles().mid(6), (QList<QWidget *>{grid->addTile(), grid->removeTile()}));
    EXPECT_TRUE(grid->expandControl()->isVisible());
    EXPECT_TRUE(grid->findChild<QWidget *>(QStringLiteral("group_member_pc_down")));

    grid->expandControl()->onTap();
    // Expanding brings in the seventh member and keeps both controls at the end, hence 7 + 2 = 9
    // cells in the next check.
    EXPECT_EQ(grid->memberTiles().size(), 7);
    EXPECT_EQ(grid->grid()->tiles().size(), 9);
    EXPECT_TRUE(grid->findChild<QWidget *>(QStringLiteral("group_member_pc_up")));
    // The owner's and the manager's labels.
    EXPECT_EQ(grid->memberTiles().at(0)->roleText(), tr(QStringLiteral("group_owner")));
    EXPECT_EQ(grid->memberTiles().at(1)->roleText(), tr(QStringLiteral("group_manage")));
}

TEST_F(GroupPanelTest, AnOrdinaryMemberSeesEightTilesAndTheControlOnlyAboveEight)
{
    qint64 groupId = 0;
    // Creator 3010 and the seven listed ids make eight members, exactly as many as fit without the
    // expand control. The signed-in user is one of the listed, hence an ordinary member without an
    // add tile.
    world->createGroup(3010, QStringLiteral("Eight"), {World::mainUserId, 3002, 3005, 3017, 3018, 3023, 3011}, &groupId);
    PcGroupManagerView *panel = openPanel(groupId);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->memberGrid()->memberTiles().size(), 8);
    EXPECT_FALSE(panel->memberGrid()->addTile());
    EXPECT_FALSE(panel->memberGrid()->expandControl()->isVisible());

    // The ninth member is added in the world only, so the list is read again from offset 0 to
    // bring it to the panel. The tiles stay at eight and the control appears, which pins the limit
    // between eight and nine.
    world->addMembers(3010, groupId, {3012});
    testkit::await(panel->controller()->getMemberList(0));
    advance(50);
    EXPECT_EQ(panel->memberGrid()->memberTiles().size(), 8);
    EXPECT_TRUE(panel->memberGrid()->expandControl()->isVisible());
}

TEST_F(GroupPanelTest, TwoHundredFiftyMembersAreReadInThreePages)
{
    PcGroupManagerView *panel = openPanel(World::communityGroupId);
    ASSERT_TRUE(panel);
    // openPanel returns as soon as memberList holds a value, which need not be the whole list, so
    // the full 250 are awaited here.
    EXPECT_TRUE(testkit::waitUntil([&] {
        return panel->controller()->memberList.value() && panel->controller()->memberList.value()->size() == 250;
    }));
    // The record is deliberately not cleared beforehand, since these reads belong to opening the
    // panel. The filter leaves out member requests for other groups or with another page size.
    QList<qint64> offsets;
    for (const QJsonObject &body : sent(kMembers))
        if (body.value(QStringLiteral("group_id")).toInteger() == World::communityGroupId
            && body.value(QStringLiteral("limit")).toInteger() == 100)
            offsets << body.value(QStringLiteral("offset")).toInteger();
    // Pages of 100 cover the members 0 to 99, 100 to 199 and 200 to 249. Comparing the whole list
    // in order also rules out a repeated page and a fourth read at 300.
    EXPECT_EQ(offsets, (QList<qint64>{0, 100, 200}));
}

TEST_F(GroupPanelTest, AManagerCannotRemoveAnotherManagerAndNothingIsSent)
{
    PcGroupManagerView *panel = openPanel(World::productGroupId);
    ASSERT_TRUE(panel);
    api.clearRequests();
    // User 3012 manages this group, as the signed-in user does. The refusal has to come before the
    // request, so it shows as a toast and a kick count of 0.
    testkit::await(panel->controller()->deleteMemberFromGroup({userOf(*world, 3012)}));
    advance(50);
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("can_not_remove_manager"))));
    EXPECT_EQ(api.count(kKick), 0);

    // An ordinary member goes.
    testkit::await(panel->controller()->deleteMemberFromGroup({userOf(*world, 3011)}));
    // The record was not cleared in between, so a total of 1 covers both attempts: none for the
    // manager, one for the ordinary member.
    EXPECT_EQ(api.count(kKick), 1);
}

TEST_F(GroupPanelTest, LeavingTheNameSendsItOnceAndReturnThenLeavingTwice)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    // Qt gives keyboard focus to a widget only in the active window. Without this, setFocus need
    // not produce the focus changes the test depends on.
    owner->window()->activateWindow();
    QLineEdit *field = panel->nameField();
    api.clearRequests();
    field->setFocus();
    advance(20);
    // Losing focus is what sends the name. Nothing was typed, so an unchanged name is sent as
    // well, which the next checks rely on.
    field->clearFocus();
    advance(100);
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(kUpdate) == 1; }));
    EXPECT_EQ(sent(kUpdate).first().value(QStringLiteral("name")).toString(), QStringLiteral("周末登山队 Weekend Hikers"));

    api.clearRequests();
    field->setFocus();
    advance(20);
    // Return sends the name once and the loss of focus right after sends it again, so the expected
    // count is 1 + 1 = 2.
    QTest::keyClick(field, Qt::Key_Return);
    field->clearFocus();
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(kUpdate) == 2; }));
}

TEST_F(GroupPanelTest, AReloadWhileTypingKeepsTheTypedName)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    owner->window()->activateWindow();
    QLineEdit *field = panel->nameField();
    field->setFocus();
    advance(20);
    // The controller's focus node must already mirror the field's focus, otherwise the reload
    // below would not happen during editing and the test would prove nothing. Stopping here names
    // the real cause.
    ASSERT_TRUE(panel->controller()->textFieldFocusNode.hasFocus());
    QTest::keyClicks(field, QStringLiteral(" 2"));
    // The reload brings back the stored name without the typed " 2". Overwriting the focused field
    // would lose those two characters, which the last check would show.
    testkit::await(panel->controller()->loadData());
    advance(20);
    EXPECT_EQ(field->text(), QStringLiteral("周末登山队 Weekend Hikers 2"));
}

TEST_F(GroupPanelTest, TheNameIsCutAtFiftyWithoutSplittingACharacter)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    // In UTF-16 the emoji takes two units, so this is 49 + 2 + 1 = 52 units. A plain cut at 50
    // would keep only the first half of the emoji's surrogate pair, so the whole emoji has to go
    // and 49 letters remain.
    const QString typed = QString(49, QLatin1Char('a')) + QStringLiteral("😀b");
    // What the user typed or pasted, as the field reports it.
    panel->nameField()->setText(typed);
    // QLineEdit::setText does not emit textEdited, only user input does, so the signal is raised
    // by hand to run the cutting. Both the controller's text and the field must then hold the
    // shortened name.
    Q_EMIT panel->nameField()->textEdited(typed);
    EXPECT_EQ(panel->controller()->nameController.text(), QString(49, QLatin1Char('a')));
    EXPECT_EQ(panel->nameField()->text(), QString(49, QLatin1Char('a')));
}

TEST_F(GroupPanelTest, ADescriptionOfHundredCharactersOverHundredUnitsIsRefused)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    api.clearRequests();
    // A hundred emoji are 100 characters but 200 UTF-16 units, so this text tells a limit on
    // characters from a limit on units.
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QStringLiteral("😀");
    panel->controller()->descriptionController.setText(emoji);
    // Saving measures units: 200 is over 100, so the text is refused with a toast and no update
    // request goes out.
    testkit::await(panel->controller()->modifyDescription());
    advance(50);
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("update_fail")) + QLatin1Char(' ') + tr(QStringLiteral("content_too_long"))
                                  + QStringLiteral("！")));
    EXPECT_EQ(api.count(kUpdate), 0);

    // The editor takes the hundred characters; its counter shows the UTF-16 units.
    panel->openDescription();
    advance(400);
    auto *dialog = owner->window()->findChild<PcGroupDescriptionView *>();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->editButton());
    dialog->editButton()->onTap();
    // The hundred and first emoji is dropped, so the editor limits characters while the counter
    // beside it counts units. That is why a text the editor accepts can read 200/100.
    dialog->editor()->setPlainText(emoji + QStringLiteral("😀"));
    EXPECT_EQ(panel->controller()->descriptionController.text(), emoji);
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("200/100"));
}

TEST_F(GroupPanelTest, ClosingWhileEditingKeepsTheEditAndSavingShowsTheNewText)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    panel->openDescription();
    advance(400);
    auto *dialog = owner->window()->findChild<PcGroupDescriptionView *>();
    ASSERT_TRUE(dialog && dialog->editButton());
    // The group starts without a description, so the placeholder stands in for the text until the
    // first save.
    EXPECT_TRUE(dialog->noData()->isVisible());
    dialog->editButton()->onTap();
    dialog->editor()->setPlainText(QStringLiteral("Trails every Saturday"));
    // Closing only hides the edit. Its flag and text live in the panel's controller, which
    // outlives the dialog, so the next dialog can pick them up.
    dialog->closeButton()->onTap();
    advance(400);
    EXPECT_TRUE(panel->controller()->isEditDescription.value());

    panel->openDescription();
    advance(400);
    // The pointer is looked up again because the first dialog has been closed and must not be used
    // any more.
    dialog = owner->window()->findChild<PcGroupDescriptionView *>();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->editor()->isVisible());
    EXPECT_EQ(dialog->editor()->toPlainText(), QStringLiteral("Trails every Saturday"));
    dialog->completeButton()->onTap();
    // Leaving edit mode marks the end of the save, so the texts are compared only after it. The
    // dialog and the panel behind it must both show the new description.
    EXPECT_TRUE(testkit::waitUntil([&] { return !panel->controller()->isEditDescription.value(); }));
    EXPECT_TRUE(dialog->body()->isVisible());
    EXPECT_EQ(dialog->body()->text(), QStringLiteral("Trails every Saturday"));
    EXPECT_EQ(panel->descriptionText()->text(), QStringLiteral("Trails every Saturday"));
}

TEST_F(GroupPanelTest, AMemberReadsTheDescriptionWithoutAnEditButton)
{
    PcGroupManagerView *panel = openPanel(World::bookGroupId);
    ASSERT_TRUE(panel);
    panel->openDescription();
    advance(400);
    auto *dialog = owner->window()->findChild<PcGroupDescriptionView *>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->editButton());
    ASSERT_TRUE(dialog->tip());
    EXPECT_EQ(dialog->tip()->text(), QStringLiteral("—— ") + tr(QStringLiteral("group_edit_allow_tip")) + QStringLiteral(" ——"));
}

// The panel's controller goes while the messages are deleted: the loading mask goes all the same.
// The chat's title and the title of the group's voice room carry the member count: both follow
// members joining, announced by the group's system message, and the panel's own invitation.
TEST_F(GroupPanelTest, TheMemberCountInTheTitlesFollowsMemberChanges)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    const QString channel = World::groupChannel(World::hikersGroupId);
    const QString name = panel->controller()->groupModel.value()->name.value_or(QString());
    const auto titled = [&](qsizetype members) { return name + QStringLiteral(" (%1)").arg(members); };
    // The starting count is read from the world instead of being written down. The expanded grid
    // above shows seven members for this group, so the titles here end in (7), then (9), then
    // (10).
    const qsizetype before = world->groupMembers(World::hikersGroupId, QString(), 0).size();
    ASSERT_TRUE(testkit::waitUntil([&] { return chat()->title.value() == titled(before); }));
    // A call in the group's room, titled after the chat.
    VoiceCallManager &call = *registry().put<CallController>(std::make_unique<VoiceCallManager>(owner->engine(), instances(), *desktop));
    // No call is placed, so the room is described by hand: the chat's channel, marked as a group,
    // with the title of the moment. A different roomName later can then come only from following
    // the member changes.
    call.roomState().channel = channel;
    call.roomState().isGroup = true;
    call.roomState().roomName.set(chat()->title.value());

    // Two are invited from elsewhere (another device): the group's system message announces them.
    QList<qint64> strangers;
    // Takes the first three ids from 3002 up that are not members. The upper bound ends the
    // search, and the size check after it keeps at(2) below within range.
    for (qint64 id = 3002; strangers.size() < 3 && id < 3030; ++id)
        if (!world->isMember(World::hikersGroupId, id))
            strangers << id;
    ASSERT_EQ(strangers.size(), 3);
    world->addMembers(World::mainUserId, World::hikersGroupId, strangers.mid(0, 2));
    fendal::MessageModelPtr joined = fendal::MessageModel::create(
        QStringLiteral("joined"), fendal::MessageFields{.channel = channel, .type = 10, .userUUID = world->uuidOf(3002), .subType = 5});
    // The message names the channel and one user but carries no member total, so the new count
    // cannot be taken from it.
    main().eventBus().emitNewMessage(joined);
    EXPECT_TRUE(testkit::waitUntil([&] { return chat()->title.value() == titled(before + 2); })) << chat()->title.value().toStdString();
    // Read without another wait, so the room's name must be in step by the time the chat's title
    // has changed.
    EXPECT_EQ(call.roomState().roomName.value(), titled(before + 2));

    // The panel invites one more.
    fendal::UserModel third;
    third.userId = strangers.at(2);
    third.userUUid = world->uuidOf(strangers.at(2));
    // The test emits no message this time: inviting through the panel has to bring both titles up
    // to date by itself.
    testkit::await(panel->controller()->addMemberToGroup({third}));
    EXPECT_TRUE(testkit::waitUntil([&] { return chat()->title.value() == titled(before + 3); })) << chat()->title.value().toStdString();
    EXPECT_EQ(call.roomState().roomName.value(), titled(before + 3));
    call.roomState().channel.clear();
}

TEST_F(GroupPanelTest, TheLoadingMaskGoesWhenThePanelGoesDuringTheClearing)
{
    PcGroupManagerView *panel = openPanel(World::bookGroupId);
    ASSERT_TRUE(panel);
    // A QCoro task starts running when it is called, so the loading mask is already up before
    // anything is awaited. The task is kept so that it can be finished after the controller is
    // gone.
    auto clearing = panel->controller()->_performClearHistory();
    EXPECT_TRUE(overlay().isLoadingShown());
    // Destroys the controller while its task is still under way. The rest of the task then runs
    // without it and still has to take the mask down.
    ASSERT_TRUE(registry().remove<PcGroupManagerController>());
    testkit::await(std::move(clearing));
    EXPECT_FALSE(overlay().isLoadingShown());
}

TEST_F(GroupPanelTest, ClearingIsLocalAndLeavingClosesTheChat)
{
    PcGroupManagerView *panel = openPanel(World::bookGroupId);
    ASSERT_TRUE(panel);
    api.clearRequests();
    testkit::await(panel->controller()->_performClearHistory());
    advance(50);
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("clear_chat_history_complete"))));
    // Clearing may send other requests, but none whose path contains "delete", since the messages
    // go only from this client's own store.
    for (const testkit::ApiRequest &request : api.requests())
        EXPECT_FALSE(request.path.contains(QStringLiteral("delete"))) << request.path.toStdString();

    testkit::await(panel->controller()->initiativeDeleteGroup());
    advance(50);
    // Leaving sends a single quit request, and the empty current channel shows that the chat was
    // closed as well.
    EXPECT_EQ(api.count(kQuit), 1);
    EXPECT_TRUE(chats().currentChatChannel.value().isEmpty());
}

TEST_F(GroupPanelTest, MuteFollowsTheSwitchAndTheChat)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    // The test flips whatever state it finds, so it does not depend on how the world sets this
    // chat up.
    const bool before = panel->muteSwitch()->property("on").toBool();
    testkit::await(panel->controller()->modifyFriendVoice(!before));
    advance(50);
    EXPECT_EQ(panel->muteSwitch()->property("on").toBool(), !before);
    EXPECT_EQ(chat()->isMute.value(), !before);
    // The icon names the opposite of the state: once the chat is muted it reads icon_unmute.
    EXPECT_EQ(panel->muteIcon()->text(), !before ? QStringLiteral("icon_unmute") : QStringLiteral("icon_mute"));
}

TEST_F(GroupPanelTest, OnlyTheCreatorChangesManagersAndRemovingOneAsksFirst)
{
    PcGroupManagerView *panel = openPanel(World::productGroupId);
    ASSERT_TRUE(panel);
    panel->openManagers();
    advance(400);
    auto *dialog = owner->window()->findChild<PcGroupManagersView *>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->managers()->addTile());
    EXPECT_FALSE(dialog->managers()->removeTile());
    EXPECT_EQ(dialog->managers()->grid()->tiles().size(), 1); // the user, the product group's one manager
    // The first dialog has to be gone before the second one opens, because findChild further down
    // takes any managers dialog in the window.
    dialog->closeButton()->onTap();
    advance(400);

    // The creator's dialog: both tiles; removing asks, and cancelling the picker sends nothing.
    PcGroupManagerView *own = openPanel(World::hikersGroupId);
    ASSERT_TRUE(own);
    own->openManagers();
    advance(400);
    dialog = owner->window()->findChild<PcGroupManagersView *>();
    ASSERT_TRUE(dialog && dialog->managers()->addTile() && dialog->managers()->removeTile());
    api.clearRequests();
    // This task ends only when the picker closes. Awaiting it here would never reach the cancel
    // tap below, so it runs detached.
    fendal::runDetached(dialog->managers()->_showPcSelectMember(PcSelectMemberType::removeGroupManager), dialog,
                        QStringLiteral("managers test"));
    ASSERT_TRUE(testkit::waitUntil([&] { return pickerController() && pickerController()->loaded.value(); }));
    pickerPage()->cancelButton()->tapTarget()->onTap();
    advance(400);
    EXPECT_EQ(api.count(QStringLiteral("core/channel/group/remove/manager")), 0);
}

// ---- bad input ----

TEST_F(GroupPanelTest, AnAvatarThatIsNotAPictureIsRefusedBeforeUpload)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fake.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is plain text, so a check of the extension alone would
    // let it through.
    file.write("this is not a picture");
    file.close();
    // FakePicker holds a reference to this field, so setting it after the fixture was built still
    // decides the next answer.
    picked = path;
    api.clearRequests();
    testkit::await(panel->controller()->modifyGroupAvatar());
    advance(50);
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("update_fail"))));
    EXPECT_EQ(api.count(kUpdate), 0);
    for (const testkit::ApiRequest &request : api.requests())
        EXPECT_FALSE(request.path.contains(QStringLiteral("upload"))) << request.path.toStdString();
}

TEST_F(GroupPanelTest, AnUploadAnswerWithoutSmallAddressIsAFailure)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    // The answer succeeds and has a fileUrl but no small address, so the failure has to come from
    // reading the answer, not from the request.
    api.on(QStringLiteral("imoss/upload/image"), [](const testkit::ApiRequest &) {
        return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("fileUrl"), QStringLiteral("https://x/a.png")}});
    });
    api.clearRequests();
    // The picture is real and handed over directly, without the picker, so the incomplete answer
    // is the only thing that can go wrong.
    testkit::await(panel->controller()->uploadAvatar(path, QStringLiteral("a.png")));
    advance(50);
    EXPECT_TRUE(toasts().contains(tr(QStringLiteral("update_fail"))));
    EXPECT_EQ(api.count(kUpdate), 0);
}

TEST_F(GroupPanelTest, BadGroupDataGivesNoRightsAndSkipsBrokenMembers)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    PcGroupManagerController &c = *panel->controller();
    // Works on a copy and puts it back through update, so that the panel hears of the change as it
    // would after a load.
    fendal::GroupModel group = *c.groupModel.value();
    group.currentMemberType = 7; // no such role
    group.list.reset();          // no "list"
    c.groupModel.update([&](auto &held) { held = group; });
    EXPECT_FALSE(c.isGroupManager());
    EXPECT_FALSE(panel->memberGrid()->addTile());

    // A member page with members lacking a uuid or an id: only the whole ones are kept.
    api.on(kMembers, [](const testkit::ApiRequest &) {
        QJsonArray list{QJsonObject{{QStringLiteral("user_id"), 3002}, {QStringLiteral("user_uuid"), QStringLiteral("u-3002")},
                                    {QStringLiteral("nick_name"), QStringLiteral("Bob")}, {QStringLiteral("member_type"), 2}},
                        QJsonObject{{QStringLiteral("user_id"), 3003}, {QStringLiteral("nick_name"), QStringLiteral("No uuid")}},
                        QJsonObject{{QStringLiteral("user_uuid"), QStringLiteral("u-x")}, {QStringLiteral("nick_name"), QStringLiteral("No id")}}};
        return testkit::ApiReply::ok(QJsonObject{{QStringLiteral("offset"), 0}, {QStringLiteral("limit"), 100},
                                                 {QStringLiteral("total"), 3}, {QStringLiteral("list"), list}});
    });
    // Set once the list has held exactly the one whole member. The subscription is made before the
    // request so that this value cannot be missed, whatever the list holds later.
    bool seen = false;
    c.memberList.subscribe(panel, [&](const auto &list) {
        if (list && list->size() == 1 && list->first().userUUid == QStringLiteral("u-3002"))
            seen = true;
    });
    testkit::await(c.getMemberList(0));
    EXPECT_TRUE(seen);
}

TEST_F(GroupPanelTest, AVeryLongDescriptionShowsFiveLinesCut)
{
    PcGroupManagerView *panel = openPanel(World::hikersGroupId);
    ASSERT_TRUE(panel);
    PcGroupManagerController &c = *panel->controller();
    fendal::GroupModel group = *c.groupModel.value();
    // A run of x without a single space offers no word boundary, so the lines must break inside
    // the word. The text fills far more than five lines, which forces the ellipsis on the last
    // one.
    group.description = QString(100000, QLatin1Char('x'));
    c.groupModel.update([&](auto &held) { held = group; });
    advance(20);
    const QStringList lines = panel->descriptionText()->shownLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("…")));
}

} // namespace groupstest
