/*
 * Drives the main window's frame through its controllers, its widgets and synthetic input, and
 * checks what reaches the page and the login data. The fixture tests open the page with
 * openMain(); several then put a recording or fake controller into the registry under the
 * interface the frame looks up, so the put has to come before the action under test. Those doubles
 * write into one shared journal, and the tests read counts and order from it. Results that arrive
 * later are awaited with testkit::waitUntil or testkit::settle. The picture scaling and the
 * divider's range are checked on their own, without a page.
 */
#include "main_window_fixture.h"

#include "../show_through.h"

#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/main/pc_main_side_menu.h"
#include "features/main/pc_person_info_dialog.h"
#include "features/main/pc_right_default_view.h"
#include "storage/login_user_data.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

namespace mainwindowtest {

namespace {

// The conversation list's place in the registry, as the frame sees it: records the re-binding.
class RecordingList : public ConversationListController {
public:
    // In the initialiser list the inner name is the parameter, so the move empties the argument
    // and fills the member. The journal is held by reference and has to outlive the registry's
    // hold on this object.
    RecordingList(Journal &journal, QString name) : journal(journal), name(std::move(name)) {}
    // Writes the given name instead of re-binding anything, so the order of journal entries is the
    // order in which the frame made its calls.
    void switchAccount() override { journal.add(name); }
    QList<fendal::ConversationModel> conversationRows() const override { return {}; }
    Journal &journal;
    QString name;
};
class RecordingSearch : public ConversationSearchController {
public:
    explicit RecordingSearch(Journal &journal) : journal(journal) {}
    void switchAccount() override { journal.add(QStringLiteral("search")); }
    void searchValueChanged(QString) override {}
    // The interface hands out a reference, so the value has to live in a member; a local Rx would
    // dangle.
    Rx<QString> &currentSearchText() override { return text; }
    Rx<QString> text{QString()};
    Journal &journal;
};
class RecordingClub : public ClubMemberListController {
public:
    explicit RecordingClub(Journal &journal) : journal(journal) {}
    void switchAccount() override { journal.add(QStringLiteral("club")); }
    void searchValueChanged(QString) override {}
    Journal &journal;
};
class RecordingContacts : public ContactListController {
public:
    explicit RecordingContacts(Journal &journal) : journal(journal) {}
    // Loads nothing: a test counts these entries to learn how often the frame asked for a reload.
    void loadData() override { journal.add(QStringLiteral("contacts loadData")); }
    Journal &journal;
};
class RecordingMeetings : public MeetingRecordListController {
public:
    explicit RecordingMeetings(Journal &journal) : journal(journal) {}
    void reloadData() override { journal.add(QStringLiteral("meetings reloadData")); }
    Journal &journal;
};

} // namespace

using FrameTest = MainWindowTest;

TEST_F(FrameTest, TheRouteRegistersTheFrameFoundUnderTheShellsInterfaceToo)
{
    PcMainPage *page = openMain();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(controller(), nullptr);
    // One registration, two ways to find it.
    auto *shell = registry().find<MainWindowController>();
    ASSERT_NE(shell, nullptr);
    // Comparing addresses shows that the shell's interface leads to the controller already found,
    // not to a second object with the same state.
    EXPECT_EQ(shell, &controller()->windowLink());
    ASSERT_NE(registry().find<ConversationListController>(), nullptr);
    EXPECT_EQ(registry().find<ConversationListController>(), &conversations()->listLink());

    // Opening a chat through the shell selects the chat tab.
    controller()->currentTab.set(PcMainTabIndex::settings);
    // Has to be registered before the chat is opened: the journal entry and the pane's controller
    // checked below both come from this fake.
    registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(*owner, journal));
    chats().gotoChatRoom(QStringLiteral("g70001"), QStringLiteral("Hikers"), QStringLiteral("70001"));
    // The tab was set to settings just before, so chat here can only come from opening the room.
    EXPECT_EQ(controller()->currentTab.value(), PcMainTabIndex::chat);
    EXPECT_EQ(page->tabs()->currentIndex(), int(PcMainTabIndex::chat));
    // The chat tab shows the pane of the open chat, with the controller registered before it.
    auto *pane = qobject_cast<PcChatView *>(page->chatRight()->currentWidget());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(&pane->controller(), registry().find<ChatPaneController>());
    EXPECT_EQ(journal.count(QStringLiteral("open g70001")), 1);
    EXPECT_EQ(pane->controller().channel, QStringLiteral("g70001"));

