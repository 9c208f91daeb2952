/*
 * Exercises the member picker by purpose: who is offered, who is locked and what answer comes
 * back. MemberPickerTest::open starts the picker in a detached coroutine and returns once the
 * candidates are loaded, so a test can tap rows while that coroutine still waits; finishing or
 * cancelling lets it go on and fill the OpenPicker. Expected candidates are computed from the
 * world and the friends fixture, and compared after sorting where order does not matter. The last
 * test needs no window and checks only how a new group is named.
 */
#include "groups_fixture.h"


namespace groupstest {

namespace {

using Answer = std::optional<QList<fendal::UserModel>>;

// A picker opened and not awaited; `answer` is filled when it closes.
struct OpenPicker {
    // Shared, because the coroutine keeps its own copy of the struct and may end after the test
    // has dropped its one.
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    // Needed beside the answer: a picker still open and a cancelled one both leave the answer
    // empty, and only this flag tells them apart.
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

// The call as the picker reads it.
class FakeCall : public CallController {
public:
    // The getters answer from the public fields below, which a test sets to describe the call. The
    // other overrides do nothing, and the two coroutines finish at once.
    bool isCalling() const override { return calling; }
    QCoro::Task<> requestLeaveRoom() override { co_return; }
    void onHangUpCall() override {}
    void getUserList() override {}
    void handleMessage(fendal::MessageModelPtr, bool) override {}
    void changeToMiniFloat() override {}
    void joinFromChat(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override {}
    QCoro::Task<> callOut(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override { co_return; }
    bool isGroup() const override { return group; }
    qint64 groupId() const override { return id; }
    QStringList userListUuids() const override { return room; }
    bool calling = true;
    bool group = true;
    qint64 id = 0;
    // Uuids of those already in the call; the picker is expected to lock them.
    QStringList room;
};

QStringList uuidsOf(const QList<fendal::UserModel> &users)
{
    QStringList uuids;
    for (const fendal::UserModel &user : users)
        uuids << user.userUUid;
    return uuids;
}

} // namespace

class MemberPickerTest : public GroupsTest {
protected:
    // The returned answer is still empty, since the picker is open. Pass groupId for the purposes
    // that work on a group's members.
    OpenPicker open(PcSelectMemberType type, std::optional<qint64> groupId = std::nullopt)
    {
        if (!page)
            page = openMain();
        OpenPicker opened;
        auto *tool = registry().find<MemberPickerController>();
        EXPECT_TRUE(tool);
        // The lambda captures nothing and takes all it needs by value. Parameters are copied into
        // the coroutine's frame, whereas captures would die with the lambda when this function
        // returns, long before the picker closes.
        auto run = [](MemberPickerController *tool, PcSelectMemberType type, std::optional<qint64> groupId,
                      OpenPicker opened) -> QCoro::Task<> {
            auto picking = tool->show(type, groupId);
            *opened.answer = co_await std::move(picking);
            *opened.done = true;
        };
        fendal::runDetached(run(tool, type, groupId, opened), tool, QStringLiteral("picker test"));
        EXPECT_TRUE(testkit::waitUntil([&] { return pickerController() && pickerController()->loaded.value(); }));
        advance(50);
        return opened;
    }

