// Adding friends from the contacts tab, the search limit, answering applications and the friend
// detail pane, against the stand-in world.
#include "../main_window/main_window_fixture.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "database/user_database.h"
#include "features/contacts/add_friend/add_friend_search_apply_view.h"
#include "features/contacts/add_friend/pc_add_friend_controller.h"
#include "features/contacts/add_friend/pc_add_friend_view.h"
#include "features/contacts/add_friend/pc_verify_friend_view.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/pc_contact_page.h"
#include "features/contacts/user_info/pc_user_detail_common_head.h"
#include "features/contacts/user_info/pc_user_detail_view.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/throttle_button.h"
#include "network/api/user_api.h"
#include "user/user_service.h"
#include "testkit/log_lines.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace mainwindowtest {

class FriendRequestsTest : public MainWindowTest {
protected:
    // Calls no store() of its own, unlike the helper of the same name in ContactsTabTest, and
    // waits only for friends and applications, the two lists used here.
    PcMainPage *openContacts()
    {
        PcMainPage *shown = openMain();
        controller()->onContactsTab();
        EXPECT_TRUE(testkit::waitUntil([&] {
            advance(100);
            return contacts()->friendList.size() >= 20 && !contacts()->newFriendList.isEmpty();
        }));
        return shown;
    }
    PcContactController *contacts() const { return registry().find<PcContactController>(); }
    ContactPanesController *panes() const { return registry().find<ContactPanesController>(); }
    OverlayHost &overlay() const { return owner->engine().overlay(); }
    // Turns a text key into the shown wording, so the expectations follow the text table and not
    // one language's phrasing.
    QString tr(const char *key) const { return texts().tr(QString::fromLatin1(key)); }

    // A toast can be one of two classes, so both casts are tried; the result is empty when nothing
    // is current or the current toast is of another class.
    QString toastText() const
    {
        if (auto *toast = qobject_cast<TextToast *>(overlay().toasts().current()))
            return toast->text();
        if (auto *toast = qobject_cast<IconToast *>(overlay().toasts().current()))
            return toast->text();
        return {};
    }
    // Polls with a limit of 5000 and moves the clock by 50 per probe. A different toast on screen
    // doesn't fail the check, it just keeps waiting, so this works whether the wanted toast is
    // already up or still to come.
    bool toastShows(const QString &text)
    {
        return testkit::waitUntil([&] {
            advance(50);
            return toastText() == text;
        }, 5000);
    }
    // The text of the newest alert box, "" without one.
    QString alertText() const
    {
        const QList<OverlayDialog *> dialogs = overlay().dialogs();
        // dialogs() is walked from the back, where the newest box is. Labels that are empty or
        // carry a button caption are skipped; a box with no other label lets the search go on to
        // the one beneath it, so tests dismiss an alert before they expect another.
        for (auto it = dialogs.crbegin(); it != dialogs.crend(); ++it) {
            for (QLabel *label : (*it)->findChildren<QLabel *>()) {
                if (!label->text().isEmpty() && label->text() != tr("sure") && label->text() != tr("close")
                    && label->text() != tr("cancel"))
                    return label->text();
            }
        }
        return {};
    }

    // Stores `count` friends, as many as the account would hold.
    void storeFriends(int count)
    {
        // Identity fields are derived from i and so differ within one call: i = 7 gives id 900007,
        // uuid "stored-7" and number 5000007. Numbering starts at 0 each time, so a second call
        // would reuse the same ids. A count of zero or less builds an empty list.
        QList<fendal::UserModel> users;
        for (int i = 0; i < count; ++i) {
            fendal::UserModel user;
            user.userId = 900000 + i;
            user.userUUid = QStringLiteral("stored-%1").arg(i);
            user.nickName = QStringLiteral("Friend %1").arg(i);
            user.randomNo = QString::number(5000000 + i);
            user.friendType = 1;
            users << user;
        }
        testkit::await(main().stores().userDatabase().saveFriends(users));
    }

