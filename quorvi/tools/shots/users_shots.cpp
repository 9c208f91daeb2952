// The user popups, the add-friend dialog and panes, the review of an application, the search
// limit's application and a club's members with the send-to-all dialog.
#include "shots.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "features/contacts/add_friend/add_friend_search_apply_view.h"
#include "features/contacts/add_friend/pc_add_friend_controller.h"
#include "features/contacts/add_friend/pc_verify_friend_view.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/user_info/pc_add_friend_alert.h"
#include "features/contacts/user_info/pc_user_info_alert.h"
#include "features/conversations/club/club_member_controller.h"
#include "features/conversations/club/club_member_view.h"
#include "features/conversations/club/pc_club_send_all_view.h"
#include "features/conversations/conversation_controllers.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/pc_chat_search_widget.h"
#include "im_widgets/pc_search_field.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_page.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/fendal_manager.h"
#include "model/child_account_model.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/world/world.h"
#include "testkit/world/world_server.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {

// The common start of the shots below. The account is stored before the start so that the
// application comes up signed in; landing on another page than the main one stops the shot here.
// The root widget then takes the stage's size.
quorvi::MainWindowApp &usersWindow(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    if (app.engine().router()->currentRoute() != quorvi::RoutePages::pcMain)
        throw std::runtime_error("the main window is not shown");
    app.engine().root()->resize(stage.size());
    return app;
}

// The contacts tab once the world's friends and applications are in.
quorvi::MainWindowApp &contactsTab(Stage &stage)
{
    quorvi::MainWindowApp &app = usersWindow(stage);
    quorvi::ControllerRegistry &registry = app.engine().registry();
    registry.find<quorvi::PcMainController>()->onContactsTab();
    auto *contacts = registry.find<quorvi::PcContactController>();
    // Later steps rely on both lists: userDetail() searches the friends, and verifyFriend() takes
    // the first application without a check of its own. With the limit of 20000 this is manual
    // time, plus the short real waits of advanceUntil().
    if (!stage.advanceUntil([&] { return contacts->friendList.size() >= 20 && !contacts->newFriendList.isEmpty(); }, 20000))
        throw std::runtime_error("the contacts did not load");
    stage.advance(400);
    return app;
}

// Lets the avatars arrive.
QWidget *settled(Stage &stage, quorvi::MainWindowApp &app)
{
    stage.advance(1500);
    // The condition is false by design, so this is a plain wait of 300 ms of real time with the
    // event loop running. Manual time alone would give a download no chance to finish.
    stage.waitUntil([] { return false; }, 300);
    return app.engine().root();
}

// Opens the popup over the main window for a user of the world, given by id and looked up by uuid.
// `fromGroup` goes on to the popup, and the stranger is pictured with both values.
QWidget *userPopup(Stage &stage, qint64 userId, bool fromGroup)
{
    quorvi::MainWindowApp &app = usersWindow(stage);
    stage.advance(1000);
    // run() returns when the task of show() has ended, and the picture is taken after that, so
    // that task has to end while the popup is still open.
    stage.run(quorvi::PCUserInfoAlert::show(app.engine(), app.fendalManager(), app.chats(), stage.world().uuidOf(userId), fromGroup));
    QWidget *root = settled(stage, app);
    return root;
}

// Reaches the dialog the way a user does: it opens the stranger's popup, presses its action and
// waits for the second dialog to appear in the overlay under its own tag.
QWidget *addFriendDialog(Stage &stage)
{
    quorvi::MainWindowApp &app = usersWindow(stage);
    stage.advance(1000);
    stage.run(quorvi::PCUserInfoAlert::show(app.engine(), app.fendalManager(), app.chats(), stage.world().uuidOf(4001), false));
    stage.advance(500);
    auto *popup = qobject_cast<quorvi::PCUserInfoAlert *>(
        app.engine().overlay().findDialog(quorvi::PCUserInfoAlert::kTag)->content());
    popup->pressAction();
    if (!stage.waitUntil([&] { return app.engine().overlay().findDialog(quorvi::PcAddFriendAlert::kTag) != nullptr; }))
        throw std::runtime_error("the add-friend dialog did not open");
    auto *alert = qobject_cast<quorvi::PcAddFriendAlert *>(
        app.engine().overlay().findDialog(quorvi::PcAddFriendAlert::kTag)->content());
    // The remark is put into the controller directly, with no key events, once the dialog and its
    // controller exist.
    alert->controller().remarkController.setText(QStringLiteral("Zoe from the hike"));
    return settled(stage, app);
}

