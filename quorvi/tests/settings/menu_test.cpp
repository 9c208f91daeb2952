/*
 * Checks that the settings menu, the page area, the profile panel and the stored data stay in
 * step. Clicks on menu rows change the shared page index, which the page area and the row colours
 * follow, while the threshold row goes through a dialog to the memory manager and storage. Profile
 * data reach the widgets from the login data, which a test sets directly or has refreshed by a
 * realtime announcement followed by a fetch. Logout is judged by the recorded requests, the
 * journal of window events and the current route. Data meant for the first display are set before
 * the tab is opened.
 */
#include "settings_fixture.h"

#include "../show_through.h"
#include "base/overlay/dialog_glass.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "config/fendal_config.h"
#include "im_widgets/buttons.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "manager/message_manager.h"
#include "storage/storage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>

namespace settingstest {
namespace {

TEST_F(SettingsTest, TheMenuShowsItsRowsAndMovesThePageArea)
{
    // With no application version set, the version row is expected to read 1.0.0; a value left by
    // another test would change it.
    QCoreApplication::setApplicationVersion(QString());
    PcMainSettingPage *tab = open();
    ASSERT_NE(tab, nullptr);
    PCSettingsLeftView *menu = tab->menu();
    EXPECT_EQ(menu->width(), PCSettingsLeftView::kWidth);
    EXPECT_EQ(menu->title()->text(), QStringLiteral("Address Book"));
    // Ten pages stand against five rows: the rows clicked below reach indexes 2, 3 and 6 and the
    // name reaches 0, so a row's position is not its page index.
    EXPECT_EQ(tab->pageArea()->count(), 10);
    EXPECT_EQ(tab->pageArea()->currentIndex(), 0);
    EXPECT_EQ(menu->nameText()->text(), QStringLiteral("Me"));
    EXPECT_EQ(menu->imText()->text(), tr("user_im") + QStringLiteral(": tester01"));

    struct Row {
        QString icon;
        const char *title;
        QString value;
        bool arrow;
        bool divider;
    };
    // Titles are translation keys, passed through tr when compared. The version row has no arrow
    // because a click on it leads nowhere, and the last row has no divider.
    const QList<Row> expected{{"password", "update_pwd", "", true, true},
                              {"ic_lang", "setting_local", "", true, true},
                              {"ic_version", "setting_version", "1.0.0", false, true},
                              {"ic_feedback", "nav_suggest", "", true, true},
                              {"ic_setting", "memory_threshold", "2GB", true, false}};
    ASSERT_EQ(menu->rows().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        SettingItem *row = menu->rows().at(i);
        EXPECT_EQ(row->params().icon, expected[i].icon) << i;
        EXPECT_EQ(row->titleText()->text(), tr(expected[i].title)) << i;
        EXPECT_EQ(row->valueText()->text(), expected[i].value) << i;
        EXPECT_EQ(row->arrow() != nullptr, expected[i].arrow) << i;
        EXPECT_EQ(row->params().showDivider, expected[i].divider) << i;
        // White marks a row that is not selected; at page 0 the personal information is shown and
        // no row is highlighted.
        EXPECT_EQ(row->foreground(), QColor(Qt::white)) << i;
    }

    // The password, language and feedback rows select their pages; each shows as selected.
    for (const auto &[row, index] : QList<std::pair<int, int>>{{0, 2}, {1, 3}, {3, 6}}) {
        click(menu->rows().at(row));
        EXPECT_EQ(me().pageIndex(), index);
        EXPECT_EQ(tab->pageArea()->currentIndex(), index);
        // All five rows are compared, not just the clicked one, so a highlight left on the
        // previous row fails too: after row 1 is clicked, row 0 must have lost its colour.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(menu->rows().at(i)->foreground() == SettingItem::kSelectedColor, i == row) << row << i;
    }
    // The version row does nothing; the name goes back to the personal information.
    click(menu->rows().at(2));
    // Index 6 is what the feedback row, clicked last in the loop, had set.
    EXPECT_EQ(me().pageIndex(), 6);
    click(menu->nameButton());
    EXPECT_EQ(me().pageIndex(), 0);
    EXPECT_EQ(tab->pageArea()->currentWidget(), tab->personalInfoView());
}

TEST_F(SettingsTest, TheVersionReadsTheFirstVersionThenThePackages)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    // Goes to the main page without open(), because the test needs the moment before the settings
    // tab is first shown. The version is read asynchronously, so the initial text must be checked
    // before the wait lets the result arrive.
    EXPECT_TRUE(engine->router()->offAllNamed(RoutePages::pcMain));
    EXPECT_EQ(me().versionText(), MeController::kInitialVersion);
    ASSERT_TRUE(testkit::waitUntil([&] { return me().versionText() == QStringLiteral("2.4.1"); }));
    // The menu is built when its tab first shows, with what the controller read meanwhile.
    EXPECT_EQ(owner->window()->findChild<PCSettingsLeftView *>(), nullptr);
    engine->registry().find<MainWindowController>()->setCurrentTab(PcMainTabIndex::settings);
    auto *menu = owner->window()->findChild<PCSettingsLeftView *>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->rows().at(2)->valueText()->text(), QStringLiteral("2.4.1"));
    QCoreApplication::setApplicationVersion(QString());
}