    // The add-friend search, opened with the add button.
    PcAddFriendController *openSearch()
    {
        // The add button's action is awaited first because the controller comes with the
        // add-friend pane. If the friend limit stops the action, the pane doesn't open, so callers
        // check the pointer.
        testkit::await(contacts()->addFriends());
        return registry().find<PcAddFriendController>();
    }
    // The text has to be set first, as searchChannel() takes no number and reads it from the
    // search field's controller. Once this returns, the answer is in and hasResult and isSearched
    // can be read without polling.
    void search(PcAddFriendController *search, const QString &number)
    {
        search->searchController.setText(number);
        testkit::await(search->searchChannel());
    }
    PcContactLeftPane *leftPane(PcMainPage *page) const { return page->findChild<PcContactLeftPane *>(); }
};

// The friend limit: the add button, the add-friend pane and accepting, with 4999 and 5000
// stored friends.
class FriendLimitTest : public FriendRequestsTest, public ::testing::WithParamInterface<int> {};

// Walks three separate checks of the limit in one run: the add button, the application to a
// stranger and the acceptance. At 4999 each goes through, at 5000 each shows the alert and nothing
// is sent.
TEST_P(FriendLimitTest, FiveThousandFriendsStopEveryRoadToAnother)
{
    const int stored = GetParam();
    // 5000 itself is already full, so 4999 is the highest count that still admits another friend.
    const bool full = stored >= 5000;
    PcMainPage *page = openContacts();
    const qint64 before = testkit::await(main().user().fetchFriendCount());
    // The world's own friends are counted in, so the total lands exactly on the parameter: if 20
    // were there already, 4979 more are stored to reach 4999.
    storeFriends(stored - int(before));
    ASSERT_EQ(testkit::await(main().user().fetchFriendCount()), stored);

    // The add button.
    testkit::await(contacts()->addFriends());
    EXPECT_EQ(panes()->leftTypeValue().value(), full ? ContactPageLeftType::contact : ContactPageLeftType::addFriend);
    if (full) {
        EXPECT_EQ(alertText(), tr("max_number_friends"));
        // The first alert is taken away so that the same text found later must come from a new
        // one. The pane is then opened directly, past the button's refusal, to put the pane's own
        // check to the test.
        overlay().dismiss();
        panes()->showLeftByType(ContactPageLeftType::addFriend);
        testkit::settle(20);
    }
    // The add-friend pane's application to a stranger.
    auto *add = registry().find<PcAddFriendController>();
    ASSERT_NE(add, nullptr);
    ASSERT_NE(leftPane(page)->addFriendView(), nullptr);
    search(add, World::strangerRandomNo);
    ASSERT_TRUE(add->hasResult.value());
    add->showRightView();
    EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::addFriend);
    testkit::await(add->addFriends());
    // Counting requests shows that a full account is stopped before the network, not by the
    // server's answer.
    EXPECT_EQ(api.count(fendal::UserApi::friendRequestPath), full ? 0 : 1);
    if (full) {
        EXPECT_EQ(alertText(), tr("max_number_friends"));
        overlay().dismiss();
    } else {
        EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::noData);
    }

    // Accepting an application, back on the contact page, whose new controller reloads them.
    panes()->showLeftByType(ContactPageLeftType::contact);
    // The controller is tested for null and its list for content, because the new one starts empty
    // and fills as its load comes in.
    ASSERT_TRUE(testkit::waitUntil([&] {
        advance(100);
        return contacts() && !contacts()->newFriendList.isEmpty();
    }));
    const fendal::NewFriendModel apply = contacts()->newFriendList.at(0);
    // The 1 asks for acceptance; the refusal test below sees status 2 on the same path. The
    // application sent earlier hasn't raised the friend count, so at 4999 there is still room for
    // this one.
    testkit::await(contacts()->dealFriend(apply.id.value_or(0), apply.userUuid.value_or(QString()), 1, QString(), {}));
    EXPECT_EQ(api.count(fendal::UserApi::friendAuditPath), full ? 0 : 1);
    if (full) {
        EXPECT_EQ(alertText(), tr("max_number_friends"));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, FriendLimitTest, ::testing::Values(4999, 5000));

