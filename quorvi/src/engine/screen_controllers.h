#pragma once

#include "engine/observable.h"
#include "engine/controller.h"
#include "model/conversation_model.h"
#include "model/message_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace quorvi {

// The controllers of screens that the shell calls into, as the shell sees them. Each screen's route
// registers its controller under the type here; "when X is registered" is `registry.find<X>()`.
// Each names itself as its RegistryKey, so registering an implementation under any other key does
// not compile.

// The main window's tabs, in their order.
enum class PcMainTabIndex { chat, contacts, meetings, settings };

// The chat pane's controller (ChatPaneController) is a page controller: it is declared in
// base/chat_pane_controller.h, beside BaseController.

// The main window's media preview: the pictures and videos of a chat in the preview window.
class MediaPreviewController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = MediaPreviewController;
    using Controller::Controller;
    // Opens the preview at `message` (a picture, a video or a reply holding one) among the open
    // chat's `chatMessages`; returns at once.
    virtual void showPreview(fendal::MessageModelPtr message, QList<fendal::MessageModelPtr> chatMessages) = 0;
};

// The forward dialog over the main window.
class ForwardPageController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ForwardPageController;
    using Controller::Controller;
    virtual void showForwardPage(QList<fendal::MessageModelPtr> messages) = 0;
};

// Why the member picker is opened; the index is used as a number.
enum class PcSelectMemberType { voiceCall, createGroup, addGroupMember, removeGroupMember, addGroupManager, removeGroupManager };
// "PcSelectMemberType." followed by the value's name.
inline QString toString(PcSelectMemberType type)
{
    static const char *const names[] = {"voiceCall", "createGroup", "addGroupMember", "removeGroupMember",
                                        "addGroupManager", "removeGroupManager"};
    return QStringLiteral("PcSelectMemberType.") + QLatin1String(names[int(type)]);
}

// The main window's member picker: the users ticked, in ticking order, or none when cancelled.
class MemberPickerController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = MemberPickerController;
    using Controller::Controller;
    virtual QCoro::Task<std::optional<QList<fendal::UserModel>>> show(PcSelectMemberType type,
                                                                       std::optional<qint64> groupId = std::nullopt) = 0;
};

// The main window's frame.
class MainWindowController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = MainWindowController;
    using Controller::Controller;
    virtual void setCurrentTab(PcMainTabIndex tab) = 0;
    virtual void setMyAvatar(QString avatar) = 0;
};

// The desktop contact list: friend-request count, friends and groups.
class ContactListController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ContactListController;
    using Controller::Controller;
    virtual void loadData() = 0;
};

// What the contacts tab shows in its left and right panes.
enum class ContactPageLeftType { contact, addFriend, search };
enum class ContactPageRightType { noData, addFriend, userDetail, verifyFriend };

// The panes of the main window's contacts tab, as the contact views select them.
class ContactPanesController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ContactPanesController;
    using Controller::Controller;
    virtual Rx<ContactPageLeftType> &leftTypeValue() = 0;
    virtual Rx<ContactPageRightType> &rightTypeValue() = 0;
    virtual void showLeftByType(ContactPageLeftType type) = 0;
    virtual void showRightByType(ContactPageRightType type) = 0;
};

// The popup of another user: opened on a chat's avatar, a contact card or a group member.
class UserInfoPopupController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = UserInfoPopupController;
    using Controller::Controller;
    // `fromGroup`: opened from a group (a stranger's account number stays hidden).
    virtual void showUserInfo(QString uuid, bool fromGroup) = 0;
};

// A page that shows the signed-in account's own data.
class AccountInfoController : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    virtual void refreshUserInfo() = 0;
};
// The settings page and the personal-information page register under these.
class SettingsPageController : public AccountInfoController {
    Q_OBJECT
public:
    using RegistryKey = SettingsPageController;
    using AccountInfoController::AccountInfoController;
    // Marked by the version check when a newer version is published.
    Rx<bool> hasNewVersion{false};
    Rx<QString> newVersion{QString()};
};
class PersonalInfoPageController : public AccountInfoController {
    Q_OBJECT
public:
    using RegistryKey = PersonalInfoPageController;
    using AccountInfoController::AccountInfoController;
};

