/*
 * Drives the contacts tab through its page, controllers and simulated clock, and compares what the
 * list shows with what the controller holds. Tests start from openContacts(), which fills the
 * store, opens the tab and waits for the lists; presses then go to rows or buttons, and the
 * results are read from PcContactController, ContactPanesController and the widgets. Controllers
 * are looked up in the registry on each call, because leaving the contact page removes its
 * controller and coming back registers another. Animated or delayed effects need advance() before
 * they can be checked.
 */
#include "../main_window/main_window_fixture.h"

#include "database/group_database.h"
#include "database/user_database.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/pc_contact_list.h"
#include "features/contacts/pc_contact_page.h"
#include "features/conversations/search/chat_search_controller.h"
#include "features/conversations/search/search_content_widget.h"
#include "im_widgets/buttons.h"
#include "im_widgets/pc_search_field.h"
#include "im_widgets/throttle_button.h"
#include "features/contacts/add_friend/pc_add_friend_view.h"
#include "network/api/group_chat_api.h"
#include "network/api/user_api.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

namespace mainwindowtest {

namespace {

using Section = PcContactList::Section;
using RowKind = PcContactList::RowKind;

// Gives the position of the first row of a kind in the list as it stands now, or -1 when none is
// shown. Opening or closing a section shifts the positions, so a result holds only until the next
// such press.
int firstRow(const PcContactList &list, RowKind kind)
{
    for (int i = 0; i < list.rows().size(); ++i) {
        if (list.rows().at(i).kind == kind)
            return i;
    }
    return -1;
}

} // namespace

class ContactsTabTest : public MainWindowTest {
protected:
    // The main page on its contacts tab, once the world's friends, groups and applications are in.
    PcMainPage *openContacts()
    {
        // The rows go into the store before the main page opens, so the controllers find stored
        // data when they start.
        store(main(), worldRows(World::mainUserId));
        PcMainPage *page = openMain();
        controller()->onContactsTab();
        // Waiting on all four lists matters because tests read their first elements and sizes
        // straight away. Each probe moves the clock by 100, so delayed loads can come due while
        // waiting.
        EXPECT_TRUE(testkit::waitUntil([&] {
            advance(100);
            return contacts()->friendList.size() >= 20 && !contacts()->groupList.isEmpty() && !contacts()->newFriendList.isEmpty()
                && !contacts()->serviceList.isEmpty();
        }));
        return page;
    }
    // Null while no contact page exists, as the add-friend test below checks, so the pointer
    // should not be kept across a change of the left pane.
    PcContactController *contacts() const { return registry().find<PcContactController>(); }
    PcContactPage *contactPage(PcMainPage *page) const { return page->findChild<PcContactPage *>(); }
    ContactPanesController *panes() const { return registry().find<ContactPanesController>(); }
};

TEST_F(ContactsTabTest, FourSectionsShowTheWorldsApplicationsGroupsServicesAndFriends)
{
    PcMainPage *page = openContacts();
    PcContactPage *contactsPage = contactPage(page);
    ASSERT_NE(contactsPage, nullptr);
    PcContactList *list = contactsPage->list();
    EXPECT_EQ(contactsPage->title()->text(), QStringLiteral("Address Book"));
    EXPECT_FALSE(contactsPage->addButton()->isHidden());
    // Only the contacts are open at first; every header is 50 high, tiles 14 apart.
    EXPECT_FALSE(list->rowsShown(Section::newFriends));
    EXPECT_TRUE(list->rowsShown(Section::contacts));
    EXPECT_EQ(list->rowRect(list->headerRow(Section::groups)).height(), 50);
    // QRect::bottom() is top + height - 1, hence the extra - 1. With a header at top 0 and height
    // 50, bottom is 49; a next header at 64 gives 64 - 49 - 1 = 14.
    EXPECT_EQ(list->rowRect(list->headerRow(Section::groups)).top() - list->rowRect(list->headerRow(Section::newFriends)).bottom() - 1,
              PcContactList::kSectionGap);
    // Three pending applications: the newest is shown, the badge says one.
    EXPECT_EQ(desktop->requests.value(), 3);
    EXPECT_EQ(contacts()->newFriendList.size(), 1);
    EXPECT_EQ(list->trailingText(Section::newFriends), QStringLiteral("1"));
    EXPECT_EQ(list->trailingText(Section::groups), QString::number(contacts()->groupList.size()));
    EXPECT_EQ(list->trailingText(Section::services), QStringLiteral("1"));
    EXPECT_EQ(list->trailingText(Section::contacts), QString::number(contacts()->friendList.size()));
    // The expected name is read from the world's channel data, so the test doesn't repeat a
    // literal.
    EXPECT_EQ(contacts()->serviceList.at(0).serviceName, world->channelInfo(World::mainUserId, world->serviceChannel(World::mainUserId))
                                                             ->value(QLatin1String("channel_name")).toString());

    // The cancelled account carries the red mark after its name.
    int cancelled = -1;
    // Scans all rows and keeps the last match; -1 would mean that no cancelled account is listed,
    // and the assertion below stops before rowRect() gets a bad index.
    for (int i = 0; i < list->rows().size(); ++i) {
        if (list->isCancelled(i))
            cancelled = i;
    }
    ASSERT_GE(cancelled, 0);
    EXPECT_EQ(list->rowRect(cancelled).height(), 50);
    EXPECT_FALSE(list->rowName(cancelled).isEmpty());

    // Opening the groups shows them at once; the unnamed group, whose members the store lacked,
    // shows their names once they are asked for.
    list->press(list->headerRow(Section::groups));
    EXPECT_TRUE(contacts()->groupExpanded.value());
    EXPECT_TRUE(list->rowsShown(Section::groups));
    // Looks the group up afresh on each call, since its row and its name can both change while the
    // members load. row.index points into groupList, not into rows(); the empty string means that
    // the row isn't there.
    auto unnamedName = [&] {
        for (int i = 0; i < list->rows().size(); ++i) {
            const PcContactList::Row &row = list->rows().at(i);
            if (row.kind == RowKind::group && contacts()->groupList.at(row.index).id == World::unnamedGroupId)
                return list->rowName(i);
        }
        return QString();
    };
    // U+3001 is the ideographic comma that joins the member names, so its presence tells a name
    // built from members from a placeholder.
    EXPECT_TRUE(testkit::waitUntil([&] { return unnamedName().contains(QChar(0x3001)); }));
    EXPECT_TRUE(unnamedName().startsWith(world->nickOf(3004) + QChar(0x3001))) << unnamedName().toStdString();
    // The application row is 60 high once its section opens.
    advance(350);
    list->press(list->headerRow(Section::newFriends));
    ASSERT_GE(firstRow(*list, RowKind::newFriend), 0);
    EXPECT_EQ(list->rowRect(firstRow(*list, RowKind::newFriend)).height(), 60);

    // Closing keeps the rows until the 200 ms run ends.
    advance(350);
    list->press(list->headerRow(Section::contacts));
    // The flag turns at once while the rows outlive it, so the two are checked separately: rows
    // still shown right after the press, gone after 250 ms, which is past the 200 ms run.
    EXPECT_FALSE(contacts()->contactExpanded.value());
    EXPECT_TRUE(list->rowsShown(Section::contacts));
    advance(250);
    EXPECT_FALSE(list->rowsShown(Section::contacts));
    EXPECT_LT(firstRow(*list, RowKind::user), 0);

    // A service account opens nothing; a group opens its chat.
    advance(350);
    list->press(list->headerRow(Section::services));
    ASSERT_GE(firstRow(*list, RowKind::service), 0);
    list->press(firstRow(*list, RowKind::service));
    EXPECT_TRUE(chats().currentChatChannel.value().isEmpty());
    // Looked up only now because closing the contacts and opening the services moved rows about.
    // The groups section is still open from the earlier press, so a group row exists.
    const int group = firstRow(*list, RowKind::group);
    list->press(group);
    EXPECT_EQ(chats().currentChatChannel.value(), contacts()->groupList.at(list->rows().at(group).index).channel);
}

TEST_F(ContactsTabTest, AFriendOpensItsDetailAndAnApplicationItsReview)
{
    PcMainPage *page = openContacts();
    PcContactList *list = contactPage(page)->list();
    const int friendRow = firstRow(*list, RowKind::user);
    ASSERT_GE(friendRow, 0);
    list->press(friendRow);
    // The press is synchronous up to here: selected user and right pane are read without waiting.
    EXPECT_EQ(contacts()->selectedUser.value().showName(), list->rowName(friendRow));
    EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::userDetail);
    advance(350);
    list->press(list->headerRow(Section::newFriends));
    list->press(firstRow(*list, RowKind::newFriend));
    EXPECT_EQ(contacts()->selectedApply.value(), contacts()->newFriendList.at(0));
    // Choosing an application replaces the selected user with an empty one, so the two selections
    // don't stand side by side.
    EXPECT_EQ(contacts()->selectedUser.value().userId, 0);
    EXPECT_EQ(panes()->rightTypeValue().value(), ContactPageRightType::verifyFriend);
}

