#pragma once

#include "engine/screen_controllers.h"
#include "base/contacts_grouping.h"
#include "model/group_model.h"
#include "model/new_friend_model.h"
#include "model/service_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QVariantMap>
#include <QSet>
#include <functional>

namespace quorvi {

class ChatNavigation;
class DesktopIntegration;

// The data of the contacts tab for the controller's instance: the friend applications, the stored
// friends in pinyin order, the joined groups and the service accounts; reloaded on every
// user-list event of the instance.
class ContactBaseController : public ContactsGrouping {
    Q_OBJECT
public:
    ContactBaseController(const PageContext &context, DesktopIntegration &desktop, QObject *parent = nullptr);
    ~ContactBaseController() override;

    RxList<fendal::UserModel> friendList;
    RxList<fendal::NewFriendModel> newFriendList;
    // The service accounts of the stored service-account conversations.
    RxList<fendal::ServiceModel> serviceList;
    RxList<fendal::GroupModel> groupList;
    QMetaObject::Connection _subscription;

    // Starts the application count, the friend sync and the group list, awaiting none.
    void loadData();
    void _requestFriendList();
    QCoro::Task<> getGroupList();
    // Groups without a name show their members' names: the members of such groups that the
    // store lacks are asked for once, then the stored groups are read again.
    QCoro::Task<> _loadMembersOfUnnamedGroups();
    QCoro::Task<> requestNewFriendApplyCount();
    QCoro::Task<> _requestNewFriendList();
    QCoro::Task<> getServiceList();
    void handleUserListUpdate();
    // Reads the stored friends and sorts them; the newest read started wins.
    virtual QCoro::Task<> getLocalFriendList();

protected:
    void onInit() override;
    void onClose() override;
    // The sorted friends of a read that is still the newest; the subclass also groups them.
    virtual void applyFriends(Sorted sorted);
    DesktopIntegration &desktop() const { return m_desktop; }

private:
    DesktopIntegration &m_desktop;
    quint64 m_friendGeneration = 0;
    QSet<qint64> m_membersAsked;
};

class PcContactController;

// How the shell (the message manager, the contacts tab button) reaches the contact list.
class PcContactListLink : public ContactListController {
public:
    explicit PcContactListLink(PcContactController &controller) : m_controller(controller) {}
    void loadData() override;

private:
    PcContactController &m_controller;
};

// The desktop contact list: the sections' open states, the selection and the friends grouped by
// letter.
class PcContactController : public ContactBaseController {
    Q_OBJECT
public:
    PcContactController(const PageContext &context, DesktopIntegration &desktop, ChatNavigation &chats,
                        QObject *parent = nullptr);

    Rx<bool> newFriendExpanded{false};
    Rx<bool> groupExpanded{false};
    Rx<bool> serviceExpanded{false};
    Rx<bool> contactExpanded{true};
    Rx<fendal::NewFriendModel> selectedApply{fendal::NewFriendModel{}};
    Rx<fendal::UserModel> selectedUser{fendal::UserModel{}};
    Rx<ContactGroups> groupedFriends{ContactGroups{}};

    // The friend's detail in the right pane.
    void showUserInfo(const fendal::UserModel &user);
    void gotoGroupChat(const fendal::GroupModel &group);
    // The add button: the add-friend search, or the limit dialog at 5000 stored friends.
    QCoro::Task<> addFriends();
    // The review of an application in the right pane.
    void goAudit(const fendal::NewFriendModel &apply);
    // Answers the application `requestId` of `uuid`: status 1 accepts (refused at the friend
    // limit), 2 refuses. Success: `toast` gets {"message"} 100 ms after the loading closed, the
    // applications reload, `onSuccess` runs and an accepted friend's detail opens once loaded.
    QCoro::Task<> dealFriend(qint64 requestId, QString uuid, qint64 status, QString remark,
                             std::function<void(const QVariantMap &)> toast, std::function<void()> onSuccess = {});
    // Shows the user `uuid` in the right pane once the server has answered.
    QCoro::Task<> _loadUserDetail(QString uuid);

    ContactListController &listLink() { return m_link; }

protected:
    void applyFriends(Sorted sorted) override;

private:
    ChatNavigation &m_chats;
    PcContactListLink m_link{*this};
};

} // namespace quorvi
