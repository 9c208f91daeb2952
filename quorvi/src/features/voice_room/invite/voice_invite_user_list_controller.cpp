/*
 * Gathers the people who can be invited to a voice room and tracks who is picked. Opening fetches
 * friends, plus group members in a group room, merges them by keyOf, sorts them by letter and
 * publishes them in userList. A change of searchText filters userList into searchList. A pick
 * flips the entry in userList first and then brings selectedList in line with it, so userList is
 * the reference for ticks. inviteFriend goes back with selectedList as the result. The room has to
 * be in the state before loading starts, as it decides what is fetched and who is locked.
 */
#include "features/voice_room/invite/voice_invite_user_list_controller.h"

#include "base/overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "group_chat/group_chat_service.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QHash>
#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcInvite, "quorvi.voice.invite")

// "#" goes after the letters.
int letterRank(const QString &tag) { return tag == QStringLiteral("#") ? 1 : 0; }

// Search looks at the remark when there is a non-empty one, otherwise at the nickname, never at
// both.
QString searchName(const fendal::UserModel &user)
{
    return user.remark && !user.remark->isEmpty() ? *user.remark : user.nickName;
}
} // namespace

const QList<fendal::VoiceRoomUserModel> &UserListState::roomUserList() const
{
    // Static because the method returns a reference, which has to outlive the call.
    static const QList<fendal::VoiceRoomUserModel> none;
    return room ? room->userList.value() : none;
}

VoiceInviteUserListController::VoiceInviteUserListController(const PageContext &context, VoiceCallManager *manager)
    : BaseController(context), m_manager(manager)
{
}

void VoiceInviteUserListController::onInit()
{
    BaseController::onInit();
    if (m_manager) {
        m_state.room = m_manager->roomStatePtr();
        m_state.isGroup = m_state.room->isGroup;
        m_state.groupId = m_state.room->groupId;
    }
    fendal::runDetached(getCombinedFriendAndGroupMembers(), this, QStringLiteral("VoiceInviteUserListController load"));
    m_state.searchText.subscribe(this, [this](const QString &) { searchFriend(); });
}

void VoiceInviteUserListController::onClose()
{
    m_state.userList.clear();
    m_state.selectedList.clear();
    BaseController::onClose();
}

QString VoiceInviteUserListController::ownUuid()
{
    try {
        return fendal().loginUserData().uuid();
    } catch (...) {
        // The empty string returned after a failure makes the merge filter nobody out, so the list
        // still loads.
        fendal::dropFailure("VoiceInviteUserListController::ownUuid");
        return QString();
    }
}

QString VoiceInviteUserListController::keyOf(const fendal::UserModel &user)
{
    // Members without a UUID stay apart, each under its user id.
    return user.userUUid.isEmpty() ? QStringLiteral("id:") + QString::number(user.userId) : user.userUUid;
}

bool VoiceInviteUserListController::isInRoom(const fendal::UserModel &user) const
{
    // A room user without a UUID reads as an empty string below, so an empty UUID here would match
    // that user by mistake.
    if (user.userUUid.isEmpty())
        return false;
    const QList<fendal::VoiceRoomUserModel> &room = m_state.roomUserList();
    return std::any_of(room.cbegin(), room.cend(),
                       [&user](const fendal::VoiceRoomUserModel &u) { return u.userUuid.value_or(QString()) == user.userUUid; });
}

QCoro::Task<> VoiceInviteUserListController::getCombinedFriendAndGroupMembers()
{
    const auto alive = liveness();
    OverlayHost &overlay = window().overlay();
    // The overlay may be gone by the time the fetches finish, so after the awaits it is reached
    // only through this guarded pointer.
    const QPointer<OverlayHost> layer(&overlay);
    overlay.showLoading();
    try {
        QList<fendal::GroupMemberModel> members;
        QList<fendal::UserModel> friends;
        if (m_state.isGroup) {
            // Both at once.
            auto membersTask = getFriendListFromServer();
            // QCoro tasks start running when called, so the friends are already being fetched
            // while the members are awaited. Awaiting each call directly would put the two
            // requests one after the other.
            auto friendsTask = getFriendList();
            members = co_await std::move(membersTask);
            friends = co_await std::move(friendsTask);
        } else {
            auto friendsTask = getFriendList();
            friends = co_await std::move(friendsTask);
        }
        if (layer)
            layer->dismissLoading();
        // The loading layer belongs to the window, so it is dismissed even if this controller has
        // gone. The check must come before the merge, which writes to the state.
        if (!alive)
            co_return;
        mergeAndDeduplicateFriends(members, friends);
    } catch (...) {
        if (layer)
            layer->dismissLoading();
        qCWarning(lcInvite).noquote() << "Error occurred while combining friend and group members: "
                                      << fendal::describeException(std::current_exception());
    }
}

QCoro::Task<QList<fendal::UserModel>> VoiceInviteUserListController::getFriendList()
{
    auto fetch = fendal().user().fetchAllFriends();
    QList<fendal::UserModel> friends = co_await std::move(fetch);
    for (fendal::UserModel &f : friends)
        f.isSelected = isInRoom(f);
    co_return friends;
}

QCoro::Task<QList<fendal::GroupMemberModel>> VoiceInviteUserListController::getFriendListFromServer()
{
    auto fetch = fendal().groupChat().fetchGroupMemberList(m_state.groupId, cancelToken());
    const fendal::GroupMembersModel answer = co_await std::move(fetch);
    co_return answer.list.value_or(QList<fendal::GroupMemberModel>());
}