// Finds friend 3002 in the loaded list and shows that model, so the details come from the same
// data as the row. If no friend has this id, nothing is selected and the tab is pictured as it is.
QWidget *userDetail(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    auto *contacts = app.engine().registry().find<quorvi::PcContactController>();
    for (const fendal::UserModel &user : contacts->friendList.value()) {
        if (user.userId == 3002)
            contacts->showUserInfo(user);
    }
    return settled(stage, app);
}

// Opens the search, enters the number and waits for the search to end, so callers get a finished
// result. The controller is looked up only after addFriends() has ended, and its absence means
// that the search did not open. The pointer belongs to the registry, not to the caller.
quorvi::PcAddFriendController *addFriendSearch(Stage &stage, quorvi::MainWindowApp &app, const QString &number)
{
    auto *contacts = app.engine().registry().find<quorvi::PcContactController>();
    stage.run(contacts->addFriends());
    auto *search = app.engine().registry().find<quorvi::PcAddFriendController>();
    if (!search)
        throw std::runtime_error("the add-friend search did not open");
    search->searchController.setText(number);
    stage.run(search->searchChannel());
    return search;
}

QWidget *addFriendSearchShot(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    addFriendSearch(stage, app, testkit::World::strangerRandomNo);
    return settled(stage, app);
}

QWidget *addFriendPane(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    // The pane is opened on a finished search, as addFriendSearch() returns only once
    // searchChannel() has ended.
    addFriendSearch(stage, app, testkit::World::strangerRandomNo)->showRightView();
    return settled(stage, app);
}

// Opens the review of the first application and, with `refused`, refuses it and gives the page
// time to show the outcome.
QWidget *verifyFriend(Stage &stage, bool refused)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    auto *contacts = app.engine().registry().find<quorvi::PcContactController>();
    // A copy, so it stays valid if the list changes while the review is open.
    const fendal::NewFriendModel apply = contacts->newFriendList.at(0);
    contacts->selectedApply.set(apply);
    contacts->goAudit(apply);
    if (refused) {
        auto *review = app.engine().root()->findChild<quorvi::PcVerifyFriendView *>();
        review->refuse();
        // Up to 50 rounds of 100 ms. Running out of time does not throw here; the picture then
        // shows the state reached so far.
        stage.advanceUntil([&] { return review->isRefused.value(); }, 5000, 100);
        stage.advance(3000);
    }
    return settled(stage, app);
}

// The same steps as addFriendSearchShot() with another number; the difference on screen comes from
// the answer to that number.
QWidget *searchLimitApply(Stage &stage)
{
    quorvi::MainWindowApp &app = contactsTab(stage);
    addFriendSearch(stage, app, QStringLiteral("81004"));
    return settled(stage, app);
}

// The club's support account selected, its members shown.
quorvi::MainWindowApp &clubMembers(Stage &stage, const QString &filter)
{
    quorvi::MainWindowApp &app = usersWindow(stage);
    quorvi::FendalManager &instances = app.fendalManager();
    // The world announces the child accounts as after a login's first subscription.
    stage.worldServer().deliver(stage.world().announceChildren(testkit::World::mainUserId));
    // The child account's instance appears some time after the announcement, so it is polled for
    // up to 32 rounds of 250 ms. switchAccount() below is called only once it exists.
    if (!stage.advanceUntil([&] { return instances.childInstance(testkit::World::supportChildId) != nullptr; }, 8000, 250))
        throw std::runtime_error("the club's account did not start");
    quorvi::ControllerRegistry &registry = app.engine().registry();
    registry.find<quorvi::PcMainController>()->switchAccount(testkit::World::supportChildId);
    auto *conversations = registry.find<quorvi::PcConversationController>();
    stage.advanceUntil([&] { return conversations->isClubSupport.value(); }, 10000);
    // Set after the switch to the club's account has had its time, and before the search field is
    // looked for, since that field must be the visible one of the pane shown now.
    conversations->paneMode.set(1);
    auto *club = registry.find<quorvi::ClubMemberController>();
    if (!filter.isEmpty()) {
        // Typed into the pane's search field, as a user filters the members.
        quorvi::PcChatSearchWidget *search = nullptr;
        // The window can hold several search widgets, of which the hidden ones must not be typed
        // into. Should more than one be visible, the last one found is taken.
        for (auto *field : app.engine().root()->findChildren<quorvi::PcChatSearchWidget *>())
            if (field->isVisible())
                search = field;
        if (!search)
            throw std::runtime_error("the pane shows no search field");
        type(search->field()->lineEdit(), filter);
        stage.settle();
    }
    // A list that is not empty is no proof on its own: after a filter is typed, the earlier
    // members may still be there while the new ones load, so the loading flag is tested too.
    if (!stage.advanceUntil([&] { return !club->memberList.isEmpty() && !club->isLoading.value(); }, 10000))
        throw std::runtime_error("the club's members did not load");
    return app;
}