TEST_F(SettingsTest, TheSameRowTwiceKeepsThePagesState)
{
    PcMainSettingPage *tab = open();
    PCPersonalInfoView *profile = tab->personalInfoView();
    profile->updateNickName();
    // The pointer is kept to compare identity: a new editor of the same kind would also report the
    // nickname view, but would have lost whatever had been typed.
    QWidget *editor = profile->shown();
    // The name while its page is shown sets the same index again.
    click(tab->menu()->nameButton());
    EXPECT_EQ(me().pageIndex(), 0);
    EXPECT_EQ(profile->currentView(), CurrentView::nickName);
    EXPECT_EQ(profile->shown(), editor);
    // A row twice: its page stays, and the profile keeps its editor behind it.
    click(tab->menu()->rows().at(0));
    click(tab->menu()->rows().at(0));
    EXPECT_EQ(tab->pageArea()->currentIndex(), 2);
    EXPECT_EQ(profile->shown(), editor);
}

TEST_F(SettingsTest, CopyingAnEmptyImIdStillToastsCopy)
{
    main().user().loginUser().setRandomNo(QString());
    PcMainSettingPage *tab = open();
    // A known text is put on the clipboard first, so finding it empty afterwards proves that the
    // click overwrote it rather than skipped the copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(tab->menu()->imButton());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(toasts(), QStringList{tr("copy")});
}

TEST_F(SettingsTest, AThresholdChosenShowsAtOnce)
{
    PcMainSettingPage *tab = open();
    SettingItem *row = tab->menu()->rows().at(4);
    click(row);
    OverlayDialog *dialog = engine->overlay().findDialog(PCSettingsLeftView::kThresholdDialogTag);
    ASSERT_NE(dialog, nullptr);
    QList<CommonButton *> buttons = dialog->findChildren<CommonButton *>();
    // The count covers every button of this class in the dialog, so an additional one beside the
    // five options would fail here. The labels are then compared in order with the memory
    // manager's options.
    ASSERT_EQ(buttons.size(), 5);
    QStringList labels;
    for (CommonButton *button : buttons)
        labels << button->button()->label()->text();
    EXPECT_EQ(labels, memory->thresholdOptions);

    click(dialog->findChild<CommonButton *>(QStringLiteral("threshold_4GB"))->button());
    // Row, manager and storage are read straight after the click, without waiting, so all three
    // must be updated within it. The dialog may take longer to leave, hence the wait at the end.
    EXPECT_EQ(row->valueText()->text(), QStringLiteral("4GB"));
    EXPECT_EQ(memory->currentThreshold(), QStringLiteral("4GB"));
    EXPECT_EQ(fendal::Storage::getString(AppMemoryManager::kThresholdKey), QStringLiteral("4GB"));
    EXPECT_TRUE(testkit::waitUntil([&] { return !engine->overlay().isShowing(PCSettingsLeftView::kThresholdDialogTag); }));
}

