#pragma once

#include "base/contacts_grouping.h"
#include "engine/observable.h"
#include "engine/screen_controllers.h"
#include "model/group_model.h"
#include "model/user_model.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

namespace quorvi {

// What the member picker shows: the candidates, grouped and searched, and the ticked ones.
struct PcSelectMemberState {
    bool isGroup = false;
    qint64 groupId = 0;
    // Ticked and dimmed; never part of the answer.
    QStringList lockedUuids;
    QList<fendal::UserModel> allUsers;
    Rx<ContactGroups> groupedUsers;
    RxList<fendal::UserModel> selectedUsers;
    RxList<fendal::UserModel> searchResults;
    TextEditingController searchController;
};

// The member picker's controller: loads the candidates of its purpose, ticks and unticks, searches
// and answers the ticked users in ticking order.
class PcSelectMemberController : public ContactsGrouping {
    Q_OBJECT
public:
    PcSelectMemberController(const PageContext &context, PcSelectMemberType selectType, std::optional<qint64> groupId);

    const PcSelectMemberType selectType;
    const std::optional<qint64> groupId;
    PcSelectMemberState state;
    // The display name: the remark when it is not empty, else the nickname.
    static QString displayName(const fendal::UserModel &user);

    void selectFriend(const fendal::UserModel &user);
    void deleteSelectedFriend(const fendal::UserModel &user);
    qreal getOpacity(const fendal::UserModel &user) const;
    // Ticked: locked or chosen.
    bool isSelected(const QString &uuid) const { return m_locked.contains(uuid) || m_selected.contains(uuid); }
    bool isLocked(const QString &uuid) const { return m_locked.contains(uuid); }
    // The translation key of the right column's title.
    QString titleKey() const;
    // The candidates are loaded (whatever they are).
    Rx<bool> loaded{false};

    // Closes the dialog: `finish` with the ticked users (only when there are any), `onCancel`
    // with none. The opener sets `close`.
    void finish();
    void onCancel();
    std::function<void(std::optional<QList<fendal::UserModel>>)> close;

    // Members first, then the friends who are not among them, each once; never the signed-in user.
    QList<fendal::UserModel> mergeAndDeduplicateFriends(const QList<fendal::GroupMemberModel> &members,
                                                        QList<fendal::UserModel> friends) const;
    void searchFriend();

protected:
    void onInit() override;
    void onReady() override;

private:
    QCoro::Task<> load();
    // The purpose's own load of the candidates and locked users.
    QCoro::Task<> loadCandidates();
    QCoro::Task<> _loadVoiceCallData();
    QCoro::Task<> getCombinedFriendAndGroupMembers();
    QCoro::Task<> getServerGroupMembers();
    QCoro::Task<> _loadAddGroupMemberData();
    QCoro::Task<> _loadRemoveGroupMemberData();
    QCoro::Task<> _loaAddGroupManagerData();
    QCoro::Task<> _loadRemoveGroupManagerData();
    QCoro::Task<QList<fendal::UserModel>> getFriendList();
    QCoro::Task<QList<fendal::GroupMemberModel>> getGroupMembersFromServer();
    // The stored group's members with a uuid and an id; none without a group or a member list.
    QCoro::Task<std::optional<QList<fendal::GroupMemberModel>>> groupMembers();
    QCoro::Task<> _handleList(QList<fendal::UserModel> users);
    QList<fendal::UserModel> candidatesOf(const QList<fendal::GroupMemberModel> &members,
                                          const std::function<bool(const fendal::GroupMemberModel &)> &keep) const;
    void changedSelection();
    QString myUuid();

    QSet<QString> m_locked;
    QSet<QString> m_selected;
    // The lower-case display names of allUsers, in its order (the search runs on every keystroke).
    QStringList m_searchKeys;
};

} // namespace quorvi