void VoiceInviteUserListController::mergeAndDeduplicateFriends(const QList<fendal::GroupMemberModel> &members,
                                                               const QList<fendal::UserModel> &friends)
{
    const QString own = ownUuid();
    QList<fendal::UserModel> merged;
    // Maps a key to its place in merged. Replacing writes into that same place, so the order of
    // first appearance holds: members A, B and friends B, C give A, B, C, with B taken from the
    // group.
    QHash<QString, qsizetype> index;
    const auto put = [&](fendal::UserModel user, bool replace) {
        const QString key = keyOf(user);
        const auto at = index.constFind(key);
        if (at != index.constEnd()) {
            if (replace)
                merged[*at] = std::move(user);
            return;
        }
        index.insert(key, merged.size());
        merged.append(std::move(user));
    };
    for (const fendal::GroupMemberModel &member : members) {
        // Without the test for an empty own UUID, members lacking a UUID would compare equal to it
        // and be dropped.
        if (!own.isEmpty() && member.userUUid.value_or(QString()) == own)
            continue;
        put(fendal::UserModel::fromGroupMember(member), true);
    }
    // A group member wins over the same friend.
    for (const fendal::UserModel &f : friends) {
        if (!own.isEmpty() && f.userUUid == own)
            continue;
        put(f, false);
    }
    for (fendal::UserModel &user : merged)
        user.isSelected = isInRoom(user);
    // _handleList returns early on an empty list, so this assignment is the one that publishes an
    // empty result and replaces old entries.
    m_state.userList.assign(merged);
    _handleList(merged);
}

void VoiceInviteUserListController::_handleList(QList<fendal::UserModel> list)
{
    if (list.isEmpty())
        return;
    QList<std::pair<QString, fendal::UserModel>> tagged;
    tagged.reserve(list.size());
    for (fendal::UserModel &user : list)
        tagged.append({user.getSuspensionTag(), std::move(user)});
    // A stable sort keeps the merged order within a letter, so group members stay ahead of
    // friends. Tags #, B, A, B become A, B, B, #.
    std::stable_sort(tagged.begin(), tagged.end(), [](const auto &a, const auto &b) {
        const int ra = letterRank(a.first), rb = letterRank(b.first);
        return ra != rb ? ra < rb : a.first < b.first;
    });
    QList<fendal::UserModel> sorted;
    sorted.reserve(tagged.size());
    QString last;
    for (auto &[tag, user] : tagged) {
        // The first row of each run of equal tags carries the header: A, B, B, # gives true, true,
        // false, true. The test for an empty list opens the first band even if its tag is an empty
        // string.
        user.isShowSuspension = sorted.isEmpty() || tag != last;
        last = tag;
        sorted.append(std::move(user));
    }
    m_state.userList.assign(std::move(sorted));
}

void VoiceInviteUserListController::searchFriend()
{
    const QString text = m_state.searchText().trimmed();
    if (text.isEmpty()) {
        m_state.searchList.clear();
        return;
    }
    const QString needle = text.toLower();
    QList<fendal::UserModel> found;
    for (const fendal::UserModel &user : m_state.userList.value())
        if (searchName(user).toLower().contains(needle))
            found.append(user);
    // These are copies in list order, holding the tick each candidate had when the search ran.
    m_state.searchList.assign(std::move(found));
}

void VoiceInviteUserListController::selectFriend(const fendal::UserModel &user)
{
    // Users in the room can be neither picked nor unpicked.
    if (isInRoom(user))
        return;
    const QString key = keyOf(user);
    bool selected = false;
    fendal::UserModel picked = user;
    m_state.userList.update([&](QList<fendal::UserModel> &list) {
        for (fendal::UserModel &u : list)
            if (keyOf(u) == key) {
                u.isSelected = !u.isSelected;
                selected = u.isSelected;
                // Copied after the flip, so the entry added to selectedList is marked as selected
                // too.
                picked = u;
                break;
            }
    });
    // If the key was not found above, selected is still false and this only removes, so an unknown
    // user is never added.
    m_state.selectedList.update([&](QList<fendal::UserModel> &list) {
        if (selected)
            list.append(picked);
        else
            list.removeIf([&key](const fendal::UserModel &u) { return keyOf(u) == key; });
    });
    scrollToMax();
    m_state.searchText.set(QString());
    m_state.searchList.clear();
}

double VoiceInviteUserListController::getOpacity(const fendal::UserModel &user) const
{
    return isInRoom(user) ? kInRoomOpacity : 1.0;
}

void VoiceInviteUserListController::scrollToMax()
{
    const QPointer<VoiceInviteUserListController> self(this);
    // The strip's end depends on its width, which changes with the selection, so the delay leaves
    // time for the new size to apply before the signal.
    fendal::ClockTimer::singleShot(kScrollDelayMs, this, [self] {
        if (self && !self->isClosed())
            Q_EMIT self->scrollToMaxRequested();
    });
}

void VoiceInviteUserListController::inviteFriend()
{
    if (Router *router = window().router())
        router->back(QVariant::fromValue(m_state.selectedList.value()));
}

QStringList VoiceInviteUserListController::indexLetters() const
{
    QStringList letters;
    for (const fendal::UserModel &user : m_state.userList.value()) {
        const QString tag = user.getSuspensionTag();
        // In a sorted list equal tags are neighbours, so comparing with the last letter skips most
        // of the full lookups. The lookup keeps letters unique if they are not.
        if (letters.isEmpty() || letters.last() != tag)
            if (!letters.contains(tag))
                letters.append(tag);
    }
    return letters;
}

} // namespace quorvi