TEST_F(SettingsTest, OutsideTextIsShownLiterallyOnOneLine)
{
    // Combines a tag, a line break and great length, 10012 characters in all. The label must keep
    // the whole string in text(), while shownText() has no line break, still begins with the tag
    // as plain characters, and the widget stays one font line high within the menu's width.
    const QString markup = QStringLiteral("<b>bold</b>\n") + QString(10000, QLatin1Char('x'));
    main().user().loginUser().setNickName(markup);
    main().user().loginUser().setRandomNo(markup);
    PcMainSettingPage *tab = open();
    SettingText *name = tab->menu()->nameText();
    EXPECT_EQ(name->text(), markup);
    EXPECT_FALSE(name->shownText().contains(QLatin1Char('\n')));
    EXPECT_TRUE(name->shownText().startsWith(QStringLiteral("<b>bold</b>")));
    EXPECT_LE(name->width(), PCSettingsLeftView::kWidth);
    EXPECT_EQ(name->height(), name->fontMetrics().height());
    SettingItem *nameRow = tab->personalInfoView()->rows().at(1);
    EXPECT_EQ(nameRow->valueText()->text(), markup);
    EXPECT_LE(nameRow->valueText()->width(), 200);
}

// ---------------------------------------------------------------------------------------------
// A changed profile announced on the realtime service

class SettingsRealtimeTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A failed assertion in the base set-up returns from that function alone, so it has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        // The group is filled before the message manager is set up and the login handled. The
        // closing wait for a pending long poll makes sure the client is listening before a test
        // announces anything.
        realtime.addChannelsToGroup(QStringLiteral("gc") + kMainUuid, {kMainChannel});
        manager()->setupMainMessageManager();
        run(main().config().handleLoginSuccess());
        ASSERT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() > 0; }));
    }

    // The server's profile of the main account, and its announcement on the account's channel.
    void announce(const QJsonObject &changes)
    {
        // Starts from the default profile, sets the main account's ids, then applies the changes
        // last, so a change replaces any field of the same name.
        QJsonObject login = testkit::FakeApiCatalogue::defaultData(fendal::UserApi::userInfoPath).toObject();
        login.insert(QStringLiteral("userId"), kMainUserId);
        login.insert(QStringLiteral("userUUid"), kMainUuid);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            login.insert(it.key(), it.value());
        // The new profile must be in place before the signal, which carries just the user id; the
        // client fetches the rest. Clearing the requests in between lets a later count show the
        // fetch that this announcement caused.
        catalogue->setData(fendal::UserApi::userInfoPath, login);
        server.clearRequests();
        realtime.signalAs(QStringLiteral("system"), kMainChannel,
                          QJsonObject{{"t", 17}, {"txt", QString::number(kMainUserId)}});
    }
};

TEST_F(SettingsRealtimeTest, AnnouncedProfileChangesReachMenuAndPanel)
{
    PcMainSettingPage *tab = open();
    announce({{"nickName", "Renamed"}, {"avatar", "https://127.0.0.1:9/new.png"}, {"randomNo", "fresh123"}});
    // This is the single wait; menu, panel and avatar are read right after it, so they must change
    // together with the display name.
    ASSERT_TRUE(testkit::waitUntil([&] { return me().displayName() == QStringLiteral("Renamed"); }));
    EXPECT_EQ(tab->menu()->nameText()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(me().avatarUrl(), QStringLiteral("https://127.0.0.1:9/new.png"));
    EXPECT_EQ(static_cast<ImageLoad *>(tab->menu()->avatar())->kind(), ImageLoad::Source::network);
    EXPECT_EQ(personal().displayName(), QStringLiteral("Renamed"));
    QList<SettingItem *> rows = tab->personalInfoView()->rows();
    EXPECT_EQ(rows.at(1)->valueText()->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(rows.at(0)->params().imageUrl, QStringLiteral("https://127.0.0.1:9/new.png"));

    // Data of the wrong kind: the values stay.
    announce({{"nickName", QJsonArray{1, 2}}});
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::UserApi::userInfoPath) > 0; }));
    // A value that stays the same gives nothing to wait for, so the test waits for the request and
    // then allows time for the answer to be handled.
    settle(100);
    EXPECT_EQ(me().displayName(), QStringLiteral("Renamed"));
}

TEST_F(SettingsRealtimeTest, AnnouncementsWithoutTheSettingsBreakNothing)
{
    announce({{"nickName", "Renamed"}});
    // Waits on the login data itself, since the settings tab has not been opened; the next check
    // confirms that the update did not register its controller.
    ASSERT_TRUE(testkit::waitUntil([&] { return main().user().loginUser().nickName() == QStringLiteral("Renamed"); }));
    EXPECT_FALSE(engine->registry().isRegistered<SettingsPageController>());
    // The tab opened afterwards shows the stored data.
    open();
    EXPECT_EQ(me().displayName(), QStringLiteral("Renamed"));
}