TEST_F(FriendRequestsTest, TheFoundUserBeingOneselfSendsNothing)
{
    openContacts();
    PcAddFriendController *add = openSearch();
    ASSERT_NE(add, nullptr);
    // The result is put in by hand, without a search, so that the found user is exactly the
    // signed-in one. Both hasResult and searchResult are filled before the right view is opened
    // from them.
    add->hasResult.set(true);
    fendal::SearchAccountModel own;
    fendal::UserModel self;
    self.userId = World::mainUserId;
    self.userUUid = world->uuidOf(World::mainUserId);
    self.randomNo = QStringLiteral("1001");
    own.friendUser = self;
    add->searchResult.update([&](fendal::SearchAccountModel &held) { held = own; });
    add->showRightView();
    ASSERT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::addFriend);
    testkit::await(add->addFriends());
    EXPECT_TRUE(toastShows(tr("add_channel_self")));
    // Read after the toast, when the attempt has been answered, so a zero means that no request
    // went out.
    EXPECT_EQ(api.count(fendal::UserApi::friendRequestPath), 0);
}

TEST_F(FriendRequestsTest, AServiceAccountShowsItsHeadWithoutAnAddButton)
{
    PcMainPage *page = openContacts();
    PcAddFriendController *add = openSearch();
    search(add, World::serviceRandomNo);
    ASSERT_TRUE(add->hasResult.value());
    ASSERT_TRUE(add->searchResult.value().serviceNo.has_value());
    add->showRightView();
    ASSERT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::addFriend);
    auto *pane = qobject_cast<PcAddFriendRightView *>(page->contactPane());
    ASSERT_NE(pane, nullptr);
    // The button isn't created at all for a service account, so the pointer is null and not merely
    // hidden.
    EXPECT_EQ(pane->addButton(), nullptr);
    EXPECT_TRUE(pane->head()->accountText()->text().endsWith(QStringLiteral(": 0")));
    // Calls the controller directly, past the absent button, to show that it too refuses to apply
    // to a service account.
    testkit::await(add->addFriends());
    EXPECT_EQ(api.count(fendal::UserApi::friendRequestPath), 0);
}

// What a refused search leads to.
struct SearchCase {
    // Becomes the last part of the test's name through the generator below, so it has to be unique
    // and free of spaces and punctuation, as GoogleTest demands.
    const char *name;
    qint64 status;
    const char *alert;   // the alert's text key; "" for none
    // Whether the refusal opens the box in which more searches can be asked for, found by its tag.
    bool applyDialog;
};

class SearchRefusalTest : public FriendRequestsTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchRefusalTest, EachRefusalShowsItsAnswer)
{
    const SearchCase c = GetParam();
    // Set up before the search is made, so that the very first lookup meets the refusal.
    api.on(fendal::UserApi::accountFindPath, testkit::ApiReply::status(c.status, QStringLiteral("refused")));
    PcMainPage *page = openContacts();
    PcAddFriendController *add = openSearch();
    ASSERT_NE(add, nullptr);
    search(add, QStringLiteral("123456"));
    EXPECT_FALSE(add->hasResult.value());
    // A refused search still counts as made: isSearched is true while hasResult is false, and that
    // pair goes with the no-data view checked below.
    EXPECT_TRUE(add->isSearched.value());
    EXPECT_EQ(overlay().findDialog(AddFriendSearchApplyToast::kTag) != nullptr, c.applyDialog);
    // Three outcomes are told apart: a text alert when the key isn't empty, the application box
    // when applyDialog is set, and otherwise no dialog whatsoever.
    if (*c.alert) {
        EXPECT_EQ(alertText(), tr(c.alert));
    } else if (!c.applyDialog) {
        EXPECT_TRUE(overlay().dialogs().isEmpty());
    }
    PcAddFriendView *view = leftPane(page)->addFriendView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->noData()->isHidden());
    EXPECT_EQ(view->resultRow(), nullptr);
}