QWidget *clubMembersShot(Stage &stage)
{
    quorvi::MainWindowApp &app = clubMembers(stage, QStringLiteral("a"));
    return settled(stage, app);
}

// An empty filter makes clubMembers() skip the typing, so the dialog opens over the unfiltered
// list.
QWidget *clubSendAll(Stage &stage)
{
    quorvi::MainWindowApp &app = clubMembers(stage, QString());
    auto *view = app.engine().root()->findChild<quorvi::ClubMemberView *>();
    view->openSendAll();
    return settled(stage, app);
}

// The dialog with the chat's emoji panel open above its emoji button.
QWidget *clubSendAllEmoji(Stage &stage)
{
    quorvi::MainWindowApp &app = clubMembers(stage, QString());
    app.engine().root()->findChild<quorvi::ClubMemberView *>()->openSendAll();
    // A few frames of the event loop let the dialog join the widget tree, where findChild() looks
    // for it.
    stage.advance(50);
    auto *dialog = app.engine().root()->findChild<quorvi::PcClubSendAllView *>();
    if (!dialog)
        throw std::runtime_error("the send-to-all dialog did not open");
    dialog->openEmojiPanel();
    if (!dialog->emojiPanel())
        throw std::runtime_error("the emoji panel did not open");
    return settled(stage, app);
}

} // namespace

// An entry holds a name, a state, the function that prepares the stage and returns the widget to
// draw, and optionally a locale. Name and state together tell the shots apart:
// "user-popup-stranger" appears twice. A function with extra parameters is wrapped in a lambda
// that fixes them. As startApp() runs once for each stage, a shot needs a stage of its own.
QList<Shot> usersShots()
{
    return {
        {QStringLiteral("user-popup-friend"), QStringLiteral("remark"), [](Stage &s) { return userPopup(s, 3002, true); }},
        {QStringLiteral("user-popup-stranger"), QStringLiteral("from_group"), [](Stage &s) { return userPopup(s, 4001, true); }},
        {QStringLiteral("user-popup-stranger"), QStringLiteral("from_card"), [](Stage &s) { return userPopup(s, 4001, false); }},
        {QStringLiteral("add-friend-dialog"), QStringLiteral("filled"), addFriendDialog},
        {QStringLiteral("user-detail"), QStringLiteral("friend"), userDetail},
        {QStringLiteral("user-detail"), QStringLiteral("friend_zh"), userDetail, QStringLiteral("zh_TW")},
        {QStringLiteral("add-friend-search"), QStringLiteral("found"), addFriendSearchShot},
        {QStringLiteral("add-friend-pane"), QStringLiteral("stranger"), addFriendPane},
        {QStringLiteral("verify-friend"), QStringLiteral("open"), [](Stage &s) { return verifyFriend(s, false); }},
        {QStringLiteral("verify-friend"), QStringLiteral("refused"), [](Stage &s) { return verifyFriend(s, true); }},
        {QStringLiteral("search-limit-apply"), QStringLiteral("open"), searchLimitApply},
        {QStringLiteral("club-members"), QStringLiteral("filtered"), clubMembersShot},
        {QStringLiteral("club-send-all"), QStringLiteral("open"), clubSendAll},
        {QStringLiteral("club-send-all"), QStringLiteral("emoji"), clubSendAllEmoji},
    };
}

} // namespace shots
