/*
 * Loads, searches and answers a member picker whose candidates depend on why it was opened. A
 * detached load chooses one loader by purpose; the loaders fetch friends, group members or both,
 * fill the locked set where the purpose needs one, and hand the users to a shared step that sorts
 * them, builds the search keys and publishes the groups. Ticks live in two uuid sets, locked and
 * selected, and the selected users are also kept as a list in ticking order, which becomes the
 * answer. Results are published after testing a liveness token, since the controller can go away
 * while a request runs.
 */
#include "features/groups/select_member/pc_select_member_controller.h"

#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "group_chat/group_chat_service.h"
#include "manager/fendal_manager.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

namespace quorvi {

namespace {
// groupMembers drops members that fail this test, which is what lets the loaders dereference
// userUUid unchecked. A uuid alone is not enough: a member whose id is missing or 0 is rejected
// too.
bool usable(const fendal::GroupMemberModel &member)
{
    return member.userUUid && !member.userUUid->isEmpty() && member.userId && *member.userId != 0;
}
} // namespace

PcSelectMemberController::PcSelectMemberController(const PageContext &context, PcSelectMemberType selectType,
                                                   std::optional<qint64> groupId)
    : ContactsGrouping(context), selectType(selectType), groupId(groupId)
{
}

QString PcSelectMemberController::displayName(const fendal::UserModel &user)
{
    const QString remark = user.remark.value_or(QString());
    return remark.isEmpty() ? user.nickName : remark;
}

QString PcSelectMemberController::myUuid()
{
    // Login data that cannot be read gives an empty uuid instead of an exception, so the merge,
    // the filters and selectFriend can call this without a try of their own.
    try {
        return fendal().loginUserData().uuid();
    } catch (...) {
        fendal::dropFailure("PcSelectMemberController::myUuid");
        return {};
    }
}

// The account is switched before the base initialises, because friends, group members and the own
// uuid are all read through fendal(). Without a main instance the picker keeps the account it
// already has.
void PcSelectMemberController::onInit()
{
    // A call always rings from the main account, whichever account the window shows.
    if (selectType == PcSelectMemberType::voiceCall && pageContext().instances && pageContext().instances->main())
        setFendal(pageContext().instances->main());
    ContactsGrouping::onInit();
}

void PcSelectMemberController::onReady()
{
    ContactsGrouping::onReady();
    // The load is not awaited, so the user can type while it runs; _handleList repeats the search
    // once the candidates arrive.
    fendal::runDetached(load(), this, QStringLiteral("PcSelectMemberController::load"));
    connect(&state.searchController, &TextEditingController::textChanged, this, [this] { searchFriend(); });
}

QCoro::Task<> PcSelectMemberController::loadCandidates()
{
    // This is a plain function that returns the chosen loader's task, not a coroutine. The last
    // purpose breaks out to the final return, so a new purpose without its own case would also end
    // up loading managers to remove.
    switch (selectType) {
    case PcSelectMemberType::voiceCall:
        return _loadVoiceCallData();
    case PcSelectMemberType::createGroup:
        return getCombinedFriendAndGroupMembers();
    case PcSelectMemberType::addGroupMember:
        return _loadAddGroupMemberData();
    case PcSelectMemberType::removeGroupMember:
        return _loadRemoveGroupMemberData();
    case PcSelectMemberType::addGroupManager:
        return _loaAddGroupManagerData();
    case PcSelectMemberType::removeGroupManager:
        break;
    }
    return _loadRemoveGroupManagerData();
}

QCoro::Task<> PcSelectMemberController::load()
{
    const auto alive = liveness();
    auto loading = loadCandidates();
    co_await std::move(loading);
    // A loader that gave up after a failed request still completes normally, so this turns true
    // with an empty list as well.
    if (alive)
        loaded.set(true);
}

QString PcSelectMemberController::titleKey() const
{
    return selectType == PcSelectMemberType::createGroup ? QStringLiteral("group_chat_created")
                                                         : QStringLiteral("select_members");
}

// ---- loads ----

QCoro::Task<> PcSelectMemberController::_loadVoiceCallData()
{
    bool inCall = false;
    // Without a call controller the defaults stand: no group, nobody locked and no running call,
    // which leads to the plain friend list.
    if (auto *call = window().registry().find<CallController>()) {
        state.isGroup = call->isGroup();
        state.groupId = call->groupId();
        state.lockedUuids = call->userListUuids();
        inCall = call->isCalling();
    }
    // The set repeats lockedUuids for quick lookups; ticks, dimming and the refusal to select read
    // the set, so both must change together.
    m_locked = QSet<QString>(state.lockedUuids.cbegin(), state.lockedUuids.cend());
    // A running call offers friends as well as members. Before the call runs, a group call offers
    // just its members and any other call just the friends.
    if (inCall) {
        auto loading = getCombinedFriendAndGroupMembers();
        co_await std::move(loading);
    } else {
        auto loading = getServerGroupMembers();
        co_await std::move(loading);
    }
}

QCoro::Task<QList<fendal::UserModel>> PcSelectMemberController::getFriendList()
{
    auto reading = fendal().user().fetchAllFriends();
    QList<fendal::UserModel> friends = co_await std::move(reading);
    // The marks come from m_locked as it stands now, so a loader has to fill the set before it
    // asks for friends.
    for (fendal::UserModel &user : friends)
        user.isSelected = m_locked.contains(user.userUUid);
    co_return friends;
}

QCoro::Task<QList<fendal::GroupMemberModel>> PcSelectMemberController::getGroupMembersFromServer()
{
    // This uses the group id taken from the call, not the constructor's groupId, which serves the
    // group purposes. A reply without a list counts as an empty one.
    auto asking = fendal().groupChat().fetchGroupMemberList(state.groupId, cancelToken());
    const fendal::GroupMembersModel page = co_await std::move(asking);
    co_return page.list.value_or(QList<fendal::GroupMemberModel>());
}

QCoro::Task<> PcSelectMemberController::getCombinedFriendAndGroupMembers()
{
    const auto alive = liveness();
    OverlayHost &overlay = window().overlay();
    overlay.showLoading();
    QList<fendal::GroupMemberModel> members;
    QList<fendal::UserModel> friends;
    // One failed request drops the whole load: even if the other succeeded, neither list is shown
    // and the candidates stay as they were.
    try {
        // Both requests run at once in a group call.
        auto friendsTask = getFriendList();
        // A QCoro::Task starts running when it is created, so the member request is already under
        // way before the friends are awaited. Awaiting friendsTask above this branch would make
        // the two run one after the other.
        if (state.isGroup) {
            auto membersTask = getGroupMembersFromServer();
            friends = co_await std::move(friendsTask);
            members = co_await std::move(membersTask);
        } else {
            friends = co_await std::move(friendsTask);
        }
    } catch (...) {
        if (alive)
            overlay.dismissLoading();
        fendal::dropFailure("PcSelectMemberController::getCombinedFriendAndGroupMembers");
        co_return;
    }
    if (!alive)
        co_return;
    overlay.dismissLoading();
    auto handling = _handleList(mergeAndDeduplicateFriends(members, std::move(friends)));
    co_await std::move(handling);
}

// Fills just one of the two lists, members for a group and friends otherwise, and passes the other
// one empty to the same merge, which still removes the signed-in user and duplicates.
QCoro::Task<> PcSelectMemberController::getServerGroupMembers()
{
    const auto alive = liveness();
    OverlayHost &overlay = window().overlay();
    overlay.showLoading();
    QList<fendal::GroupMemberModel> members;
    QList<fendal::UserModel> friends;
    try {
        if (state.isGroup) {
            auto asking = getGroupMembersFromServer();
            members = co_await std::move(asking);
        } else {
            auto reading = getFriendList();
            friends = co_await std::move(reading);
        }
    } catch (...) {
        if (alive)
            overlay.dismissLoading();
        fendal::dropFailure("PcSelectMemberController::getServerGroupMembers");
        co_return;
    }
    if (!alive)
        co_return;
    overlay.dismissLoading();
    auto handling = _handleList(mergeAndDeduplicateFriends(members, std::move(friends)));
    co_await std::move(handling);
}

QList<fendal::UserModel> PcSelectMemberController::mergeAndDeduplicateFriends(const QList<fendal::GroupMemberModel> &members,
                                                                               QList<fendal::UserModel> friends) const
{
    // myUuid is not const, hence the cast in this const method.
    const QString me = const_cast<PcSelectMemberController *>(this)->myUuid();
    QList<fendal::UserModel> merged;
    merged.reserve(members.size() + friends.size());
    QSet<QString> seen;
    seen.reserve(members.size() + friends.size());
    // Members go first so that their data wins over a friend's. With me = A, members A, B and
    // friends B, C, the result is B, C: A is skipped, B is built from the member record, and the
    // friend record of B is found in seen.
    for (const fendal::GroupMemberModel &member : members) {
        const QString uuid = member.userUUid.value_or(QString());
        if (uuid == me || seen.contains(uuid))
            continue;
        fendal::UserModel user;
        user.nickName = member.nickName.value_or(QString());
        user.randomNo = member.randomNo.value_or(QString());
        user.userUUid = uuid;
        user.userId = member.userId.value_or(0);
        user.avatar = member.avatar;
        user.sex = member.sex;
        user.status = member.status;
        user.remark = member.friendRemark;
        user.channel = member.selfChannelName;
        seen.insert(uuid);
        merged << user;
    }
    for (fendal::UserModel &user : friends) {
        if (user.userUUid == me || seen.contains(user.userUUid))
            continue;
        seen.insert(user.userUUid);
        merged << std::move(user);
    }
    return merged;
}

QCoro::Task<std::optional<QList<fendal::GroupMemberModel>>> PcSelectMemberController::groupMembers()
{
    // An empty optional tells the callers to stop and leave the lists alone. An empty list is a
    // valid answer: adding members then goes on to load the friends with nobody locked.
    if (!groupId)
        co_return std::nullopt;
    std::optional<fendal::GroupModel> group;
    const auto alive = liveness();
    try {
        auto reading = fendal().groupChat().fetchGroupInfo(*groupId);
        group = co_await std::move(reading);
        // A stored group without its members (the group list stores none) is read from the
        // server: an empty picker for a group that has members would be wrong.
        if (alive && group && (!group->list || group->list->isEmpty())) {
            auto asking = fendal().groupChat().fetchGroupInfoLatest(*groupId, cancelToken());
            group = co_await std::move(asking);
        }
    } catch (...) {
        // The group purposes report nothing and leave the lists as they were.
        fendal::dropFailure("PcSelectMemberController::groupMembers");
        co_return std::nullopt;
    }
    if (!group || !group->list)
        co_return std::nullopt;
    QList<fendal::GroupMemberModel> members;
    for (const fendal::GroupMemberModel &member : *group->list)
        if (usable(member))
            members << member;
    co_return members;
}

// The signed-in user is left out before keep is asked, so a filter need not care about that case.
QList<fendal::UserModel> PcSelectMemberController::candidatesOf(
    const QList<fendal::GroupMemberModel> &members, const std::function<bool(const fendal::GroupMemberModel &)> &keep) const
{
    const QString me = const_cast<PcSelectMemberController *>(this)->myUuid();
    QList<fendal::UserModel> users;
    for (const fendal::GroupMemberModel &member : members)
        if (member.userUUid.value_or(QString()) != me && keep(member))
            users << fendal::UserModel::fromGroupMember(member);
    return users;
}

QCoro::Task<> PcSelectMemberController::_loadAddGroupMemberData()
{
    const auto alive = liveness();
    auto reading = groupMembers();
    const std::optional<QList<fendal::GroupMemberModel>> members = co_await std::move(reading);
    if (!alive || !members)
        co_return;
    // The members are locked, not offered: the candidates are the friends. With members A, B and
    // friends B, C, the picker shows B ticked and dimmed and C free to choose.
    state.lockedUuids.clear();
    for (const fendal::GroupMemberModel &member : *members)
        state.lockedUuids << *member.userUUid;
    // This has to precede getFriendList and _handleList, which both read m_locked to mark the
    // users.
    m_locked = QSet<QString>(state.lockedUuids.cbegin(), state.lockedUuids.cend());
    QList<fendal::UserModel> friends;
    try {
        auto friending = getFriendList();
        friends = co_await std::move(friending);
    } catch (...) {
        fendal::dropFailure("PcSelectMemberController::_loadAddGroupMemberData");
        co_return;
    }
    if (!alive)
        co_return;
    auto handling = _handleList(friends);
    co_await std::move(handling);
}

QCoro::Task<> PcSelectMemberController::_loadRemoveGroupMemberData()
{
    const auto alive = liveness();
    auto reading = groupMembers();
    const std::optional<QList<fendal::GroupMemberModel>> members = co_await std::move(reading);
    if (!alive || !members)
        co_return;
    // Nobody is locked for this purpose; each usable member except the signed-in user can be
    // chosen.
    auto handling = _handleList(candidatesOf(*members, [](const auto &) { return true; }));
    co_await std::move(handling);
}

QCoro::Task<> PcSelectMemberController::_loaAddGroupManagerData()
{
    const auto alive = liveness();
    auto reading = groupMembers();
    const std::optional<QList<fendal::GroupMemberModel>> members = co_await std::move(reading);
    if (!alive || !members)
        co_return;
    state.lockedUuids.clear();
    for (const fendal::GroupMemberModel &member : *members) {
        const qint64 type = member.memberType.value_or(0);
        // Types 1 and 3 stay visible but cannot be chosen. For members of types 1, 3 and 0 the
        // first two are dimmed and the third is free; a missing type counts as 0.
        if (type == 1 || type == 3)
            state.lockedUuids << *member.userUUid;
    }
    m_locked = QSet<QString>(state.lockedUuids.cbegin(), state.lockedUuids.cend());
    auto handling = _handleList(candidatesOf(*members, [](const auto &) { return true; }));
    co_await std::move(handling);
}

QCoro::Task<> PcSelectMemberController::_loadRemoveGroupManagerData()
{
    const auto alive = liveness();
    auto reading = groupMembers();
    const std::optional<QList<fendal::GroupMemberModel>> members = co_await std::move(reading);
    if (!alive || !members)
        co_return;
    // The counterpart of _loaAddGroupManagerData: of members with types 1, 3 and 0, just the one
    // with type 3 is offered, and none is locked.
    auto handling = _handleList(candidatesOf(*members, [](const fendal::GroupMemberModel &member) {
        return member.memberType.value_or(0) == 3;
    }));
    co_await std::move(handling);
}

// The list is taken by value so that it lives in the coroutine frame while the sort is awaited. An
// empty list returns at once and leaves the earlier candidates in place.
QCoro::Task<> PcSelectMemberController::_handleList(QList<fendal::UserModel> users)
{
    if (users.isEmpty())
        co_return;
    const auto alive = liveness();
    // Users built from group members have not been matched against m_locked yet, so the marks are
    // set here for all sources alike.
    for (fendal::UserModel &user : users)
        user.isSelected = m_locked.contains(user.userUUid);
    auto sorting = sortAndGroupAsync(std::move(users));
    Sorted sorted = co_await std::move(sorting);
    if (!alive)
        co_return;
    state.allUsers = std::move(sorted.users);
    // The keys follow the sorted order of allUsers, because searchFriend pairs the two by index.
    // Replacing or reordering one without the other would return the wrong users.
    m_searchKeys.clear();
    m_searchKeys.reserve(state.allUsers.size());
    for (const fendal::UserModel &user : std::as_const(state.allUsers))
        m_searchKeys << displayName(user).toLower();
    // The groups are published after allUsers and the keys, so a subscriber that reacts to them
    // finds the new data complete.
    state.groupedUsers.update([&](ContactGroups &groups) { groups = std::move(sorted.groups); });
    if (!state.searchController.text().isEmpty())
        searchFriend();
}

// ---- choosing ----

void PcSelectMemberController::changedSelection()
{
    // The groups themselves have not changed; the refresh makes their subscribers redraw the
    // ticks.
    state.groupedUsers.refresh();
    // Emptying the field fires textChanged when there was text, which runs searchFriend and brings
    // back the full list after a pick from the results.
    state.searchController.clear();
}

void PcSelectMemberController::selectFriend(const fendal::UserModel &user)
{
    // Locked users are refused here, which is what keeps them out of selectedUsers and so out of
    // the answer.
    if (m_locked.contains(user.userUUid) || user.userUUid == myUuid())
        return;
    // QSet::remove reports whether the uuid was there, so one lookup both unticks and decides the
    // branch. The set changes before the list because the list's subscribers read isSelected. The
    // reference may point into the page's own rows, which are rebuilt on that notification, so
    // user must not be read afterwards.
    if (m_selected.remove(user.userUUid)) {
        state.selectedUsers.update([&](QList<fendal::UserModel> &list) {
            list.removeIf([&](const fendal::UserModel &u) { return u.userUUid == user.userUUid; });
        });
    } else {
        m_selected.insert(user.userUUid);
        fendal::UserModel ticked = user;
        ticked.isSelected = true;
        state.selectedUsers.append(ticked);
    }
    changedSelection();
}

void PcSelectMemberController::deleteSelectedFriend(const fendal::UserModel &user)
{
    // As in selectFriend, the set changes before the list is published. Deleting a user who is not
    // selected changes neither.
    m_selected.remove(user.userUUid);
    state.selectedUsers.update([&](QList<fendal::UserModel> &list) {
        list.removeIf([&](const fendal::UserModel &u) { return u.userUUid == user.userUUid; });
    });
    changedSelection();
}

qreal PcSelectMemberController::getOpacity(const fendal::UserModel &user) const
{
    return m_locked.contains(user.userUUid) ? 0.45 : 1.0;
}

void PcSelectMemberController::searchFriend()
{
    // The needle is trimmed and lower-cased to match the stored keys, so " Ann " finds a user
    // shown as "Joanna".
    const QString needle = state.searchController.text().trimmed().toLower();
    if (needle.isEmpty()) {
        if (!state.searchResults.isEmpty())
            state.searchResults.clear();
        else
            state.searchResults.refresh();
        return;
    }
    QList<fendal::UserModel> found;
    for (qsizetype i = 0; i < state.allUsers.size(); ++i)
        if (m_searchKeys[i].contains(needle))
            found << state.allUsers[i];
    state.searchResults.assign(std::move(found));
}

void PcSelectMemberController::finish()
{
    // With nothing ticked the dialog stays open.
    if (state.selectedUsers.isEmpty())
        return;
    if (close)
        close(state.selectedUsers.value());
}

void PcSelectMemberController::onCancel()
{
    if (close)
        close(std::nullopt);
}

} // namespace quorvi