// 81008 and 81009 lead to the same alert and are listed apart so that neither is lost. 90003
// stands for a status without an answer of its own, which must stay silent.
INSTANTIATE_TEST_SUITE_P(Cases, SearchRefusalTest,
                         ::testing::Values(SearchCase{"LimitReached", 81004, "", true},
                                           SearchCase{"ApplicationAwaited", 81007, "search_limit_apply_await", false},
                                           SearchCase{"NoMore", 81008, "search_limit_no_more", false},
                                           SearchCase{"NoMoreAgain", 81009, "search_limit_no_more", false},
                                           SearchCase{"Other", 90003, "", false}),
                         [](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(FriendRequestsTest, ASearchWithoutDataShowsTheNoDataViewAndCancelClearsAll)
{
    // A successful reply without data differs from a refusal, yet has to end in the same no-data
    // view.
    api.on(fendal::UserApi::accountFindPath, testkit::ApiReply::ok());
    PcMainPage *page = openContacts();
    PcAddFriendController *add = openSearch();
    search(add, QStringLiteral("55555"));
    PcAddFriendView *view = leftPane(page)->addFriendView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->noData()->isHidden());
    view->cancelButton()->onTap();
    EXPECT_EQ(panes()->leftTypeValue().value(), ContactPageLeftType::contact);
    // The left type changes at once, but the view and its controller are checked after the pending
    // events have run, which lets their removal finish.
    testkit::settle(20);
    EXPECT_EQ(leftPane(page)->addFriendView(), nullptr);
    EXPECT_EQ(registry().find<PcAddFriendController>(), nullptr);
}

// The application for more searches: its answers.
struct ApplyCase {
    const char *name;
    // An empty reason is the case that must be stopped before anything is sent.
    QString reason;
    std::optional<qint64> status;   // the server's refusal; none: accepted
    const char *toast;
    // The box stays after a failure so that the user can correct the reason or try again, and
    // closes once the application is accepted.
    bool staysOpen;
    bool logged;
};

class SearchApplyTest : public FriendRequestsTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(SearchApplyTest, TheReasonGoesToTheMainAccount)
{
    const ApplyCase c = GetParam();
    // Without a status no reply is set here, so the world's usual answer applies.
    if (c.status)
        api.on(fendal::UserApi::searchCountApplyPath, testkit::ApiReply::status(*c.status, QStringLiteral("refused")));
    openMain();
    // The box is shown directly, so these cases don't depend on a refused search to bring it up.
    AddFriendSearchApplyToast::show(owner->engine(), instances());
    OverlayDialog *dialog = overlay().findDialog(AddFriendSearchApplyToast::kTag);
    ASSERT_NE(dialog, nullptr);
    auto *view = qobject_cast<AddFriendSearchApplyView *>(dialog->content());
    EXPECT_EQ(view->width(), AddFriendSearchApplyView::kWidth);
    view->reason().setText(c.reason);
    view->submit();
    // Waiting for the toast comes first because it marks the end of the attempt; the box, the
    // loading sign and the request count are read once after it.
    EXPECT_TRUE(toastShows(tr(c.toast)));
    EXPECT_EQ(overlay().findDialog(AddFriendSearchApplyToast::kTag) != nullptr, c.staysOpen);
    EXPECT_FALSE(overlay().isLoadingShown());
    // An empty reason gives 0 requests, any other reason exactly 1, refused or not.
    EXPECT_EQ(api.count(fendal::UserApi::searchCountApplyPath), c.reason.isEmpty() ? 0 : 1);
    if (c.logged) {
        // The log is polled and matched by its prefix alone, as the rest of the line depends on
        // the error.
        EXPECT_TRUE(testkit::waitUntil([] {
            for (const QString &line : testkit::logLines()) {
                if (line.startsWith(QStringLiteral("add_friend_search_apply_error: ")))
                    return true;
            }
            return false;
        }));
    }
}

// 81006 has a toast of its own, while 90003 falls to the general failure toast; both are logged
// and keep the box open. The empty reason keeps it open too, but logs nothing.
INSTANTIATE_TEST_SUITE_P(Cases, SearchApplyTest,
                         ::testing::Values(ApplyCase{"EmptyReason", QString(), std::nullopt, "input_reason", true, false},
                                           ApplyCase{"Accepted", QStringLiteral("More searches, please"), std::nullopt,
                                                     "submit_success", false, false},
                                           ApplyCase{"AlreadyApplied", QStringLiteral("again"), 81006, "not_submit_again", true, true},
                                           ApplyCase{"Failed", QStringLiteral("again"), 90003, "submit_failure", true, true}),
                         [](const ::testing::TestParamInfo<ApplyCase> &info) { return std::string(info.param.name); });

TEST_F(FriendRequestsTest, TheReasonStopsAtAThousandCharacters)
{
    openMain();
    AddFriendSearchApplyToast::show(owner->engine(), instances());
    auto *view = qobject_cast<AddFriendSearchApplyView *>(overlay().findDialog(AddFriendSearchApplyToast::kTag)->content());
    QPlainTextEdit *edit = view->reasonField()->field()->textEdit();
    ASSERT_NE(edit, nullptr);
    // Fills the field exactly to the limit in one insertion, which must be kept whole; the key
    // typed afterwards would be character 1001.
    edit->insertPlainText(QString(1000, QLatin1Char('r')));
    EXPECT_EQ(view->reason().text().size(), 1000);
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("x"));
    // Comparing the whole text, not just its size, shows that the x was dropped and didn't push
    // out one of the earlier characters.
    EXPECT_EQ(view->reason().text(), QString(1000, QLatin1Char('r')));
}