    // setMyAvatar writes myAvatar.
    shell->setMyAvatar(QStringLiteral("http://x/a.png"));
    // The value goes from the shell's interface to the controller's myAvatar and on to the side
    // menu's picture. Both are read without waiting, so the update has to be synchronous.
    EXPECT_EQ(controller()->myAvatar.value(), QStringLiteral("http://x/a.png"));
    EXPECT_EQ(page->sideMenu()->ownAvatar()->source(), QStringLiteral("http://x/a.png"));
}

TEST_F(FrameTest, TheStartAsksForTheFriendRequestsAndTheOwnAvatar)
{
    // Stored before the route is entered, because the controller's first avatar value is expected
    // to come from the login data.
    main().loginUserData().setAvatar(QStringLiteral("stored.png"));
    // The stored avatar shows at once, before the server can answer.
    owner->engine().router()->offAllNamed(RoutePages::pcMain);
    EXPECT_EQ(controller()->myAvatar.value(), QStringLiteral("stored.png"));
    openMain();
    // The world has three pending requests (the contacts tab's list asks for them too); the
    // server's avatar replaces the stored one.
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("friendRequests 3")) >= 1; }));
    // The wait ends only when the server's avatar has replaced stored.png. The two checks after it
    // show that the answer is also written back to the login data, so a later start would begin
    // with the new picture.
    ASSERT_TRUE(testkit::waitUntil([&] { return controller()->myAvatar.value() == world->avatarOf(World::mainUserId); }));
    EXPECT_EQ(main().loginUserData().avatar(), world->avatarOf(World::mainUserId));
    EXPECT_EQ(main().loginUserData().nickName(), world->nickOf(World::mainUserId));
}

// The side panel is glass over the background blurred: where nothing lies on it, it shows the
// blurred background under its white 10 % fill.
TEST_F(FrameTest, TheSidePanelShowsTheBackgroundBlurred)
{
    PcMainPage *page = openMain();
    QWidget *panel = page->sideMenu()->panel();
    // Half way across and 24 above the panel's lower edge, a place clear of buttons and avatars.
    // It is in page coordinates because the grab below is of the whole page.
    const QPoint spot = panel->mapTo(page, QPoint(panel->width() / 2, panel->height() - 24));
    const QImage behind = page->blurredBackground(QRect(panel->mapTo(page, QPoint()), panel->size()));
    // The pixel lookup that follows treats widget coordinates as image coordinates, which holds
    // only if the sizes agree.
    ASSERT_EQ(behind.size(), panel->size());
    // The picture begins at the panel's corner, so the page position is shifted back by the
    // panel's origin.
    const QColor blurredColor = behind.pixelColor(spot - panel->mapTo(page, QPoint()));
    const QColor shown = page->grab().toImage().pixelColor(spot);
    // White at 10 % over the background: a channel of 100 becomes 90 + 25.5, cut to 115. The
    // tolerance of 3 in the checks absorbs rounding in the painting.
    const auto glass = [](int channel) { return int(channel * 0.9 + 255 * 0.1); };
    EXPECT_NEAR(shown.red(), glass(blurredColor.red()), 3);
    EXPECT_NEAR(shown.green(), glass(blurredColor.green()), 3);
    EXPECT_NEAR(shown.blue(), glass(blurredColor.blue()), 3);
    // Nothing outside the page is asked for.
    EXPECT_TRUE(page->blurredBackground(QRect(-50, -50, 20, 20)).isNull());
}

