// The invitation member page "/voiceInitUser" and its controller.
#include "voice_fixture.h"

#include "database/user_database.h"
#include "features/voice_room/invite/voice_invite_user_list_controller.h"
#include "features/voice_room/invite/voice_select_member_page.h"
#include "im_widgets/az_list_view.h"
#include "network/api/group_chat_api.h"
#include "database/instance_stores.h"
#include "theme/styles.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace voicetest;
using fendal::UserModel;

namespace {

// The random number is derived from the id, for example 2101 gives "9002101". A missing remark and
// an empty one are different inputs here, and both lead back to the nickname.
UserModel friendOf(qint64 id, const QString &nick, const QString &uuid, std::optional<QString> remark = std::nullopt)
{
    UserModel u;
    u.userId = id;
    u.userUUid = uuid;
    u.nickName = nick;
    u.randomNo = QString::number(9000000 + id);
    u.remark = remark;
    u.friendType = 1;
    return u;
}

// One entry of the server's member list. Without a uuid the key is left out altogether, instead of
// being sent as an empty string.
QJsonObject member(qint64 id, const QString &nick, const QString &uuid)
{
    QJsonObject m{{"user_id", id}, {"nick_name", nick}, {"random_no", QString::number(id)}, {"status", 1}};
    if (!uuid.isEmpty())
        m.insert(QStringLiteral("user_uuid"), uuid);
    return m;
}

class InviteTest : public VoiceTest {
protected:
    void SetUp() override
    {
        VoiceTest::SetUp();
        engine->root()->resize(1199, 857);
        engine->root()->show();
        // Stored before a page opens, out of alphabetical order and with the account itself among
        // them, so that sorting and leaving out the user have something to do. Alice has a remark,
        // Dan an empty one.
        run(main().stores().userDatabase().saveFriends(
            {friendOf(2101, QStringLiteral("bob"), QStringLiteral("u-bob")),
             friendOf(2102, QStringLiteral("Alice"), QStringLiteral("u-alice"), QStringLiteral("Zed")),
             friendOf(2103, QStringLiteral("carol"), QStringLiteral("u-carol")),
             friendOf(kMainUserId, QStringLiteral("Me"), kMainUuid),
             friendOf(2104, QStringLiteral("Dan"), QStringLiteral("u-dan"), QStringLiteral(""))}));
    }
    // Opens the page over a room of `isGroup` with `inRoom` listed.
    void open(bool isGroup, QList<VoiceRoomUserModel> inRoom = {})
    {
        state().channel = kRoom;
        state().isGroup = isGroup;
        state().groupId = isGroup ? 70001 : 0;
        // The room's users are in place before the page opens, because loading marks those
        // candidates who are already in the call.
        state().userList.assign(inRoom);
        // The callback keeps what the page returns when it closes; `returned` stays invalid until
        // then.
        router().toNamed(RoutePages::voiceInitUser, {}, [this](const QVariant &result) { returned = result; });
        ASSERT_NE(page(), nullptr);
        // The candidates load asynchronously, so tests may look at them only after this wait.
        ASSERT_TRUE(testkit::waitUntil([&] { return !ctrl().state().userList.isEmpty(); }));
        settle(10);
    }
    VoiceSelectMemberPage *page() const { return qobject_cast<VoiceSelectMemberPage *>(router().currentPage()); }
    VoiceInviteUserListController &ctrl() const { return *page()->controller(); }
    QStringList names(const QList<UserModel> &users) const
    {
        QStringList out;
        for (const UserModel &u : users)
            out << u.nickName;
        return out;
    }
    const UserModel &candidate(const QString &nick) const
    {
        for (const UserModel &u : ctrl().state().userList.value())
            if (u.nickName == nick)
                return u;
        // Throwing stops the test at a misspelt or missing name instead of letting it go on with
        // some other user.
        throw std::runtime_error("no such candidate");
    }
    QVariant returned;
};

} // namespace