TEST_F(ContactsTabTest, NoApplicationsEmptiesTheSectionWithoutBadge)
{
    PcMainPage *page = openContacts();
    PcContactList *list = contactPage(page)->list();
    // The reply must be in place before loadData(), which asks for the count again; a count of 0
    // then has to clear the application that the first load brought in.
    api.on(fendal::UserApi::friendRequestCountPath, testkit::ApiReply::ok(QJsonObject{{QStringLiteral("count"), 0}}));
    contacts()->loadData();
    EXPECT_TRUE(testkit::waitUntil([&] { return contacts()->newFriendList.isEmpty(); }));
    EXPECT_EQ(list->trailingText(Section::newFriends), QString());
    EXPECT_EQ(desktop->requests.value(), 0);
    // 99 is the last number written out; from 100 on the badge shows dots.
    EXPECT_EQ(PcContactList::badgeText(99), QStringLiteral("99"));
    EXPECT_EQ(PcContactList::badgeText(100), QStringLiteral("..."));
}

TEST_F(ContactsTabTest, AUserListEventRegroupsTheStoredFriends)
{
    openContacts();
    const qsizetype before = contacts()->friendList.size();
    fendal::UserModel added;
    added.userId = 99001;
    added.userUUid = QStringLiteral("aaron-uuid");
    added.nickName = QStringLiteral("Aaron Quick");
    added.friendType = 1;
    // Nothing asks the controller to reload: the saved row alone has to make friendList grow by
    // one.
    testkit::await(main().stores().userDatabase().save(added));
    // The event comes at most once per 900 ms.
    EXPECT_TRUE(testkit::waitUntil([&] {
        advance(300);
        return contacts()->friendList.size() == before + 1;
    }));
    // Each group is a pair of heading and friends. "Aaron Quick" must lead the "A" group, and "#"
    // must come after the letters.
    const ContactGroups groups = contacts()->groupedFriends.value();
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_EQ(groups.first().first, QStringLiteral("A"));
    EXPECT_EQ(groups.first().second.first().nickName, QStringLiteral("Aaron Quick"));
    EXPECT_EQ(groups.last().first, QStringLiteral("#"));
}

