#pragma once

#include "base/base_controller.h"
#include "engine/screen_controllers.h"
#include "features/main/pc_main_view_config.h"

#include <QCoroTask>

namespace fendal {
struct ChildAccountModel;
}

namespace quorvi {

class DesktopIntegration;
class IMFileUtil;
class UserInfoManager;

// What every main-window controller does at its start: the friend-request count for the badge.
class MainBaseController : public BaseController {
    Q_OBJECT
public:
    MainBaseController(const PageContext &context, DesktopIntegration &desktop, QObject *parent = nullptr);

protected:
    void onInit() override;
    DesktopIntegration &desktop() const { return m_desktop; }

private:
    QCoro::Task<> _requestNewFriendApplyCount();

    DesktopIntegration &m_desktop;
};

class PcMainController;

// How the shell reaches the main window's frame (opening a chat selects the chat tab).
class PcMainWindowLink : public MainWindowController {
public:
    explicit PcMainWindowLink(PcMainController &controller) : m_controller(controller) {}
    void setCurrentTab(PcMainTabIndex tab) override;
    void setMyAvatar(QString avatar) override;

private:
    PcMainController &m_controller;
};

// The main window's frame: the selected tab, the own avatar, the selected account and the tab
// buttons' steps. It always works on the main account.
class PcMainController : public MainBaseController {
    Q_OBJECT
public:
    PcMainController(const PageContext &context, DesktopIntegration &desktop, UserInfoManager &users, IMFileUtil &files,
                     QObject *parent = nullptr);

    Rx<PcMainTabIndex> currentTab{PcMainTabIndex::chat};
    // The main account's avatar address.
    Rx<QString> myAvatar{QString()};
    // The split of the tab pages (one per main window).
    PcMainViewConfig viewConfig;

    void setMyAvatar(QString avatar) { myAvatar.set(std::move(avatar)); }
    // Selects the account (0: the main one) and re-binds the conversation list, its search and the
    // club member list, in this order, to it; nothing when it is selected already.
    void switchAccount(qint64 accountUserId = 0);
    // Refreshes the main account's avatar and nickname from the server; failures are swallowed.
    QCoro::Task<> loadMyInfo();

    // The side menu's buttons.
    void onChatTab();
    void onContactsTab();
    void onSettingsTab();
    void onMeetingsTab();
    void onChildAccount(const fendal::ChildAccountModel &child);

    MainWindowController &windowLink() { return m_link; }

protected:
    void onInit() override;

private:
    UserInfoManager &m_users;
    IMFileUtil &m_files;
    PcMainWindowLink m_link{*this};
};

class PcMainContactController;

// How the contact views reach the contacts tab's panes.
class PcMainContactPanesLink : public ContactPanesController {
public:
    explicit PcMainContactPanesLink(PcMainContactController &controller) : m_controller(controller) {}
    Rx<ContactPageLeftType> &leftTypeValue() override;
    Rx<ContactPageRightType> &rightTypeValue() override;
    void showLeftByType(ContactPageLeftType type) override;
    void showRightByType(ContactPageRightType type) override;

private:
    PcMainContactController &m_controller;
};

// The panes of the contacts tab.
class PcMainContactController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;
    Rx<ContactPageLeftType> leftType{ContactPageLeftType::contact};
    Rx<ContactPageRightType> rightType{ContactPageRightType::noData};

    void showLeftByType(ContactPageLeftType type);
    void showRightByType(ContactPageRightType type) { rightType.set(type); }
    ContactPanesController &panesLink() { return m_link; }

private:
    PcMainContactPanesLink m_link{*this};
};

// The meetings tab: the meeting record selected in the list, 0 for none.
class PcMainMeetingRecordController : public BaseController {
    Q_OBJECT
public:
    using BaseController::BaseController;
    Rx<qint64> selectedSummaryId{0};
};

} // namespace quorvi
