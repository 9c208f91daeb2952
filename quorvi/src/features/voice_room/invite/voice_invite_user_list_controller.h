#pragma once

#include "base/base_controller.h"
#include "features/voice_room/manager/voice_room_state.h"
#include "model/group_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

namespace quorvi {

class VoiceCallManager;

// The invitation page's state: the room's users (the call state's own list), the candidates,
// the picked ones in the order of picking, and the search.
struct UserListState {
    VoiceRoomStatePtr room;
    bool isGroup = false;
    qint64 groupId = 0;
    RxList<fendal::UserModel> userList;
    RxList<fendal::UserModel> selectedList;
    RxList<fendal::UserModel> searchList;
    // The search field's text; the page's field writes it and follows it.
    Rx<QString> searchText{QString()};

    const QList<fendal::VoiceRoomUserModel> &roomUserList() const;
};

// The controller of "/voiceInitUser": friends and, in a group room, the group's first 50
// members, each once and never the user; those in the room come ticked, dimmed and locked.
// The route's result is the picked users.
class VoiceInviteUserListController : public BaseController {
    Q_OBJECT
public:
    using RegistryKey = VoiceInviteUserListController;
    static constexpr double kInRoomOpacity = 0.45;
    static constexpr int kScrollDelayMs = 100;
    static constexpr int kScrollMs = 100;

    VoiceInviteUserListController(const PageContext &context, VoiceCallManager *manager);

    UserListState &state() { return m_state; }

    QCoro::Task<> getCombinedFriendAndGroupMembers();
    QCoro::Task<QList<fendal::UserModel>> getFriendList();
    QCoro::Task<QList<fendal::GroupMemberModel>> getFriendListFromServer();
    void mergeAndDeduplicateFriends(const QList<fendal::GroupMemberModel> &members, const QList<fendal::UserModel> &friends);
    void _handleList(QList<fendal::UserModel> list);
    void searchFriend();
    void selectFriend(const fendal::UserModel &user);
    double getOpacity(const fendal::UserModel &user) const;
    void scrollToMax();
    void inviteFriend();

    // Whose entry this is: the UUID, or the user id for a candidate without one.
    static QString keyOf(const fendal::UserModel &user);
    bool isInRoom(const fendal::UserModel &user) const;
    // The letters of all candidates, in list order.
    QStringList indexLetters() const;

Q_SIGNALS:
    // The avatar strip is to scroll to its end now, over kScrollMs.
    void scrollToMaxRequested();

protected:
    void onInit() override;
    void onClose() override;

private:
    QString ownUuid();

    QPointer<VoiceCallManager> m_manager;
    UserListState m_state;
};

} // namespace quorvi

Q_DECLARE_METATYPE(QList<fendal::UserModel>)