TEST(MainBackground, CoversTheWindowCentredAndCutsTheOverflow)
{
    // Left half red, right half blue: the place of the colour edge in a result tells both the
    // scale and the centring.
    QImage source(200, 100, QImage::Format_RGB32);
    source.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x)
            source.setPixel(x, y, qRgb(0, 0, 255));
    // A square window shows the middle half of the wide picture; a wider one all of it, doubled.
    const QImage square = PcMainPage::coverImage(source, QSize(100, 100));
    ASSERT_EQ(square.size(), QSize(100, 100));
    EXPECT_EQ(square.pixel(10, 50), qRgb(255, 0, 0));
    EXPECT_EQ(square.pixel(49, 99), qRgb(255, 0, 0));
    EXPECT_EQ(square.pixel(50, 0), qRgb(0, 0, 255));
    // Width needs a factor of 2 and height only 1.5; the larger one wins so that no strip stays
    // bare. The picture becomes 400 x 200, loses 25 rows above and below, and has its edge between
    // 199 and 200.
    const QImage wide = PcMainPage::coverImage(source, QSize(400, 150));
    ASSERT_EQ(wide.size(), QSize(400, 150));
    EXPECT_EQ(wide.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(wide.pixel(399, 149), qRgb(0, 0, 255));
    EXPECT_EQ(wide.pixel(199, 75), qRgb(255, 0, 0));
    EXPECT_EQ(wide.pixel(200, 75), qRgb(0, 0, 255));
    // Without a source picture the result is a null image, not a blank one of the requested size.
    EXPECT_TRUE(PcMainPage::coverImage(QImage(), QSize(10, 10)).isNull());
}

TEST_F(FrameTest, GeometryOfTheFrame)
{
    PcMainPage *page = openMain();
    PcMainSideMenu *side = page->sideMenu();
    EXPECT_EQ(side->panel()->width(), 60);
    EXPECT_EQ(side->ownAvatar()->avatarSize(), 48);
    // Tabs 50 high and as wide as the panel less a hairline, 10 apart, in the menu's order: chat,
    // contacts, settings, meetings.
    const PcMainTabIndex order[] = {PcMainTabIndex::chat, PcMainTabIndex::contacts, PcMainTabIndex::settings,
                                    PcMainTabIndex::meetings};
    for (int i = 0; i < 4; ++i) {
        SideButton *button = side->button(order[i]);
        EXPECT_EQ(button->size(), QSize(SideButton::kWidth, 50));
        EXPECT_LE(button->width(), side->panel()->width());
        if (i > 0) {
            // QRect::bottom() is the last row inside the rectangle, hence the extra 1. A button at
            // 0 with height 50 has bottom 49, and the next one at 60 gives 60 - 49 - 1 = 10.
            EXPECT_EQ(button->y() - side->button(order[i - 1])->geometry().bottom() - 1, 10);
        }
    }
    EXPECT_EQ(side->button(PcMainTabIndex::chat)->label(), texts().tr(QStringLiteral("message")));
    EXPECT_EQ(side->button(PcMainTabIndex::contacts)->label(), texts().tr(QStringLiteral("Mail list")));
    EXPECT_EQ(page->chatPage()->leftPane()->width(), 288);
    EXPECT_EQ(page->contactPage()->leftPane()->width(), 288);
    EXPECT_EQ(page->meetingPage()->leftPane()->width(), 288);
    EXPECT_EQ(page->chatPage()->divider()->width(), 4);
    // Only the selected tab shows; all four exist from the start.
    EXPECT_EQ(page->tabs()->count(), 4);
    EXPECT_TRUE(side->button(PcMainTabIndex::chat)->isSelected());
    // With no chat open, the right side of the chat tab holds the default view.
    auto *empty = qobject_cast<PcRightDefaultView *>(page->chatRight()->currentWidget());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pictureRect().size(), QSize(180, 180));
    // QRect::center() rounds to whole pixels, so two centred rectangles may differ by one in
    // either direction.
    EXPECT_LE((empty->pictureRect().center() - empty->rect().center()).manhattanLength(), 2);
}