TEST_F(FriendRequestsTest, AFriendsNumberOpensTheDetailPane)
{
    PcMainPage *page = openContacts();
    PcAddFriendController *add = openSearch();
    // The number is taken from the record of user 3003 as the main account sees it, so the search
    // must find someone who is already a friend.
    const QString number = world->userFor(World::mainUserId, 3003).value(QLatin1String("random_no")).toString();
    ASSERT_FALSE(number.isEmpty());
    search(add, number);
    ASSERT_TRUE(add->hasResult.value());
    PcAddFriendView *view = leftPane(page)->addFriendView();
    ASSERT_NE(view->resultRow(), nullptr);
    EXPECT_EQ(view->resultName()->text(), world->nickOf(3003));
    view->resultRow()->onTap();
    // A friend leads to the detail pane, where a stranger's result would lead to the application
    // pane.
    EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::userDetail);
    auto *detail = qobject_cast<PcUserDetailView *>(page->contactPane());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->head()->nameText()->text(), world->nickOf(3003));
    EXPECT_TRUE(detail->head()->accountText()->text().endsWith(number));
}

TEST_F(FriendRequestsTest, AcceptingShowsTheNewFriendOnceLoaded)
{
    PcMainPage *page = openContacts();
    const fendal::NewFriendModel apply = contacts()->newFriendList.at(0);
    // These two calls take the place of pressing the application's row, which also leaves
    // selectedApply set and the review on the right.
    contacts()->selectedApply.set(apply);
    contacts()->goAudit(apply);
    auto *review = qobject_cast<PcVerifyFriendView *>(page->contactPane());
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->head()->nameText()->text(), apply.nickName.value_or(QString()));
    ASSERT_NE(review->acceptButton(), nullptr);
    review->accept();
    // accept() returns before the answer is in. The pane changes only when the new friend has been
    // loaded, so the clock is moved until then.
    ASSERT_TRUE(testkit::waitUntil([&] {
        advance(50);
        return panes()->rightTypeValue().value() == ContactPageRightType::userDetail;
    }));
    // The pane is fetched again because the detail view has taken the review's place; review must
    // not be used past this point.
    auto *detail = qobject_cast<PcUserDetailView *>(page->contactPane());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(registry().find<PcUserDetailController>()->detailUser.value().userUUid, apply.userUuid.value_or(QString()));
    EXPECT_TRUE(toastShows(tr("verified_successfully")));
    EXPECT_FALSE(overlay().isLoadingShown());
}

