/*
 * Loads the friends, groups, service accounts and the newest friend application for the contacts
 * views, and carries out the actions started there. loadData() starts the requests side by side;
 * friends take a longer way, as the remote sync only updates the store and its event makes
 * getLocalFriendList() read, sort and publish them. The desktop controller adds the grouped list,
 * the choice of panes and the answering of applications. Coroutines take a liveness token before
 * waiting and leave the members alone once it has lapsed.
 */
#include "features/contacts/contact_controllers.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/window_context.h"
#include "event/im_event_bus.h"
#include "features/contacts/user_info/friend_requests.h"
#include "features/contacts/user_info/pc_user_detail_view.h"
#include "group_chat/group_chat_service.h"
#include "i18n/translations.h"
#include "manager/chat_navigation.h"
#include "manager/desktop_integration.h"
#include "user/user_service.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

namespace quorvi {

namespace {

// The toast or pop-up after an answer follows the loading's close by this much.
constexpr int kAnswerMessageDelayMs = 100;

// Rx::set compares; these models have no equality, and every change is news to the views.
template<typename T>
void assign(Rx<T> &target, T value)
{
    target.update([&](T &held) { held = std::move(value); });
}

// Passed to fetchConversationList() so that the selection happens in the query, not in a loop over
// the rows here.
const QString kServiceChannelPrefix = QStringLiteral("chsn");

} // namespace

ContactBaseController::ContactBaseController(const PageContext &context, DesktopIntegration &desktop, QObject *parent)
    : ContactsGrouping(context, parent), m_desktop(desktop)
{
}

// onClose() normally ends the subscription already. Disconnecting a second time is harmless in Qt
// and covers a controller destroyed without being closed.
ContactBaseController::~ContactBaseController() { QObject::disconnect(_subscription); }

void ContactBaseController::onInit()
{
    BaseController::onInit();
    // Shows the stored friends without waiting for the remote sync that loadData() starts next.
    fendal::runDetached(getLocalFriendList(), this, QStringLiteral("ContactBaseController::getLocalFriendList"));
    loadData();
    try {
        // Each change of the stored user list, including the one the sync brings, leads back to
        // getLocalFriendList(). If subscribing throws, the controller goes on without these
        // updates.
        _subscription = fendal().onUserListUpdate().listen(this, [this] { handleUserListUpdate(); });
    } catch (...) {
        fendal::dropFailure("ContactBaseController::onInit");
    }
}

void ContactBaseController::onClose()
{
    QObject::disconnect(_subscription);
    BaseController::onClose();
}

// Can be called again at any time to refresh. The parts run detached, so a slow or failed one does
// not hold up the others.
void ContactBaseController::loadData()
{
    fendal::runDetached(requestNewFriendApplyCount(), this, QStringLiteral("ContactBaseController::requestNewFriendApplyCount"));
    _requestFriendList();
    fendal::runDetached(getGroupList(), this, QStringLiteral("ContactBaseController::getGroupList"));
    fendal::runDetached(getServiceList(), this, QStringLiteral("ContactBaseController::getServiceList"));
}

void ContactBaseController::_requestFriendList()
{
    // The sync stores the friends; the store's user-list event reloads the local list.
    fendal().user().updateUserListFromRemote();
}

// Publishes the list as soon as it arrives and only then fills in missing members, so the view
// need not wait for the extra requests. A failed call leaves the previous list in place.
QCoro::Task<> ContactBaseController::getGroupList()
{
    const auto alive = liveness();
    auto request = fendal().groupChat().fetchGroupList();
    auto call = callDataService<QList<fendal::GroupModel>>(std::move(request), {.showLoad = false});
    const CallResult<QList<fendal::GroupModel>> groups = co_await std::move(call);
    if (!alive || !groups)
        co_return;
    groupList.assign(*groups);
    co_await _loadMembersOfUnnamedGroups();
}

// Fetches details for groups that have neither a name nor members, then reads the stored list
// again and publishes it. Example: of group 5 with a name, group 6 with neither and group 7 with
// members only, just 6 is asked for.
QCoro::Task<> ContactBaseController::_loadMembersOfUnnamedGroups()
{
    const auto alive = liveness();
    QList<qint64> missing;
    for (const fendal::GroupModel &group : groupList.value()) {
        const bool unnamed = !group.name || group.name->isEmpty();
        const bool noMembers = !group.list || group.list->isEmpty();
        if (unnamed && noMembers && group.id && !m_membersAsked.contains(*group.id)) {
            // Marked before the request goes out, so an id is asked for at most once in this
            // controller's life, even if the request fails or another refresh runs meanwhile.
            m_membersAsked.insert(*group.id);
            missing << *group.id;
        }
    }
    if (missing.isEmpty())
        co_return;
    fendal::GroupChatService &groups = fendal().groupChat();
    // One request at a time; a failed one is dropped and the loop moves on to the next id.
    for (qint64 id : std::as_const(missing)) {
        try {
            auto refreshing = groups.fetchGroupInfoLatest(id, cancelToken());
            co_await std::move(refreshing);
        } catch (...) {
            fendal::dropFailure("ContactBaseController::_loadMembersOfUnnamedGroups");
        }
        // Tested after each wait, failed or not, because the next round calls cancelToken() on
        // this controller.
        if (!alive)
            co_return;
    }
    // One read after the loop picks up whatever the requests stored, rather than publishing the
    // list once per group.
    auto reading = fendal().groupChat().fetchGroupList(false);
    const QList<fendal::GroupModel> stored = co_await std::move(reading);
    if (alive)
        groupList.assign(stored);
}

QCoro::Task<> ContactBaseController::getServiceList()
{
    // The service accounts the account talks with: its stored service-account conversations.
    const auto alive = liveness();
    QList<fendal::ConversationModel> rows;
    try {
        // Only the service accounts' rows: the whole list can be thousands.
        auto reading = fendal().conversation().fetchConversationList(kServiceChannelPrefix);
        rows = co_await std::move(reading);
    } catch (...) {
        fendal::dropFailure("ContactBaseController::getServiceList");
        co_return;
    }
    if (!alive)
        co_return;
    // Only the name and the avatar are carried over, and a missing one becomes an empty string.
    // The list is published whole, so a failed read above leaves the earlier accounts standing.
    QList<fendal::ServiceModel> services;
    for (const fendal::ConversationModel &row : std::as_const(rows)) {
        fendal::ServiceModel service;
        service.serviceName = row.name.value_or(QString());
        service.serviceAvatar = row.avatar.value_or(QString());
        services << service;
    }
    serviceList.assign(std::move(services));
}

// Passes the number of open applications to the desktop integration and brings newFriendList into
// line with it. dealFriend() calls this after each successful answer, which makes the next
// application take the place of the answered one.
QCoro::Task<> ContactBaseController::requestNewFriendApplyCount()
{
    const auto alive = liveness();
    auto request = fendal().user().fetchNewFriendsApplyAccount(cancelToken());
    auto call = callDataService<qint64>(std::move(request), {.showLoad = false});
    const CallResult<qint64> count = co_await std::move(call);
    if (!alive || !count)
        co_return;
    m_desktop.setNewFriendApplyCount(*count);
    // With nothing open the list is emptied without another request; otherwise it is fetched
    // again. A failed count returns above and changes neither the desktop's number nor the list.
    if (*count < 1)
        newFriendList.clear();
    else
        co_await _requestNewFriendList();
}

QCoro::Task<> ContactBaseController::_requestNewFriendList()
{
    const auto alive = liveness();
    // The newest application only: answering it brings the next.
    auto request = fendal().user().fetchNewFriendsList(1, cancelToken());
    auto call = callDataService<QList<fendal::NewFriendModel>>(std::move(request), {.showLoad = false});
    const CallResult<QList<fendal::NewFriendModel>> applications = co_await std::move(call);
    if (alive && applications)
        newFriendList.assign(*applications);
}

void ContactBaseController::handleUserListUpdate()
{
    fendal::runDetached(getLocalFriendList(), this, QStringLiteral("ContactBaseController::getLocalFriendList"));
}

// Reads the stored friends, has them sorted and hands the result to applyFriends(). User-list
// events can start several runs that overlap, hence the numbering.
QCoro::Task<> ContactBaseController::getLocalFriendList()
{
    const auto alive = liveness();
    // Example: run 4 is still reading when an event starts run 5; run 4 then finds 5 instead of 4
    // and stops. The test after the read saves a useless sort, the one after the sort keeps old
    // data from being published.
    const quint64 generation = ++m_friendGeneration;
    auto reading = fendal().user().fetchAllFriends();
    QList<fendal::UserModel> friends = co_await std::move(reading);
    if (!alive || generation != m_friendGeneration)
        co_return;
    // Sorted (and grouped) off the event loop.
    auto sorting = sortAndGroupAsync(std::move(friends));
    Sorted sorted = co_await std::move(sorting);
    // A reload started later wins, whichever finishes first.
    if (!alive || generation != m_friendGeneration)
        co_return;
    applyFriends(std::move(sorted));
}

void ContactBaseController::applyFriends(Sorted sorted) { friendList.assign(std::move(sorted.users)); }

// ---- desktop ----

void PcContactListLink::loadData() { m_controller.loadData(); }

PcContactController::PcContactController(const PageContext &context, DesktopIntegration &desktop, ChatNavigation &chats,
                                         QObject *parent)
    : ContactBaseController(context, desktop, parent), m_chats(chats)
{
}

// Extends the base version, which publishes the flat list, with the groups from the same sort, so
// both views show the same set of friends.
void PcContactController::applyFriends(Sorted sorted)
{
    // Taken out first, because the base call below consumes sorted.
    ContactGroups groups = std::move(sorted.groups);
    ContactBaseController::applyFriends(std::move(sorted));
    assign(groupedFriends, std::move(groups));
}

// Makes the user the current selection and opens the detail pane. The detail controller is given
// the user before the pane is switched.
void PcContactController::showUserInfo(const fendal::UserModel &user)
{
    // An empty model stands for "no application selected". A verify pane that still exists is told
    // of it and rebuilds itself blank.
    assign(selectedApply, fendal::NewFriendModel{});
    assign(selectedUser, user);
    PcUserDetailController::show(pageContext(), user);
    if (auto *panes = window().registry().find<ContactPanesController>())
        panes->showRightByType(ContactPageRightType::userDetail);
}

// The group's channel is the room to open; a missing channel, name or id is passed on as an empty
// string.
void PcContactController::gotoGroupChat(const fendal::GroupModel &group)
{
    m_chats.gotoChatRoom(group.channel.value_or(QString()), group.name.value_or(QString()),
                         group.id ? QString::number(*group.id) : QString());
}

// Opens the add-friend search only while there is room for another friend. The count is read anew
// on each press, and if that fails nothing opens and no message appears.
QCoro::Task<> PcContactController::addFriends()
{
    const auto alive = liveness();
    qint64 count = 0;
    try {
        auto counting = fendal().user().fetchFriendCount();
        count = co_await std::move(counting);
    } catch (...) {
        fendal::dropFailure("PcContactController::addFriends");
        co_return;
    }
    if (!alive)
        co_return;
    // Having exactly kFriendLimit friends already counts as full.
    if (count < kFriendLimit) {
        if (auto *panes = window().registry().find<ContactPanesController>())
            panes->showLeftByType(ContactPageLeftType::addFriend);
        co_return;
    }
    CommonDialog::show(window().overlay(), window().translations().tr(QStringLiteral("max_number_friends")),
                       {.isShowCancelBtn = false});
}

// PcVerifyFriendView takes the application from selectedApply, so this only has to bring the pane
// up.
void PcContactController::goAudit(const fendal::NewFriendModel &)
{
    if (auto *panes = window().registry().find<ContactPanesController>())
        panes->showRightByType(ContactPageRightType::verifyFriend);
}

// Sends the answer to an application: status 1 accepts, and any other value is treated as a
// refusal here. The strings and callbacks are taken by value because the coroutine outlasts the
// caller's temporaries, such as the remark text passed in by accept().
QCoro::Task<> PcContactController::dealFriend(qint64 requestId, QString uuid, qint64 status, QString remark,
                                              std::function<void(const QVariantMap &)> toast, std::function<void()> onSuccess)
{
    const auto alive = liveness();
    WindowContext &w = window();
    // Watched apart from the controller's liveness: the overlay belongs to the window and may
    // outlive this controller, in which case its loading still has to be closed.
    const QPointer<OverlayHost> overlay(&w.overlay());
    const Translations &t = w.translations();
    // Only an acceptance adds a friend, so only then is the limit checked. This happens before the
    // loading appears, so the early returns leave none open.
    if (status == 1) {
        qint64 count = 0;
        try {
            auto counting = fendal().user().fetchFriendCount();
            count = co_await std::move(counting);
        } catch (...) {
            fendal::dropFailure("PcContactController::dealFriend");
            co_return;
        }
        if (!alive || !overlay)
            co_return;
        if (count >= kFriendLimit) {
            CommonDialog::showImSnackBar(*overlay, t.tr(QStringLiteral("max_number_friends")));
            co_return;
        }
    }
    overlay->showLoading();
    QString failure;
    auto request = completed(fendal().user().auditFriends(requestId, status, remark, cancelToken()));
    CallOptions<bool> options;
    // Writes into the coroutine's frame, which is alive until the call returns; the delayed snack
    // bar below takes its own copy, as the frame may be gone by then.
    options.onError = [&failure](const fendal::IMError &error) { failure = error.message; };
    auto call = callDataService<bool>(std::move(request), std::move(options));
    // Success means that a result came back at all; the bool inside is not looked at.
    const bool done = (co_await std::move(call)).has_value();
    if (!overlay)
        co_return;
    // Closed before the liveness test: returning first would leave the loading on screen when the
    // controller went away during the request.
    overlay->dismissLoading();
    if (!alive)
        co_return;
    if (!done) {
        const QPointer<OverlayHost> at = overlay;
        fendal::ClockTimer::singleShot(kAnswerMessageDelayMs, overlay, [at, failure] {
            if (at)
                CommonDialog::showImSnackBar(*at, failure);
        });
        co_return;
    }
    const QString message = t.tr(status == 1 ? QStringLiteral("verified_successfully") : QStringLiteral("rejected_successfully"));
    if (toast)
        fendal::ClockTimer::singleShot(kAnswerMessageDelayMs, overlay, [toast, message] {
            toast(QVariantMap{{QStringLiteral("message"), message}});
        });
    // Refreshes the count and the newest application without holding up the rest of this answer.
    if (auto *contacts = w.registry().find<PcContactController>())
        fendal::runDetached(contacts->requestNewFriendApplyCount(), contacts,
                            QStringLiteral("ContactBaseController::requestNewFriendApplyCount"));
    // Called at once, whereas the toast waits for the timer, so the refused label is up before the
    // message appears.
    if (onSuccess)
        onSuccess();
    // The new friend's detail replaces the verify pane, so this comes after onSuccess.
    if (status == 1) {
        auto loading = _loadUserDetail(uuid);
        co_await std::move(loading);
    }
}

// Fetches the user afresh and opens the detail pane.
QCoro::Task<> PcContactController::_loadUserDetail(QString uuid)
{
    const auto alive = liveness();
    auto request = fendal().user().fetchUserInfoByUUIDLatest(uuid);
    auto call = callDataService<std::optional<fendal::UserModel>>(std::move(request));
    const CallResult<std::optional<fendal::UserModel>> user = co_await std::move(call);
    // Two layers are tested: user is empty when the call failed, *user when the call worked but
    // gave no user. Either way the current pane stays.
    if (!alive || !user || !*user)
        co_return;
    PcUserDetailController::show(pageContext(), **user);
    if (auto *panes = window().registry().find<ContactPanesController>())
        panes->showRightByType(ContactPageRightType::userDetail);
}

} // namespace quorvi