TEST_F(FrameTest, TheTabLabelsAreWholeInEveryLanguage)
{
    PcMainPage *page = openMain();
    PcMainSideMenu *side = page->sideMenu();
    for (const QString &locale : TranslationService::locales()) {
        owner->engine().translations().setLocale(AppLocale::fromName(locale));
        // Called after the locale is set, so that the labels are built from the new language
        // before they are measured.
        page->retranslate();
        for (PcMainTabIndex tab : {PcMainTabIndex::chat, PcMainTabIndex::contacts, PcMainTabIndex::settings,
                                   PcMainTabIndex::meetings}) {
            SideButton *button = side->button(tab);
            ASSERT_FALSE(button->label().isEmpty());
            // Equal texts mean the label was not shortened to fit. The font may shrink for that,
            // but not below kSmallestLabelSize.
            EXPECT_EQ(button->shownLabel(), button->label()) << locale.toStdString();
            EXPECT_GE(button->labelFont().pixelSize(), int(SideButton::kSmallestLabelSize));
        }
    }
}

TEST_F(FrameTest, ChildAvatarTwiceRebindsThreeControllersInOrderThenOnlySelectsTheChatTab)
{
    // The side menu is expected to show two child avatars, one for each entry assigned here.
    instances().childAccountList.assign(children());
    PcMainPage *page = openMain();
    // The frame reaches the three lists through the shell's interfaces.
    registry().put<ConversationListController>(std::make_unique<RecordingList>(journal, QStringLiteral("conversations")));
    registry().put<ConversationSearchController>(std::make_unique<RecordingSearch>(journal));
    registry().put<ClubMemberListController>(std::make_unique<RecordingClub>(journal));
    // Starts away from the chat tab, so that the jump to it after the tap is visible.
    controller()->currentTab.set(PcMainTabIndex::contacts);
    ASSERT_EQ(page->sideMenu()->childAvatars().size(), 2);

    page->sideMenu()->childAvatars().first()->tap(QPoint());
    EXPECT_EQ(instances().currentChildUserId.value(), World::shopChildId);
    EXPECT_EQ(controller()->currentTab.value(), PcMainTabIndex::chat);
    // Anchored at both ends: only entries that are exactly one of the three words pass, and other
    // journal lines drop out.
    const QRegularExpression rebound(QStringLiteral("^(conversations|search|club)$"));
    // The filter keeps the journal's order and repeats, so this fails on a wrong order as well as
    // on a second re-binding.
    EXPECT_EQ(journal.events.filter(rebound),
              (QStringList{QStringLiteral("conversations"), QStringLiteral("search"), QStringLiteral("club")}));
    // The selected child is the large one; the chat button shows its normal look.
    EXPECT_EQ(page->sideMenu()->childAvatars().first()->avatarSize(), PcMainSideMenu::kSelectedChildSize);
    EXPECT_EQ(page->sideMenu()->childAvatars().last()->avatarSize(), PcMainSideMenu::kChildSize);
    // The chat tab is current, yet its button is not marked: with a child selected, the mark
    // belongs to the child's avatar.
    EXPECT_FALSE(page->sideMenu()->button(PcMainTabIndex::chat)->isSelected());

    // Drops the entries of the first tap, so that anything matching below comes from the second
    // one.
    journal.events.clear();
    controller()->currentTab.set(PcMainTabIndex::meetings);
    advance(300);
    page->sideMenu()->childAvatars().first()->tap(QPoint());
    EXPECT_EQ(controller()->currentTab.value(), PcMainTabIndex::chat);
    EXPECT_TRUE(journal.events.filter(rebound).isEmpty()) << journal.events.join(QLatin1Char(',')).toStdString();

    // An entry without a user id selects nothing.
    fendal::ChildAccountModel broken;
    broken.nickName = QStringLiteral("broken");
    controller()->onChildAccount(broken);
    // The earlier selection stays as it was; it does not fall back to 0, the value for the main
    // account.
    EXPECT_EQ(instances().currentChildUserId.value(), World::shopChildId);
}