// ---------------------------------------------------------------------------------------------
// Logout

TEST_F(SettingsTest, AnAcceptedLogoutReturnsToTheLoginWindow)
{
    PcMainSettingPage *tab = open();
    OverlayDialog *confirm = tab->personalInfoView()->exitLogin();
    ASSERT_NE(confirm, nullptr);
    auto *alert = confirm->findChild<PCCommonAlterDialog *>();
    ASSERT_NE(alert, nullptr);
    // Glass over what lies behind, blurred: the page (the version among its rows) does not read
    // through between the buttons.
    ASSERT_TRUE(testkit::waitUntil([&] { return !alert->glass()->backdrop().isNull(); }));
    // The measured strip spans both buttons and lies just above them: with their top at 200 it
    // covers rows 180 to 193, ending 6 pixels short of the buttons.
    const QRect between = alert->cancelButton()->geometry().united(alert->confirmButton()->geometry());
    EXPECT_LT(testkit::showThrough(*alert, QRect(between.left(), between.top() - 20, between.width(), 14)), 0.05);
    click(alert->confirmButton()->button());
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("loginWindow")) == 1; }))
        << journal.events.join(' ').toStdString();
    EXPECT_EQ(server.count(fendal::UserApi::logoutPath), 1);
    EXPECT_EQ(engine->router()->currentRoute(), RoutePages::pcLogin);
}

TEST_F(SettingsTest, ARefusedLogoutLeavesTheWindowAsItIs)
{
    catalogue->setStatus(fendal::UserApi::logoutPath, 1001, QStringLiteral("logout refused"));
    PcMainSettingPage *tab = open();
    // Calls the logout directly, without the confirmation, so the toast can be matched with the
    // server's own message.
    run(me().doLogOut());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("logout refused")});
    EXPECT_EQ(journal.count(QStringLiteral("loginWindow")), 0);
    EXPECT_EQ(engine->router()->currentRoute(), RoutePages::pcMain);
    EXPECT_TRUE(tab->isVisible());

    // Cancelling the confirmation sends nothing.
    server.clearRequests();
    OverlayDialog *confirm = tab->personalInfoView()->exitLogin();
    click(confirm->findChild<PCCommonAlterDialog *>()->cancelButton()->button());
    // Leaves time for a request to arrive, as its absence cannot be waited for; the earlier
    // refused logout was cleared from the record above.
    settle(50);
    EXPECT_EQ(server.count(fendal::UserApi::logoutPath), 0);
}

TEST_F(SettingsTest, WithAChildSelectedTheMainAccountLogsOutAndTheMenuFollowsTheChild)
{
    catalogue->setData(fendal::UserApi::userInfoPath,
                       QJsonObject{{"userId", 77}, {"userUUid", "child-77"}, {"token", "child-token"},
                                   {"nickName", "Child Shop"}});
    fendal::ChildAccountModel child;
    child.userId = 77;
    child.userUUid = QStringLiteral("child-77");
    child.token = QStringLiteral("child-token");
    run(manager()->createChildFendal({child}));
    ASSERT_NE(manager()->childInstance(77), nullptr);
    manager()->childInstance(77)->user().loginUser().setNickName(QStringLiteral("Child Shop"));

    open();
    // The child is selected after the tab is open, so both controllers must follow the change and
    // not merely read it when created.
    manager()->currentChildUserId.set(77);
    EXPECT_EQ(me().displayName(), QStringLiteral("Child Shop"));
    EXPECT_EQ(personal().displayName(), QStringLiteral("Child Shop"));

    server.clearRequests();
    run(me().doLogOut());
    const QList<testkit::ApiRequest> logouts = server.requests(fendal::UserApi::logoutPath);
    ASSERT_EQ(logouts.size(), 1);
    // The two accounts have different tokens, so the header tells whose session ended: one request
    // carrying main-token, although the child is the one displayed.
    EXPECT_EQ(logouts.first().header(QStringLiteral("Authorization")), QStringLiteral("main-token"));
    ASSERT_TRUE(testkit::waitUntil([&] { return journal.count(QStringLiteral("loginWindow")) == 1; }));
}

} // namespace
} // namespace settingstest