    // The candidates as the list shows them (letter rows left out).
    QStringList shownUuids() const
    {
        // rowUsers has one entry for each row, and the entry is empty for a letter row.
        QStringList uuids;
        for (const auto &user : pickerPage()->rowUsers())
            if (user)
                uuids << user->userUUid;
        return uuids;
    }
    // The index counts letter rows too, so it also fits list()->rows(). It is -1 when the user is
    // not listed, and it must be looked up again once a search has changed the list.
    int rowOf(const QString &uuid) const
    {
        const auto &users = pickerPage()->rowUsers();
        for (int i = 0; i < users.size(); ++i)
            if (users[i] && users[i]->userUUid == uuid)
                return i;
        return -1;
    }
    // Returns void because ASSERT_GE needs that. The check stops only this helper, before onRowTap
    // could be called with -1.
    void tapRow(const QString &uuid)
    {
        const int row = rowOf(uuid);
        ASSERT_GE(row, 0) << uuid.toStdString();
        pickerPage()->list()->onRowTap(row);
    }
    QStringList friendUuids() const
    {
        QStringList uuids;
        for (const fendal::UserModel &user : testkit::ChatFixture(*world).friends())
            uuids << user.userUUid;
        return uuids;
    }
    // `keep` picks members by their member_type. An empty function keeps everyone, so a caller
    // that wants nobody must not call this at all.
    QStringList memberUuids(qint64 groupId, std::function<bool(int)> keep = {}) const
    {
        QStringList uuids;
        for (const QJsonValue &member : world->groupMembers(groupId, QString(), 0)) {
            const QJsonObject m = member.toObject();
            if (!keep || keep(int(m.value(QStringLiteral("member_type")).toInteger())))
                uuids << m.value(QStringLiteral("user_uuid")).toString();
        }
        return uuids;
    }
    QString me() const { return world->uuidOf(World::mainUserId); }
};

TEST_F(MemberPickerTest, CreateGroupOffersFriendsWithNothingLocked)
{
    open(PcSelectMemberType::createGroup);
    EXPECT_EQ(pickerPage()->title()->text(), tr(QStringLiteral("group_chat_created")));
    QStringList shown = shownUuids();
    QStringList friends = friendUuids();
    shown.sort();
    friends.sort();
    EXPECT_EQ(shown, friends);
    // The friends stand in letter order, with no letter rows between them.
    QStringList grouped;
    // Joins the letter groups in their own order. The unsorted comparison that follows proves the
    // rows keep that order, which the sorted one above cannot.
    for (const auto &[letter, users] : pickerController()->state.groupedUsers.value())
        for (const fendal::UserModel &user : users)
            grouped << user.userUUid;
    EXPECT_EQ(shownUuids(), grouped);
    for (const PickerRow &row : pickerPage()->list()->rows())
        EXPECT_FALSE(row.header) << row.text.toStdString();
    EXPECT_EQ(pickerPage()->list()->rows().size(), friends.size());
    EXPECT_TRUE(pickerController()->state.lockedUuids.isEmpty());
    EXPECT_EQ(pickerPage()->geometry().size(), QSize(PcSelectMemberPage::kWidth, PcSelectMemberPage::kHeight));
}

TEST_F(MemberPickerTest, AddingMembersLocksTheMembersAndNeverAnswersThem)
{
    OpenPicker opened = open(PcSelectMemberType::addGroupMember, World::hikersGroupId);
    EXPECT_EQ(pickerPage()->title()->text(), tr(QStringLiteral("select_members")));
    const QStringList members = memberUuids(World::hikersGroupId);
    QString lockedFriend, freeFriend;
    // Takes the first shown friend who is already a member and the first who is not, so the test
    // needs no fixed ids. Both must exist, or the taps below would mean nothing.
    for (const QString &uuid : shownUuids()) {
        if (members.contains(uuid) && lockedFriend.isEmpty())
            lockedFriend = uuid;
        if (!members.contains(uuid) && freeFriend.isEmpty())
            freeFriend = uuid;
    }
    ASSERT_FALSE(lockedFriend.isEmpty());
    ASSERT_FALSE(freeFriend.isEmpty());
    const int lockedRow = rowOf(lockedFriend);
    EXPECT_TRUE(pickerPage()->list()->rows().at(lockedRow).ticked);
    EXPECT_DOUBLE_EQ(pickerPage()->list()->rows().at(lockedRow).opacity, 0.45);
    // Tapping a locked row must neither untick it nor add it to the answer.
    tapRow(lockedFriend); // locked: stays, not chosen
    tapRow(freeFriend);
    EXPECT_TRUE(pickerPage()->list()->rows().at(lockedRow).ticked);
    pickerPage()->finishButton()->tapTarget()->onTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return *opened.done; }));
    ASSERT_TRUE(*opened.answer);
    // The first star opens the shared pointer, the second the optional, which was checked for a
    // value just above. A ticked but locked member is missing from the answer.
    EXPECT_EQ(uuidsOf(**opened.answer), QStringList{freeFriend});
    EXPECT_FALSE(registry().find<PcSelectMemberController>());
}

struct GroupPurposeCase {
    const char *name;
    PcSelectMemberType type;
    // Left empty, this means every member is a candidate.
    std::function<bool(int)> candidate;   // by member type
    // Left empty, this means nobody is locked, the opposite of what an empty `candidate` stands
    // for.
    std::function<bool(int)> locked;
};

class MemberPickerGroupTest : public MemberPickerTest, public ::testing::WithParamInterface<GroupPurposeCase> {};

TEST_P(MemberPickerGroupTest, OffersTheGroupsMembersButNeverTheUser)
{
    const GroupPurposeCase &c = GetParam();
    open(c.type, World::hikersGroupId);
    QStringList expected = memberUuids(World::hikersGroupId, c.candidate);
    // The user belongs to the group and is in the world's list, so the expectation has to drop
    // them as the picker does.
    expected.removeAll(me());
    QStringList shown = shownUuids();
    EXPECT_FALSE(shown.contains(me()));
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    QStringList locked = pickerController()->state.lockedUuids;
    // An empty filter would make memberUuids return everyone, so the case without locks is
    // answered with an empty list here.
    QStringList lockedExpected = c.locked ? memberUuids(World::hikersGroupId, c.locked) : QStringList();
    locked.sort();
    lockedExpected.sort();
    EXPECT_EQ(locked, lockedExpected);
}

// Each case varies one thing: all members with no locks, managers only, and all members with the
// types 1 and 3 locked.
INSTANTIATE_TEST_SUITE_P(
    Purposes, MemberPickerGroupTest,
    ::testing::Values(GroupPurposeCase{"removeGroupMember", PcSelectMemberType::removeGroupMember, {}, {}},
                      GroupPurposeCase{"removeGroupManager", PcSelectMemberType::removeGroupManager, [](int t) { return t == 3; }, {}},
                      GroupPurposeCase{"addGroupManager", PcSelectMemberType::addGroupManager, {},
                                       [](int t) { return t == 1 || t == 3; }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MemberPickerTest, AGroupCallOffersFiftyMembersAndTheOtherFriendsOnceWithTheRoomLocked)
{
    if (!page)
        page = openMain();
    auto made = std::make_unique<FakeCall>();
    // Ownership moves to the registry in the next line, so this plain pointer is kept to fill in
    // the call before the picker opens and reads it.
    FakeCall *call = made.get();
    registry().put<CallController>(std::move(made));
    call->id = World::communityGroupId;
    // The community group has 250 members, but only the first fifty are offered through it. A
    // friend outside those fifty still appears, as a friend.
    const QStringList members = memberUuids(World::communityGroupId).mid(0, 50);
    call->room = {members.at(3)};
    open(PcSelectMemberType::voiceCall);

    QStringList expected = members;
    expected.removeAll(me());
    // A friend who is also among the fifty is not added twice, which the comparison with the set's
    // size checks on the picker's side.
    for (const QString &uuid : friendUuids())
        if (!expected.contains(uuid))
            expected << uuid;
    QStringList shown = shownUuids();
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size());
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(pickerController()->state.lockedUuids, QStringList{members.at(3)});
    EXPECT_TRUE(pickerPage()->list()->rows().at(rowOf(members.at(3))).ticked);
}

TEST_F(MemberPickerTest, SearchTickingCancellingAndTiles)
{
    OpenPicker opened = open(PcSelectMemberType::createGroup);
    PcSelectMemberPage *picker = pickerPage();
    PcSelectMemberController *controller = pickerController();

    // Blanks find nothing.
    controller->state.searchController.setText(QStringLiteral("   "));
    EXPECT_TRUE(picker->emptyText()->isVisible());
    EXPECT_EQ(picker->emptyText()->text(), tr(QStringLiteral("no_search_result")));

    // Ticking from the results clears the search and shows the whole list, ticked.
    const fendal::UserModel first = testkit::ChatFixture(*world).friends().first();
    // Three letters of the nickname are enough to find the user; the result may hold others as
    // well, so only this user's presence is required.
    controller->state.searchController.setText(first.nickName.left(3));
    ASSERT_GE(rowOf(first.userUUid), 0);
    EXPECT_FALSE(picker->list()->rows().at(0).header);
    tapRow(first.userUUid);
    EXPECT_TRUE(controller->state.searchController.text().isEmpty());
    EXPECT_FALSE(picker->emptyText()->isVisible());
    // The row is looked up again because clearing the search has brought back the whole list and
    // its position may differ.
    EXPECT_TRUE(picker->list()->rows().at(rowOf(first.userUUid)).ticked);
    EXPECT_EQ(picker->count()->text(), QStringLiteral("1 ") + tr(QStringLiteral("contacts")));
    ASSERT_EQ(picker->tiles()->tiles().size(), 1);

    // The tile's remove control unticks it; "finished" is then inert.
    picker->tiles()->tiles().first()->removeButton()->onTap();
    EXPECT_FALSE(picker->list()->rows().at(rowOf(first.userUUid)).ticked);
    EXPECT_TRUE(picker->finishButton()->isDimmed());
    picker->finishButton()->tapTarget()->onTap();
    advance(50);
    // With nothing chosen, the tap must leave the picker open, so the coroutine has not gone on.
    EXPECT_FALSE(*opened.done);

    // Cancel answers none.
    picker->cancelButton()->tapTarget()->onTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return *opened.done; }));
    EXPECT_FALSE(*opened.answer);
}