TEST_F(FrameTest, TheChatButtonWithAChildSelectedShowsTheMainRowsAndClosesTheChatKeepingItsDraft)
{
    // Main account and child get their own rows before the page opens, so that the list can show
    // which of them it is bound to.
    store(main(), worldRows(World::mainUserId));
    instances().putChildInstance(World::shopChildId, childInstance(World::shopChildId));
    fendal::Fendal &child = *instances().childInstance(World::shopChildId);
    store(child, worldRows(World::shopChildId));
    instances().childAccountList.assign(children());
    PcMainPage *page = openMain();
    ASSERT_TRUE(testkit::waitUntil([&] { return conversations()->conversationList.size() == worldRows(World::mainUserId).size(); }));
    // A copy, not a view of the live list, which changes to the child's rows and back before the
    // comparison near the end.
    const auto mainRows = conversations()->conversationList.value();

    registry().put<ChatPaneController>(std::make_unique<FakeChatPane>(*owner, journal));
    // Opens a chat of the main account, so that switching to the child has something to close.
    chats().gotoChatRoom(mainRows.first().channel, QString(), QStringLiteral("id"));
    controller()->onChildAccount(children().first());
    // The chat closes through its controller (which keeps its input as the draft) before the
    // channel empties.
    EXPECT_EQ(journal.count(QStringLiteral("closeChat")), 1);
    EXPECT_TRUE(chats().currentChatChannel.value().isEmpty());
    // The pane goes with the chat, and its controller with it.
    EXPECT_EQ(page->chatPane(), nullptr);
    EXPECT_NE(qobject_cast<PcRightDefaultView *>(page->chatRight()->currentWidget()), nullptr);
    // The pane is already gone from the page, but its controller's registration is only checked
    // after pending events have run.
    testkit::settle(10);
    EXPECT_EQ(registry().find<ChatPaneController>(), nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return conversations()->conversationList.size() == worldRows(World::shopChildId).size(); }));
    // Compares addresses, since equal row counts alone would not prove that the list reads from
    // the child's instance.
    EXPECT_EQ(&conversations()->fendal(), &child);

    advance(300);
    // Goes back from the child to the main account: the selected id becomes 0 and the list binds
    // to main() again.
    controller()->onChatTab();
    EXPECT_EQ(instances().currentChildUserId.value(), 0);
    ASSERT_TRUE(testkit::waitUntil([&] { return conversations()->conversationList.value() == mainRows; }));
    EXPECT_EQ(&conversations()->fendal(), &main());
    // Still the one close from before: no chat was open on the way back, so there was nothing more
    // to close.
    EXPECT_EQ(journal.count(QStringLiteral("closeChat")), 1);
}

TEST_F(FrameTest, ContactsButtonTwiceReloadsTwiceAndResetsTheRightPaneOnce)
{
    openMain();
    registry().put<ContactListController>(std::make_unique<RecordingContacts>(journal));
    auto *contacts = registry().find<PcMainContactController>();
    ASSERT_NE(contacts, nullptr);
    // A value other than noData, so that the reset by the first press can be seen.
    contacts->rightType.set(ContactPageRightType::userDetail);
    controller()->onContactsTab();
    EXPECT_EQ(contacts->rightType.value(), ContactPageRightType::noData);
    contacts->rightType.set(ContactPageRightType::userDetail);
    // The contacts tab is already current now, so this press reloads the list but leaves the right
    // side alone.
    controller()->onContactsTab();
    EXPECT_EQ(journal.count(QStringLiteral("contacts loadData")), 2);
    EXPECT_EQ(contacts->rightType.value(), ContactPageRightType::userDetail);
    EXPECT_EQ(controller()->currentTab.value(), PcMainTabIndex::contacts);

    // The pane types follow the left pane's rule.
    contacts->showLeftByType(ContactPageLeftType::contact);
    EXPECT_EQ(contacts->rightType.value(), ContactPageRightType::userDetail);
    // The contact type left the right side as it was; addFriend empties it, because a user's
    // details do not belong next to that pane.
    contacts->showLeftByType(ContactPageLeftType::addFriend);
    EXPECT_EQ(contacts->rightType.value(), ContactPageRightType::noData);
    EXPECT_EQ(contacts->leftType.value(), ContactPageLeftType::addFriend);
}