TEST_F(InviteTest, AOneToOneRoomOffersFriendsOnlySortedAndNeverTheUser)
{
    open(false);
    // A one-to-one room has no group to ask, so the member list must not be requested.
    EXPECT_EQ(server.count(fendal::GroupChatApi::memberListPath), 0);
    // By letter: Alice's remark "Zed" puts her last.
    EXPECT_EQ(names(ctrl().state().userList.value()), QStringList({"bob", "carol", "Dan", "Alice"}));
    // Marks the first entry under a letter. The four candidates fall under B, C, D and Z, so each
    // of them heads its own section.
    EXPECT_TRUE(candidate(QStringLiteral("bob")).isShowSuspension);
    EXPECT_TRUE(candidate(QStringLiteral("Alice")).isShowSuspension);
    EXPECT_EQ(page()->selectButtonLabel()->text(), QStringLiteral("Select"));
    EXPECT_FALSE(page()->topBar()->strip()->isVisible());
}

TEST_F(InviteTest, AGroupRoomMergesMembersFirstAndKeepsMembersWithoutUuidApart)
{
    // The member list repeats bob under another nickname but with the same uuid, and has two
    // members with no uuid at all.
    catalogue->setData(fendal::GroupChatApi::memberListPath,
                       QJsonObject{{"total", 5},
                                   {"list", QJsonArray{member(kMainUserId, QStringLiteral("Me"), kMainUuid),
                                                       member(2101, QStringLiteral("bob as member"), QStringLiteral("u-bob")),
                                                       member(2201, QStringLiteral("eve"), QString()),
                                                       member(2202, QStringLiteral("frank"), QString())}}});
    open(true);
    const QStringList shown = names(ctrl().state().userList.value());
    // Bob is matched by uuid and the member's entry wins, so the name from the friend list
    // disappears.
    EXPECT_EQ(shown.count(QStringLiteral("bob as member")), 1);
    EXPECT_FALSE(shown.contains(QStringLiteral("bob")));
    EXPECT_FALSE(shown.contains(QStringLiteral("Me")));
    EXPECT_TRUE(shown.contains(QStringLiteral("eve")));
    EXPECT_TRUE(shown.contains(QStringLiteral("frank")));
    // Three members (bob, eve, frank) and three friends (Alice, carol, Dan); the account is left
    // out of both lists. If missing uuids were treated as equal, eve and frank would collapse into
    // one and leave five.
    EXPECT_EQ(shown.size(), 6);
}

TEST_F(InviteTest, UsersInTheRoomAreTickedDimmedAndLocked)
{
    open(false, {VoiceRoomUserModel{.nickName = QStringLiteral("carol"), .userId = 2103, .userUuid = QStringLiteral("u-carol"), .status = 5}});
    // A copy from before the tap, so the later lookup compares the list's state and not this
    // object.
    const UserModel carol = candidate(QStringLiteral("carol"));
    EXPECT_TRUE(carol.isSelected);
    EXPECT_DOUBLE_EQ(ctrl().getOpacity(carol), 0.45);
    EXPECT_DOUBLE_EQ(ctrl().getOpacity(candidate(QStringLiteral("bob"))), 1.0);
    // Tapping a user who is already in the room does nothing: the tick stays, and carol is not
    // added to the users to invite.
    ctrl().selectFriend(carol);
    EXPECT_TRUE(candidate(QStringLiteral("carol")).isSelected);
    EXPECT_TRUE(ctrl().state().selectedList.isEmpty());
}

TEST_F(InviteTest, SearchFindsTheRemarkElseTheNicknameInAnyCase)
{
    open(false);
    QLineEdit *field = page()->topBar()->searchField();
    // Matches the remark "Zed" regardless of case; the result is listed here by its nickname,
    // Alice.
    field->setText(QStringLiteral("ZE"));
    EXPECT_EQ(names(ctrl().state().searchList.value()), QStringList{"Alice"});
    // A remark replaces the nickname for searching too, so Alice cannot be found by her nickname.
    field->setText(QStringLiteral("ALICE"));
    EXPECT_TRUE(ctrl().state().searchList.isEmpty());
    EXPECT_TRUE(page()->showsEmpty());
    EXPECT_EQ(page()->emptyLabel()->text(), tr(QStringLiteral("no_search_result")));
    // Spaces around the text are trimmed, and Dan's empty remark counts as none, so his nickname
    // is searched.
    field->setText(QStringLiteral("  DAN "));
    EXPECT_EQ(names(ctrl().state().searchList.value()), QStringList{"Dan"});
    EXPECT_TRUE(page()->showsSearchResults());
    // The index bar keeps every candidate's letter.
    EXPECT_EQ(page()->list()->indexLetters(), QStringList({"B", "C", "D", "Z"}));
    // A pick clears the search.
    ctrl().selectFriend(ctrl().state().searchList.at(0));
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(ctrl().state().searchList.isEmpty());
    EXPECT_FALSE(page()->showsEmpty());
    EXPECT_EQ(names(ctrl().state().selectedList.value()), QStringList{"Dan"});
}