TEST_F(ContactsTabTest, TheSearchBoxTurnsToSearchModeAndCancelRestoresTheList)
{
    PcMainPage *page = openContacts();
    PcContactPage *contactsPage = contactPage(page);
    PcContactSearchHead *head = contactsPage->searchHead();
    EXPECT_TRUE(head->cancelButton()->isHidden());
    head->field()->onTap();
    EXPECT_EQ(panes()->leftTypeValue().value(), ContactPageLeftType::search);
    EXPECT_TRUE(contactsPage->addButton()->isHidden());
    EXPECT_FALSE(head->cancelButton()->isHidden());
    EXPECT_TRUE(contactsPage->results()->isVisibleTo(contactsPage));
    EXPECT_FALSE(contactsPage->list()->isVisibleTo(contactsPage));

    const QString echo = world->nickOf(World::echoUserId);
    QTest::keyClicks(head->field()->lineEdit(), echo);
    auto *search = registry().find<ChatSearchController>();
    // Typed text reaches the controller with a delay, so the results are read only after
    // searchText has caught up.
    EXPECT_TRUE(testkit::waitUntil([&] { return search->searchText.value() == echo; }));
    auto *results = qobject_cast<SearchContentWidget *>(contactsPage->results()->content());
    ASSERT_NE(results, nullptr);
    // The contacts tab lists friends and groups only, under their titles.
    ASSERT_GE(results->list()->rows().size(), 2);
    EXPECT_TRUE(results->list()->rows().first().isTitle);
    EXPECT_EQ(results->list()->rows().first().title, QStringLiteral("My friends"));
    // The isTitle test comes first so that row.item is followed only for entry rows; message()
    // must then be null, which rules out message hits.
    for (const auto &row : results->list()->rows())
        EXPECT_TRUE(row.isTitle || !row.item->message());
    EXPECT_FALSE(head->field()->clearButton()->isHidden());

    head->cancelButton()->onTap();
    EXPECT_EQ(panes()->leftTypeValue().value(), ContactPageLeftType::contact);
    EXPECT_TRUE(testkit::waitUntil([&] { return search->searchText.value().isEmpty(); }));
    EXPECT_TRUE(head->field()->lineEdit()->text().isEmpty());
    EXPECT_FALSE(contactsPage->addButton()->isHidden());
    EXPECT_TRUE(contactsPage->list()->isVisibleTo(contactsPage));
}