// Builds the main window's settings tab: the settings menu beside the page area. The window's
// owner registers it for the window's life; the frame asks it for the tab's content.
class SettingsTabViews : public Controller {
    Q_OBJECT
public:
    using RegistryKey = SettingsTabViews;
    using Controller::Controller;
    // `route`: the route of the page that hosts the tab; the settings controllers leave the
    // registry with it.
    virtual QWidget *createSettingsTab(const QString &route, QWidget *parent) = 0;
};

// The voice-call manager (it always works with the main instance).
class CallController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = CallController;
    using Controller::Controller;
    // True while a voice room is joined.
    virtual bool isCalling() const = 0;
    // Leaves the room on the server, then hangs up; ends once the server has answered.
    virtual QCoro::Task<> requestLeaveRoom() = 0;
    // Ends any ringing or call locally.
    virtual void onHangUpCall() = 0;
    // Refreshes the room's users.
    virtual void getUserList() = 0;
    // A received voice-call message, of the main account's instance (`fromMain`) or of a child's.
    virtual void handleMessage(fendal::MessageModelPtr message, bool fromMain) = 0;
    // Closes the voice-room page into the floating call window (the call goes on).
    virtual void changeToMiniFloat() = 0;
    // The join banner of a chat: joins the chat's running room (a busy user is told so).
    virtual void joinFromChat(QString channel, QString title, qint64 groupId, bool isGroup,
                              std::optional<fendal::UserModel> userInfo) = 0;
    // Rings a chat: the group's members (`isGroup`) or the one-to-one peer `userInfo`.
    virtual QCoro::Task<> callOut(QString channel, QString title, qint64 groupId, bool isGroup,
                                  std::optional<fendal::UserModel> userInfo) = 0;
    // The chat of `channel` is now titled `title` (a group's member count changed): a group room
    // of that chat takes the title.
    virtual void chatTitleChanged(const QString &channel, const QString &title)
    {
        Q_UNUSED(channel);
        Q_UNUSED(title);
    }

    // The running call as the member picker reads it when it opens: a group call, its group and
    // the uuids of the users in the room.
    virtual bool isGroup() const = 0;
    virtual qint64 groupId() const = 0;
    virtual QStringList userListUuids() const = 0;
};

// The meeting records of the room the user is in (the in-room panel's controller, registered
// while the panel is shown): the voice-call messages about meetings go to it.
class MeetingRecordPanelController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = MeetingRecordPanelController;
    using Controller::Controller;
    virtual void handleSystemMessage(fendal::MessageModelPtr message) = 0;
};

// The lists of the main window's chat tab that follow the account the side menu selects: the
// conversation list, its search and a club support account's member list. switchAccount takes
// the selected account's instance.
class ConversationListController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ConversationListController;
    using Controller::Controller;
    virtual void switchAccount() = 0;
    // The selected account's rows in display order (the forward dialog offers them).
    virtual QList<fendal::ConversationModel> conversationRows() const = 0;
};
class ConversationSearchController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ConversationSearchController;
    using Controller::Controller;
    virtual void switchAccount() = 0;
    // The search of the contacts tab's field (friends and groups), shared with the chat tab's.
    virtual void searchValueChanged(QString text) = 0;
    // The keyword of the results shown; empty while none are.
    virtual Rx<QString> &currentSearchText() = 0;
};
class ClubMemberListController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = ClubMemberListController;
    using Controller::Controller;
    virtual void switchAccount() = 0;
    // The text of the chat tab's search field: filters the members while they are shown.
    virtual void searchValueChanged(QString text) = 0;
};

// The meetings tab's list of every meeting record.
class MeetingRecordListController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = MeetingRecordListController;
    using Controller::Controller;
    virtual void reloadData() = 0;
};

// Registered while the file-download view is open.
class FileDownloadViewController : public Controller {
    Q_OBJECT
public:
    using RegistryKey = FileDownloadViewController;
    using Controller::Controller;
};

} // namespace quorvi