TEST_F(FriendRequestsTest, RefusingLeavesTheRefusedLabel)
{
    PcMainPage *page = openContacts();
    const fendal::NewFriendModel apply = contacts()->newFriendList.at(0);
    contacts()->selectedApply.set(apply);
    contacts()->goAudit(apply);
    auto *review = qobject_cast<PcVerifyFriendView *>(page->contactPane());
    ASSERT_NE(review, nullptr);
    review->refuse();
    // Unlike acceptance, refusal keeps the same review on screen and rebuilds its contents, so the
    // pointer stays in use and isRefused is the sign to wait for.
    ASSERT_TRUE(testkit::waitUntil([&] {
        advance(50);
        return review->isRefused.value();
    }));
    ASSERT_NE(review->refusedLabel(), nullptr);
    EXPECT_EQ(review->acceptButton(), nullptr);
    EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::verifyFriend);
    EXPECT_TRUE(toastShows(tr("rejected_successfully")));
    const QList<testkit::ApiRequest> sent = api.requests(fendal::UserApi::friendAuditPath);
    ASSERT_EQ(sent.size(), 1);
    // 2 is the status that means refusal in the request body.
    EXPECT_EQ(sent.at(0).jsonObject().value(QLatin1String("status")).toInteger(), 2);
}

TEST_F(FriendRequestsTest, AnApplicationWithoutIdIsSentAsZeroAndItsRefusalShown)
{
    api.on(fendal::UserApi::friendAuditPath, testkit::ApiReply::status(90004, QStringLiteral("no_exit")));
    PcMainPage *page = openContacts();
    // A default model has no id, so this covers the fallback: the request must carry cid 0 and not
    // be held back.
    contacts()->selectedApply.set(fendal::NewFriendModel{});
    contacts()->goAudit(fendal::NewFriendModel{});
    auto *review = qobject_cast<PcVerifyFriendView *>(page->contactPane());
    ASSERT_NE(review, nullptr);
    review->refuse();
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(fendal::UserApi::friendAuditPath) == 1; }));
    EXPECT_EQ(api.requests(fendal::UserApi::friendAuditPath).at(0).jsonObject().value(QLatin1String("cid")).toInteger(), 0);
    // The request is seen first, its answer later, hence a second wait. The server's own message
    // is shown as it came, without passing through tr().
    ASSERT_TRUE(testkit::waitUntil([&] {
        advance(50);
        return alertText() == QStringLiteral("no_exit");
    }));
    // A failed refusal must not mark the application as refused.
    EXPECT_FALSE(review->isRefused.value());
}

TEST_F(FriendRequestsTest, DeletingAFriendEmptiesThePaneAndReloadsTheContacts)
{
    PcMainPage *page = openContacts();
    fendal::UserModel friendUser;
    for (const fendal::UserModel &user : contacts()->friendList.value()) {
        if (user.userId == 3003)
            friendUser = user;
    }
    // When user 3003 isn't in the list the loop leaves a default model, and the test stops here
    // before opening its detail.
    ASSERT_EQ(friendUser.userId, 3003);
    contacts()->showUserInfo(friendUser);
    auto *detail = qobject_cast<PcUserDetailView *>(page->contactPane());
    ASSERT_NE(detail, nullptr);
    // Asking opens the confirmation and deletes nothing yet; the deletion itself is then run on
    // the controller, so that it can be awaited.
    detail->askDelete();
    ASSERT_NE(detail->confirmation(), nullptr);
    // Taken before the deletion, so that any later rise in the count shows that the contacts were
    // loaded again.
    const int loads = api.count(fendal::UserApi::friendRequestCountPath);
    testkit::await(registry().find<PcUserDetailController>()->deleteFriend());
    EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::noData);
    EXPECT_TRUE(toastShows(tr("delete_friend_complete")));
    EXPECT_TRUE(testkit::waitUntil([&] { return api.count(fendal::UserApi::friendRequestCountPath) > loads; }));
    ASSERT_EQ(api.count(fendal::UserApi::friendRemovePath), 1);
    EXPECT_EQ(api.requests(fendal::UserApi::friendRemovePath).at(0).jsonObject().value(QLatin1String("user_id")).toInteger(), 3003);
    // Pending events run first, so that the emptied pane can finish removing its controller before
    // the registry is asked.
    testkit::settle(20);
    EXPECT_EQ(registry().find<PcUserDetailController>(), nullptr);
}

} // namespace mainwindowtest