TEST_F(FrameTest, MeetingsButtonResetsTheSelectionOnlyWhenComingFromAnotherTab)
{
    openMain();
    registry().put<MeetingRecordListController>(std::make_unique<RecordingMeetings>(journal));
    auto *meetings = registry().find<PcMainMeetingRecordController>();
    // Any id other than 0 will do, as 0 is the value for no selection.
    meetings->selectedSummaryId.set(42);
    controller()->onMeetingsTab();
    EXPECT_EQ(meetings->selectedSummaryId.value(), 0);
    meetings->selectedSummaryId.set(43);
    controller()->onMeetingsTab();
    EXPECT_EQ(meetings->selectedSummaryId.value(), 43);
    // One reload for two presses: unlike the contacts button, a press on the tab already shown
    // does not load again.
    EXPECT_EQ(journal.count(QStringLiteral("meetings reloadData")), 1);
    controller()->onSettingsTab();
    EXPECT_EQ(controller()->currentTab.value(), PcMainTabIndex::settings);
}

// One divider step: the width before it, the signed movement, and the width expected afterwards.
struct DragCase {
    qreal start;
    qreal step;
    qreal expected;
};

class DividerTest : public MainWindowTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DividerTest, AStepOutside266To340IsIgnoredNotClamped)
{
    // A configuration of its own, without a page, so the range rule is tested apart from widgets
    // and events.
    PcMainViewConfig config;
    config.leftWidth.set(GetParam().start);
    config.dragBy(GetParam().step);
    EXPECT_EQ(config.leftWidth.value(), GetParam().expected);
}

// Both limits belong to the range. 338 + 5 = 343 is refused and leaves 338, where clamping would
// give 340; 338 + 2 lands on 340 and is taken. Below, 268 - 3 = 265 is refused, and 268 - 2 = 266
// is taken.
INSTANTIATE_TEST_SUITE_P(Steps, DividerTest,
                         ::testing::Values(DragCase{338, 5, 338}, DragCase{338, 2, 340}, DragCase{268, -3, 268},
                                           DragCase{268, -2, 266}, DragCase{288, 0, 288}));

TEST_F(FrameTest, DraggingTheDividerMovesEveryLeftPaneAndSetsTheWindowsMinimum)
{
    PcMainPage *page = openMain();
    PcPaneDivider *divider = page->chatPage()->divider();
    const QPoint at = divider->rect().center();
    // Sends an event dx to the right of the divider's centre. The last argument is the set of
    // buttons held after the event, so a release passes none while the moves pass the left one.
    auto send = [&](QEvent::Type type, int dx, Qt::MouseButtons buttons) {
        const QPoint local = at + QPoint(dx, 0);
        QMouseEvent event(type, local, divider->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(divider, &event);
    };
    // The resize cursor is set on entering, before any button goes down.
    QEnterEvent enter(at, at, divider->mapToGlobal(at));
    QCoreApplication::sendEvent(divider, &enter);
    EXPECT_EQ(controller()->viewConfig.dividerCursor.value(), Qt::SplitHCursor);
    send(QEvent::MouseButtonPress, 0, Qt::LeftButton);
    send(QEvent::MouseMove, 30, Qt::LeftButton);   // 318
    // A refused step still moves the remembered pointer position. If that stayed at 30, the next
    // move to 40 would add 10 to 318 and end at 328 instead of 298.
    send(QEvent::MouseMove, 60, Qt::LeftButton);   // 348: ignored
    send(QEvent::MouseMove, 40, Qt::LeftButton);   // -20 from the last position: 298
    send(QEvent::MouseButtonRelease, 40, Qt::NoButton);
    EXPECT_EQ(controller()->viewConfig.leftWidth.value(), 298);
    EXPECT_EQ(page->chatPage()->leftPane()->width(), 298);
    EXPECT_EQ(page->meetingPage()->leftPane()->width(), 298);
    // The minimum width follows the left pane: its 298 plus 640 for the rest gives 938, with the
    // height fixed at 800.
    EXPECT_EQ(owner->window()->minimumSize(), QSize(298 + 640, 800));
}

TEST_F(FrameTest, CtrlWHidesTheWindowFromAFieldAndWAloneDoesNothing)
{
    PcMainPage *page = openMain();
    // A child of the page that takes key input itself: the shortcut has to work while a text field
    // has the focus.
    auto *field = new QLineEdit(page->chatPage()->leftPane());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_W);
    EXPECT_EQ(journal.count(QStringLiteral("hideWindow")), 0);
    EXPECT_EQ(field->text(), QStringLiteral("w"));
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(journal.count(QStringLiteral("hideWindow")), 1);
    // Meta counts as well as Control. Qt swaps the two on a Mac, where ControlModifier is the
    // Command key and MetaModifier the Control key.
    QTest::keyClick(page, Qt::Key_W, Qt::MetaModifier);
    EXPECT_EQ(journal.count(QStringLiteral("hideWindow")), 2);
    // Neither shortcut reached the field as text; the single w is from the plain key press.
    EXPECT_EQ(field->text(), QStringLiteral("w"));

    // Gone with the page.
    owner->engine().router()->offAllNamed(RoutePages::pcLogin);
    // Lets the old page be destroyed before the next key is sent.
    testkit::settle(10);
    QWidget other;
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    // A handler that outlived the page would have made this 3.
    EXPECT_EQ(journal.count(QStringLiteral("hideWindow")), 2);
}