TEST_F(MemberPickerTest, CreatingAGroupNamesItAndOpensIt)
{
    page = openMain();
    ASSERT_TRUE(conversations());
    // This action waits for the picker's answer, so it runs detached while the test ticks two
    // friends and finishes.
    fendal::runDetached(conversations()->onCreateGroupAction(), conversations(), QStringLiteral("create group test"));
    ASSERT_TRUE(testkit::waitUntil([&] { return pickerController() && pickerController()->loaded.value(); }));
    const QList<fendal::UserModel> friends = testkit::ChatFixture(*world).friends();
    tapRow(friends.at(0).userUUid);
    tapRow(friends.at(1).userUUid);
    api.clearRequests();
    pickerPage()->finishButton()->tapTarget()->onTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(QStringLiteral("core/channel/group/create")) == 1; }));
    const QJsonObject body = sent(QStringLiteral("core/channel/group/create")).first();
    // The user's own name comes first, then the friends in the order they were ticked, joined by
    // commas without spaces and cut by the same function the service offers.
    const QString expected = fendal::GroupChatService::cutName(world->nickOf(World::mainUserId) + QLatin1Char(',')
                                                               + friends.at(0).nickName + QLatin1Char(',') + friends.at(1).nickName);
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), expected);
    EXPECT_TRUE(testkit::waitUntil([&] { return chats().currentChatChannel.value().startsWith(QLatin1Char('g')); }));
}

// The name is built by a call on the class itself, so no window is opened. The two cases place the
// cut differently: first between two names, where the separating comma goes too, then inside an
// emoji, where 3 + 46 = 49 units remain.
TEST(CreateGroupName, IsCutAtFiftyWithoutSplittingACharacter)
{
    fendal::UserModel a;
    a.nickName = QString(47, QLatin1Char('a'));
    fendal::UserModel b;
    b.nickName = QStringLiteral("😀");
    // "me," (3) + 47 a's = 50, then ",😀": cut after fifty units.
    EXPECT_EQ(PcConversationController::createGroupName(QStringLiteral("me"), {a, b}), QStringLiteral("me,") + a.nickName);
    fendal::UserModel c;
    c.nickName = QString(46, QLatin1Char('c')) + QStringLiteral("😀");
    // The emoji would straddle the fiftieth unit: it is left out whole.
    EXPECT_EQ(PcConversationController::createGroupName(QStringLiteral("me"), {c}), QStringLiteral("me,") + QString(46, QLatin1Char('c')));
}

} // namespace groupstest