TEST_F(InviteTest, TheStripGrowsToFourAvatarsThenScrollsAndTheButtonCounts)
{
    for (int i = 0; i < 6; ++i)
        run(main().stores().userDatabase().save(friendOf(2300 + i, QStringLiteral("extra %1").arg(i), QStringLiteral("u-x%1").arg(i))));
    open(false);
    SelectFriendPage *bar = page()->topBar();
    // Sizes are rounded the same way as on the page, so the comparisons hold at whatever scale the
    // window has.
    const auto scaled = [&](qreal v) { return int(std::lround(ScreenUtil::w(bar, v))); };
    EXPECT_EQ(bar->leftInset(), scaled(24));
    const QStringList picks{"bob", "carol", "Dan", "Alice", "extra 0"};
    for (int i = 0; i < 4; ++i)
        ctrl().selectFriend(candidate(picks.at(i)));
    // Four avatars of 54 units fill 216 units, and the inset stays at 24.
    EXPECT_EQ(bar->strip()->width(), scaled(4 * 54));
    EXPECT_EQ(bar->leftInset(), scaled(24));
    ctrl().selectFriend(candidate(picks.at(4)));
    // From the fifth pick on the strip stops at 4.5 * 54 = 243 units, so half an avatar stays
    // visible as a hint to scroll, and the left inset is given up.
    EXPECT_EQ(bar->strip()->width(), scaled(4.5 * 54));
    EXPECT_EQ(bar->leftInset(), 0);
    EXPECT_EQ(page()->selectButtonLabel()->text(), QStringLiteral("Select(5)"));
    // 100 ms later the strip scrolls to its end.
    clock.advanceMs(250);
    EXPECT_EQ(bar->strip()->scrollOffset(), bar->strip()->maxOffset());
    EXPECT_GT(bar->strip()->maxOffset(), 0);
    // Unpicking removes from the strip.
    ctrl().selectFriend(candidate(QStringLiteral("bob")));
    EXPECT_EQ(ctrl().state().selectedList.size(), 4);

    QTest::mouseClick(page()->selectButton(), Qt::LeftButton, {}, page()->selectButton()->rect().center());
    ASSERT_TRUE(returned.isValid());
    // The result follows the order of picking, without bob, and not the order of the list.
    EXPECT_EQ(names(returned.value<QList<UserModel>>()), QStringList({"carol", "Dan", "Alice", "extra 0"}));
}

TEST_F(InviteTest, TappingARowPicksItAndOnlyVisibleRowsArePainted)
{
    // The numbers are padded to three digits, m000 to m299, so sorting by text matches sorting by
    // number.
    for (int i = 0; i < 300; ++i)
        run(main().stores().userDatabase().save(friendOf(3000 + i, QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')),
                                                         QStringLiteral("u-m%1").arg(i))));
    open(false);
    AzListView *list = page()->list();
    list->viewport()->repaint();
    // 304 candidates are loaded, the 300 added here and the four from SetUp(), yet one repaint may
    // draw fewer than 20 rows.
    EXPECT_LT(list->lastPaintedItems(), 20);
    const QRect row = list->itemRect(0);
    // Clicks the middle of the first row as a user would, so the row geometry and the pick are
    // tested together.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(ctrl().state().selectedList.size(), 1);
    // The M section lies beyond the first rows, so the jump must work from the list's data and not
    // from what has been painted.
    EXPECT_TRUE(list->jumpToLetter(QStringLiteral("M")));
}