// The add-friend search disposes of the contact page; coming back builds a new page whose new
// controller reloads everything and starts its sections over.
TEST_F(ContactsTabTest, ComingBackFromTheAddFriendSearchReloadsEverything)
{
    PcMainPage *page = openContacts();
    auto *pane = page->findChild<PcContactLeftPane *>();
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->contactPage(), contactPage(page));
    // Both flags are set to the opposite of their starting values, so finding false and true again
    // after the return proves that a new controller is in charge and not the old one.
    contacts()->groupExpanded.set(true);
    contacts()->contactExpanded.set(false);
    advance(1000);
    // Counters are taken as a baseline after the clock has moved on by 1000, and the later checks
    // ask for more than these numbers, not for an exact count.
    const int counts = api.count(fendal::UserApi::friendRequestCountPath);
    const int applications = api.count(fendal::UserApi::friendRequestListPath);
    const int groups = api.count(fendal::GroupChatApi::groupListPath);
    const int friendSyncs = api.count(fendal::UserApi::friendListPath);

    panes()->showLeftByType(ContactPageLeftType::addFriend);
    // The page is gone as soon as the pane changes, and its controller has left the registry with
    // it; contacts() may not be followed until cancel has brought the page back.
    EXPECT_EQ(pane->contactPage(), nullptr);
    ASSERT_NE(pane->addFriendView(), nullptr);
    // Meanwhile the shell finds no contact list to reload.
    EXPECT_EQ(contacts(), nullptr);
    EXPECT_EQ(registry().find<ContactListController>(), nullptr);

    pane->addFriendView()->cancelButton()->onTap();
    ASSERT_NE(pane->contactPage(), nullptr);
    // The page and the registry must share one controller, or the checks below would watch a
    // different object from the one the page shows.
    EXPECT_EQ(pane->contactPage()->controller(), contacts());
    EXPECT_NE(registry().find<ContactListController>(), nullptr);
    EXPECT_FALSE(contacts()->groupExpanded.value());
    EXPECT_TRUE(contacts()->contactExpanded.value());
    EXPECT_TRUE(testkit::waitUntil([&] {
        advance(100);
        return api.count(fendal::UserApi::friendRequestCountPath) > counts
            && api.count(fendal::UserApi::friendRequestListPath) > applications
            && api.count(fendal::GroupChatApi::groupListPath) > groups && api.count(fendal::UserApi::friendListPath) > friendSyncs
            && contacts()->friendList.size() >= 20 && !contacts()->newFriendList.isEmpty() && !contacts()->groupList.isEmpty();
    }));
    EXPECT_TRUE(pane->contactPage()->list()->isVisibleTo(pane));
    EXPECT_EQ(pane->contactPage()->list()->trailingText(Section::contacts), QString::number(contacts()->friendList.size()));
}

TEST_F(ContactsTabTest, TheAddButtonOpensTheAddFriendPaneBelowTheLimit)
{
    PcMainPage *page = openContacts();
    contactPage(page)->addButton()->onTap();
    // The pane is waited for, since the tap starts addFriends(), which finishes later.
    EXPECT_TRUE(testkit::waitUntil([&] { return panes()->leftTypeValue().value() == ContactPageLeftType::addFriend; }));
}

} // namespace mainwindowtest