TEST_F(FrameTest, BadgesOfTheTabButtons)
{
    PcMainPage *page = openMain();
    SideButton *chat = page->sideMenu()->button(PcMainTabIndex::chat);
    SideButton *contacts = page->sideMenu()->button(PcMainTabIndex::contacts);
    // 99 is the largest count written out; from 100 on the badge shows dots, and at 0 it is empty.
    desktop->unread.set(99);
    EXPECT_EQ(chat->badgeText(), QStringLiteral("99"));
    desktop->unread.set(100);
    EXPECT_EQ(chat->badgeText(), QStringLiteral("..."));
    desktop->unread.set(0);
    EXPECT_EQ(chat->badgeText(), QString());
    desktop->requests.set(2);
    // The contacts button only marks that requests are waiting, with a dot instead of their
    // number.
    EXPECT_EQ(contacts->badgeText(), QStringLiteral("•"));
    EXPECT_EQ(page->sideMenu()->button(PcMainTabIndex::settings)->badgeText(), QString());
}

TEST_F(FrameTest, TheOwnAvatarOpensTheProfileCardNearTheMenuInsideTheWindow)
{
    // Set before the card is opened, since the account line checked below shows it.
    main().loginUserData().setRandomNo(QStringLiteral("100100"));
    PcMainPage *page = openMain();
    SideAvatar *own = page->sideMenu()->ownAvatar();
    QTest::mouseClick(own, Qt::LeftButton, {}, own->rect().center());
    OverlayHost &overlay = owner->engine().overlay();
    OverlayDialog *dialog = overlay.findDialog(PcPersonInfoDialog::kTag);
    ASSERT_NE(dialog, nullptr);
    auto *card = qobject_cast<PcPersonInfoDialog *>(dialog->content());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->size(), QSize(300, 140));
    // Opaque: the list rows under the card do not read through it.
    EXPECT_LT(testkit::showThrough(*card, card->rect().adjusted(20, 20, -20, -20)), 0.02);
    EXPECT_EQ(card->nameText(), world->nickOf(World::mainUserId));
    EXPECT_EQ(card->accountText(), texts().tr(QStringLiteral("user_im")) + QStringLiteral(":  100100"));
    // 300 left of the tap would leave the window: kept 10 inside.
    EXPECT_EQ(card->geometry().left(), 10);
    const QPoint tap = own->mapTo(owner->window(), own->rect().center());
    // The card's top lies 50 above the tap, but never closer than 10 to the window's upper edge.
    EXPECT_EQ(card->mapTo(owner->window(), QPoint()).y(), std::max(10, tap.y() - 50));

    // Room on all sides: 700 - 300 = 400 across and 400 - 50 = 350 down, with no correction.
    EXPECT_EQ(PcPersonInfoDialog::cardPosition(QPoint(700, 400), QSize(1199, 857)), QPoint(400, 350));
    // 850 - 50 = 800 would put the lower edge of the 140 high card at 940, outside the 857 high
    // window, so it moves up to 707 and keeps 10 free below.
    EXPECT_EQ(PcPersonInfoDialog::cardPosition(QPoint(700, 850), QSize(1199, 857)), QPoint(400, 857 - 10 - 140));
}

} // namespace mainwindowtest
