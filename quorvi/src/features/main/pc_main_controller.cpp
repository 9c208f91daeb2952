/*
 * Drives the main window's frame and the panes of its contacts tab through observable values that
 * the page subscribes to. Start-up first points the controller at the main account, then launches
 * the friend-request count and the profile refresh as detached coroutines, so neither holds up the
 * window. The tab handlers reset or reload what their tab shows, set currentTab and finish in
 * switchAccount, which re-binds the chat-side controllers to the chosen account. Other controllers
 * are looked up in the window's registry at each use and skipped when absent.
 */
#include "features/main/pc_main_controller.h"

#include "config/fendal.h"
#include "desktop/app_version_manager.h"
#include "engine/window_context.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "model/child_account_model.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QPointer>

namespace quorvi {

MainBaseController::MainBaseController(const PageContext &context, DesktopIntegration &desktop, QObject *parent)
    : BaseController(context, parent), m_desktop(desktop)
{
}

void MainBaseController::onInit()
{
    // Everything the frame reads or writes concerns the main account.
    if (pageContext().instances && pageContext().instances->main())
        setFendal(pageContext().instances->main());
    BaseController::onInit();
    // Must come after setFendal, because the request goes out through whatever fendal() returns at
    // that moment.
    fendal::runDetached(_requestNewFriendApplyCount(), this, QStringLiteral("_requestNewFriendApplyCount"));
}

QCoro::Task<> MainBaseController::_requestNewFriendApplyCount()
{
    // Taken before the first suspension: the controller can be destroyed while the request runs,
    // so alive is tested before the member m_desktop is touched.
    const auto alive = liveness();
    std::optional<QCoro::Task<qint64>> request;
    try {
        // Building the request can throw before anything is awaited. The optional lets the task be
        // made inside the try and awaited outside it.
        request.emplace(fendal().user().fetchNewFriendsApplyAccount(cancelToken()));
    } catch (...) {
        fendal::dropFailure("MainBaseController::_requestNewFriendApplyCount");
        co_return;
    }
    auto call = callDataService<qint64>(std::move(*request));
    const CallResult<qint64> count = co_await std::move(call);
    if (alive && count)
        m_desktop.setNewFriendApplyCount(*count);
}

void PcMainWindowLink::setCurrentTab(PcMainTabIndex tab) { m_controller.currentTab.set(tab); }
void PcMainWindowLink::setMyAvatar(QString avatar) { m_controller.setMyAvatar(std::move(avatar)); }

PcMainController::PcMainController(const PageContext &context, DesktopIntegration &desktop, UserInfoManager &users,
                                   IMFileUtil &files, QObject *parent)
    : MainBaseController(context, desktop, parent), m_users(users), m_files(files)
{
}

void PcMainController::onInit()
{
    MainBaseController::onInit();
    // The shell's start of the page runs the version check and reads the child accounts.
    myAvatar.set(fendal().loginUserData().avatar());
    fendal::runDetached(loadMyInfo(), this, QStringLiteral("loadMyInfo"));
}

QCoro::Task<> PcMainController::loadMyInfo()
{
    const auto alive = liveness();
    try {
        // The account object can go away during the await independently of this controller, so it
        // is held by a QPointer and tested again afterwards.
        QPointer<fendal::Fendal> main(&fendal());
        auto asking = main->user().fetchUserInfoByUUIDLatest(main->uuid());
        const std::optional<fendal::UserModel> user = co_await std::move(asking);
        if (!alive || !main || !user)
            co_return;
        const QString avatar = user->avatar.value_or(QString());
        fendal::LoginUserData &account = main->loginUserData();
        // An empty avatar or nickname is stored as no value, while myAvatar receives the empty
        // string itself.
        account.setAvatar(avatar.isEmpty() ? std::nullopt : std::optional(avatar));
        account.setNickName(user->nickName.isEmpty() ? std::nullopt : std::optional(user->nickName));
        myAvatar.set(avatar);
        m_users.users.refresh();
    } catch (...) {
        fendal::dropFailure("PcMainController::loadMyInfo");
    }
}

// The new id is set before the three controllers are told, so it is already current when they run.
// With 0 selected, a call with 42 stores 42 and re-binds all three; a second call with 42 returns
// at the first test.
void PcMainController::switchAccount(qint64 accountUserId)
{
    FendalManager *instances = pageContext().instances;
    if (!instances || accountUserId == instances->currentChildUserId.value())
        return;
    instances->currentChildUserId.set(accountUserId);
    ControllerRegistry &registry = window().registry();
    if (auto *conversations = registry.find<ConversationListController>())
        conversations->switchAccount();
    if (auto *search = registry.find<ConversationSearchController>())
        search->switchAccount();
    if (auto *club = registry.find<ClubMemberListController>())
        club->switchAccount();
}

void PcMainController::onChatTab()
{
    if (FendalManager *instances = pageContext().instances)
        fendal::runDetached(AppVersionManager::getAppVersionInfo(window(), *instances, m_files), this,
                            QStringLiteral("getAppVersionInfo"));
    currentTab.set(PcMainTabIndex::chat);
    // The default argument 0 leaves any child account and goes back to the main one.
    switchAccount();
}

void PcMainController::onContactsTab()
{
    ControllerRegistry &registry = window().registry();
    // Tested before currentTab changes below; set earlier, the tab would always look selected and
    // the right pane would never be cleared. The list reloads on every click, the pane clears only
    // on arrival from another tab.
    if (currentTab.value() != PcMainTabIndex::contacts) {
        if (auto *contacts = registry.find<PcMainContactController>())
            contacts->showRightByType(ContactPageRightType::noData);
    }
    if (auto *list = registry.find<ContactListController>())
        list->loadData();
    currentTab.set(PcMainTabIndex::contacts);
    switchAccount();
}

void PcMainController::onSettingsTab()
{
    currentTab.set(PcMainTabIndex::settings);
    switchAccount();
}

void PcMainController::onMeetingsTab()
{
    ControllerRegistry &registry = window().registry();
    // A click on the tab already open keeps the selected record; arriving from another tab clears
    // it to 0 and reloads the list.
    if (currentTab.value() != PcMainTabIndex::meetings) {
        if (auto *meetings = registry.find<PcMainMeetingRecordController>())
            meetings->selectedSummaryId.set(0);
        if (auto *list = registry.find<MeetingRecordListController>())
            list->reloadData();
    }
    currentTab.set(PcMainTabIndex::meetings);
    switchAccount();
}

void PcMainController::onChildAccount(const fendal::ChildAccountModel &child)
{
    // An entry without a user id selects nothing.
    if (!child.userId || *child.userId == 0)
        return;
    currentTab.set(PcMainTabIndex::chat);
    switchAccount(*child.userId);
}

Rx<ContactPageLeftType> &PcMainContactPanesLink::leftTypeValue() { return m_controller.leftType; }
Rx<ContactPageRightType> &PcMainContactPanesLink::rightTypeValue() { return m_controller.rightType; }
void PcMainContactPanesLink::showLeftByType(ContactPageLeftType type) { m_controller.showLeftByType(type); }
void PcMainContactPanesLink::showRightByType(ContactPageRightType type) { m_controller.showRightByType(type); }

// Keeps the right pane only where it fits the new left one: going to contact with addFriend on the
// right clears it to noData, but userDetail stays. Other left types leave it alone. The right side
// is settled first, so subscribers of leftType see the final pair.
void PcMainContactController::showLeftByType(ContactPageLeftType type)
{
    if (type == ContactPageLeftType::contact && rightType.value() != ContactPageRightType::userDetail)
        rightType.set(ContactPageRightType::noData);
    else if (type == ContactPageLeftType::addFriend && rightType.value() != ContactPageRightType::addFriend)
        rightType.set(ContactPageRightType::noData);
    leftType.set(type);
}

} // namespace quorvi
