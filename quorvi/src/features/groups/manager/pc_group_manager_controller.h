#pragma once

#include "base/base_controller.h"
#include "engine/observable.h"
#include "model/conversation_model.h"
#include "model/group_model.h"
#include "model/user_model.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

namespace quorvi {

class AnimationController;
class ChatNavigation;
class ChatPaneController;
class UserInfoManager;

// The window's parts the panel uses besides its page context.
struct GroupPanelServices {
    ChatNavigation *chats = nullptr;
    UserInfoManager *users = nullptr;
};

// The state of a group chat's settings panel: the group, its members and managers, the user's
// rights and every change the panel makes. Member pages and reloads carry a generation, so an
// answer that a newer request has overtaken is dropped instead of overwriting newer data.
class PcGroupManagerController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kSlideMs = 300;
    static constexpr qint64 kMemberPage = 100;
    static constexpr qsizetype kMaxDescription = 100; // UTF-16 code units

    PcGroupManagerController(const PageContext &context, ChatPaneController &chat, GroupPanelServices services = {});
    ~PcGroupManagerController() override;

    AnimationController *aniCtrl = nullptr;
    FocusNode textFieldFocusNode;
    qint64 userId = 0;
    qint64 groupId = 0;
    QPointer<ChatPaneController> chatController;
    Rx<std::optional<fendal::GroupModel>> groupModel;
    Rx<std::optional<fendal::ConversationModel>> conversationModel;
    Rx<std::optional<QList<fendal::GroupMemberModel>>> memberList;
    RxList<fendal::GroupMemberModel> managerList;
    Rx<bool> refreshFlag{true};
    TextEditingController nameController;
    TextEditingController descriptionController;
    Rx<int> descriptionLength{0};
    Rx<bool> isEditDescription{false};
    Rx<bool> isExpandMembers{false};
    Rx<QString> avatarPath{QString()};

    // --- loading ---
    QCoro::Task<> loadData();
    void requestGroupData();
    QCoro::Task<> getMemberList(qint64 offset = 0);

    // --- rights ---
    bool isCreator() const;
    bool isGroupManager() const;
    bool isShowMore() const;
    bool allowInvite() const;
    int currentMemberType() const;

    // --- changes ---
    QCoro::Task<> modifyName();
    QCoro::Task<> modifyGroupAvatar();
    QCoro::Task<> uploadAvatar(QString path, QString fileName);
    QCoro::Task<> modifyFriendVoice(bool isMute);
    QCoro::Task<> modifyDescription();
    void clearChatHistory();
    QCoro::Task<> _performClearHistory();
    void showChatHistoryDialog();
    void deleteGroupAction();
    QCoro::Task<> initiativeDeleteGroup();
    QCoro::Task<> addMemberToGroup(QList<fendal::UserModel> users);
    QCoro::Task<> deleteMemberFromGroup(QList<fendal::UserModel> users);
    QCoro::Task<> addManagerToGroup(QList<fendal::UserModel> users);
    QCoro::Task<> deleteManagersFromGroup(QList<fendal::UserModel> users);

    // The description field's text as typed: the 101st user-perceived character is refused.
    static QString limitDescription(const QString &text);

    // Opens the history window of the open chat (the route table gives it).
    std::function<void(QString channel, QStringList avatars, QString name)> openHistory;

protected:
    void onInit() override;
    void onClose() override;

private:
    void _requestGroupInfo();
    void applyName(const QString &name);
    using BaseController::tr;
    QCoro::Task<> changeMembers(QList<fendal::UserModel> users,
                                std::function<QCoro::Task<bool>(qint64, QList<qint64>)> request);

    GroupPanelServices m_services;
    quint64 m_loadGeneration = 0;
    quint64 m_pageGeneration = 0;
};

} // namespace quorvi
