/*
 * Backs the group settings panel: it loads the group, its members and the conversation, works out
 * what the user may do, and sends changes to the server. onInit() starts a read through loadData()
 * and a refresh through requestGroupData(), whose member pages each end in another loadData(). The
 * results meet in groupModel, conversationModel, memberList and managerList; changes reach these
 * from the success callbacks, so a failed request leaves them as they were. Generation counters
 * drop overtaken answers, and a liveness token taken before a wait tells whether the controller is
 * still there.
 */
#include "features/groups/manager/pc_group_manager_controller.h"

#include "base/chat_pane_controller.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/file_picker.h"
#include "engine/window_context.h"
#include "file/file_service.h"
#include "group_chat/group_chat_service.h"
#include "i18n/translations.h"
#include "manager/chat_navigation.h"
#include "manager/user_info_manager.h"
#include "message/message_service.h"
#include "storage/login_user_data.h"
#include "theme/animation.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/grapheme_text.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <memory>

namespace quorvi {

namespace {

// Members the panel can act on: those with a uuid and an id.
QList<fendal::GroupMemberModel> usableMembers(const QList<fendal::GroupMemberModel> &members)
{
    QList<fendal::GroupMemberModel> kept;
    kept.reserve(members.size());
    for (const fendal::GroupMemberModel &member : members)
        if (member.userUUid && !member.userUUid->isEmpty() && member.userId && *member.userId != 0)
            kept << member;
    return kept;
}

// A picture Qt can read, or a HEIC file (its "ftyp" box names a HEIF brand).
bool isPicture(const QString &path)
{
    QImageReader reader(path);
    // Qt is asked first; the check by hand below lets a HEIC file pass where Qt has no plugin for
    // it.
    if (reader.canRead())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    static const QList<QByteArray> brands{"heic", "heix", "mif1", "msf1", "heim", "heis", "hevc"};
    // Bytes 4 to 7 must read "ftyp" and bytes 8 to 11 must be a listed brand, so a file shorter
    // than 12 bytes fails.
    return head.size() == 12 && head.mid(4, 4) == "ftyp" && brands.contains(head.mid(8, 4));
}

} // namespace

PcGroupManagerController::PcGroupManagerController(const PageContext &context, ChatPaneController &chat,
                                                   GroupPanelServices services)
    : BaseController(context), chatController(&chat), m_services(services)
{
}

PcGroupManagerController::~PcGroupManagerController() = default;

void PcGroupManagerController::onInit()
{
    BaseController::onInit();
    aniCtrl = new AnimationController(kSlideMs, this);
    // Leaving the name field is what saves the name; there is no separate confirm step here.
    connect(&textFieldFocusNode, &FocusNode::focusChanged, this, [this](bool focused) {
        if (!focused)
            fendal::runDetached(modifyName(), this, QStringLiteral("PcGroupManagerController::modifyName"));
    });
    fendal::runDetached(loadData(), this, QStringLiteral("PcGroupManagerController::loadData"));
    requestGroupData();
}

void PcGroupManagerController::onClose()
{
    if (aniCtrl)
        aniCtrl->stop();
    BaseController::onClose();
}

void PcGroupManagerController::applyName(const QString &name)
{
    // What the user is typing stays: a reload while the field has the focus keeps it.
    if (!textFieldFocusNode.hasFocus())
        nameController.setText(name);
}

// ---- loading ----

QCoro::Task<> PcGroupManagerController::loadData()
{
    if (!isActive() || !chatController)
        co_return;
    // Taken before the first wait, since after one `this` may be gone. The later checks read alive
    // first, so that m_loadGeneration is touched only while the object exists.
    const auto alive = liveness();
    // Two loads started one after the other get, say, 1 and 2; when the first resumes it sees 2
    // and stops, so it publishes nothing, whatever order the answers come in.
    const quint64 generation = ++m_loadGeneration;
    const QString channel = chatController->currentChannelId();
    std::optional<fendal::ConversationModel> conversation;
    std::optional<fendal::GroupModel> group;
    // One handler covers both reads: if either throws, the models keep what they held.
    try {
        fendal::Fendal &instance = fendal();
        userId = instance.loginUserData().userId();
        groupId = chatController->chatTargetId().toLongLong();
        auto reading = instance.conversation().fetchConversationInfoByChannel(channel);
        conversation = co_await std::move(reading);
        if (!alive || generation != m_loadGeneration)
            co_return;
        auto groupReading = instance.groupChat().fetchGroupInfo(groupId);
        group = co_await std::move(groupReading);
    } catch (...) {
        fendal::dropFailure("PcGroupManagerController::loadData");
        co_return;
    }
    // A newer load (another chat, a later page) has overtaken this one.
    if (!alive || generation != m_loadGeneration)
        co_return;
    conversationModel.update([&](auto &held) { held = conversation; });
    // Filtered before it is published, so groupModel and memberList hold the same members.
    if (group && group->list)
        group->list = usableMembers(*group->list);
    groupModel.update([&](auto &held) { held = group; });
    memberList.update([&](auto &held) { held = group ? group->list : std::nullopt; });
    applyName(group ? group->name.value_or(QString()) : QString());
    // Built from the memberList just set, so it has to follow that update. Type 3 alone goes in;
    // type 1, the owner, is left out.
    QList<fendal::GroupMemberModel> managers;
    for (const fendal::GroupMemberModel &member : memberList.value().value_or(QList<fendal::GroupMemberModel>()))
        if (member.memberType.value_or(0) == 3)
            managers << member;
    managerList.assign(managers);
}

void PcGroupManagerController::requestGroupData()
{
    _requestGroupInfo();
    fendal::runDetached(getMemberList(0), this, QStringLiteral("PcGroupManagerController::getMemberList"));
}

void PcGroupManagerController::_requestGroupInfo()
{
    // The chat's target is asked first; groupId, which loadData() sets, serves when the chat has
    // gone.
    const qint64 id = chatController ? chatController->chatTargetId().toLongLong() : groupId;
    CallOptions<std::optional<fendal::GroupModel>> options;
    options.errorMap = QHash<qint64, QString>{{90001, tr(QStringLiteral("group_disbanded"))}};
    options.onSuccess = [this](const std::optional<fendal::GroupModel> &answer) {
        // Flipped rather than set to a fixed value, so each answer gives observers a change.
        refreshFlag.set(!refreshFlag.value());
        std::optional<fendal::GroupModel> group = answer;
        if (group && group->list)
            group->list = usableMembers(*group->list);
        groupModel.update([&](auto &held) { held = group; });
        applyName(group ? group->name.value_or(QString()) : QString());
        // The server's mute flag ("is_voice" 1: not muted) is newer than the stored row, which
        // the chat updates from the same answer.
        if (group && group->isVoice)
            conversationModel.update([&](auto &held) {
                if (held)
                    held->isMute = *group->isVoice == 1 ? 0 : 1;
            });
    };
    fendal::runDetached(callDataService(fendal().groupChat().fetchGroupInfoLatest(id, cancelToken()), options), this,
                        QStringLiteral("PcGroupManagerController::_requestGroupInfo"));
}

QCoro::Task<> PcGroupManagerController::getMemberList(qint64 offset)
{
    // Each call handles one page, then starts the call for the next without waiting for it. A
    // failed page ends the chain and skips the reload, leaving the pages already shown.
    const auto alive = liveness();
    // A reload from the first page starts a new generation: pages of an older one are dropped.
    const quint64 generation = offset == 0 ? ++m_pageGeneration : m_pageGeneration;
    const qint64 id = chatController ? chatController->chatTargetId().toLongLong() : groupId;
    fendal::GroupMembersModel page;
    try {
        auto asking = fendal().groupChat().fetchGroupMemberList(id, cancelToken(), kMemberPage, offset);
        page = co_await std::move(asking);
    } catch (...) {
        fendal::dropFailure("PcGroupManagerController::getMemberList");
        co_return;
    }
    if (!alive || !isActive() || generation != m_pageGeneration)
        co_return;
    if (page.list) {
        const QList<fendal::GroupMemberModel> members = usableMembers(*page.list);
        if (m_services.users)
            m_services.users->updateByGroupMembers(members);
        // Offset 0 replaces the list, later pages add to it. An append needs a list to be there,
        // which loadData() may have set to nothing meanwhile.
        if (offset == 0) {
            memberList.update([&](auto &held) { held = members; });
        } else if (memberList.value()) {
            memberList.update([&](auto &held) { held->append(members); });
        }
        // The raw page size counts, not the filtered one: a full page with two unusable members is
        // still full, and stopping there would lose the pages after it. Offsets count raw entries
        // likewise.
        if (page.list->size() >= kMemberPage)
            fendal::runDetached(getMemberList(offset + kMemberPage), this,
                                QStringLiteral("PcGroupManagerController::getMemberList"));
    }
    // loadData() is what rebuilds managerList, so each page ends with it, even one without a list.
    // Several may overlap; its generation lets only the newest publish.
    auto reloading = loadData();
    co_await std::move(reloading);
}

// ---- rights ----

int PcGroupManagerController::currentMemberType() const
{
    // 0 stands for no group or no type and grants nothing, as the checks look for 1 and 3.
    const std::optional<fendal::GroupModel> &group = groupModel.value();
    return group ? int(group->currentMemberType.value_or(0)) : 0;
}

bool PcGroupManagerController::isCreator() const
{
    const std::optional<fendal::GroupModel> &group = groupModel.value();
    // An id of 0 does not count: without that test an unset userId would match a creatorId of 0.
    return group && group->creatorId && *group->creatorId == userId && userId != 0;
}

bool PcGroupManagerController::isGroupManager() const
{
    const int type = currentMemberType();
    return groupModel.value() && (type == 1 || type == 3);
}

bool PcGroupManagerController::allowInvite() const
{
    const std::optional<fendal::GroupModel> &group = groupModel.value();
    // Only an explicit 1 allows inviting; a missing value counts as no.
    return group && group->allowInvite.value_or(0) == 1;
}

bool PcGroupManagerController::isShowMore() const
{
    if (!groupModel.value())
        return false;
    const qsizetype members = memberList.value() ? memberList.value()->size() : 0;
    // Those who manage a group that allows inviting get 2 added: 6 members make 8 and give false,
    // 7 make 9 and give true. For others it takes 9 members.
    return members + (isGroupManager() && allowInvite() ? 2 : 0) > 8;
}

// ---- changes ----

QCoro::Task<> PcGroupManagerController::modifyName()
{
    const auto alive = liveness();
    // The name is cut once, and that same value is sent and later stored. The callback holds a
    // copy because the field may change while the request runs.
    const QString name = fendal::GroupChatService::cutName(nameController.text());
    fendal::GroupInfoUpdate update;
    update.name = name;
    CallOptions<bool> options;
    options.onSuccess = [this, name](const bool &) {
        groupModel.update([&](auto &held) {
            if (held)
                held->name = name;
        });
        conversationModel.update([&](auto &held) {
            if (held)
                held->name = name;
        });
        // Comes after groupModel has the new name, as the chat is handed that model.
        if (chatController && groupModel.value())
            chatController->groupInfoChanged(*groupModel.value());
    };
    options.onError = [this](const fendal::IMError &) { toast(tr(QStringLiteral("update_fail")) + QStringLiteral("！")); };
    auto request = callDataService(fendal().groupChat().updateGroupInfo(groupId, update), options);
    co_await std::move(request);
}

QCoro::Task<> PcGroupManagerController::modifyGroupAvatar()
{
    const auto alive = liveness();
    // The right is tested before the picker opens, so a plain member sees the notice and picks
    // nothing.
    if (!isGroupManager()) {
        CommonDialog::show(window().overlay(), tr(QStringLiteral("group_chat_only_owner_edit_group_name")),
                           {.conform = tr(QStringLiteral("chat_know")), .isShowCancelBtn = false});
        co_return;
    }
    auto picking = window().filePicker().pickImage(window().root());
    const std::optional<QString> path = co_await std::move(picking);
    if (!alive || !path || path->isEmpty())
        co_return;
    // Lower case lets "PHOTO.JPG" pass as jpg. Suffix and content must both fit: a text file
    // renamed to .png passes the first test and fails the second.
    const QString suffix = QFileInfo(*path).suffix().toLower();
    static const QStringList kinds{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                   QStringLiteral("bmp"), QStringLiteral("png"), QStringLiteral("heic")};
    // What is not a picture never reaches the server.
    if (!kinds.contains(suffix) || !isPicture(*path)) {
        toast(tr(QStringLiteral("update_fail")));
        co_return;
    }
    // The local file stands in as the picture during the upload; success replaces it with the
    // server's address.
    avatarPath.set(*path);
    auto uploading = uploadAvatar(*path, QFileInfo(*path).fileName().toLower());
    co_await std::move(uploading);
}

// Works in two steps: the file is uploaded first, then the group is updated with the address of
// the small picture from the answer. The arguments are taken by value, so the coroutine keeps its
// own copies across the waits.
QCoro::Task<> PcGroupManagerController::uploadAvatar(QString path, QString fileName)
{
    const auto alive = liveness();
    const std::optional<fendal::GroupModel> group = groupModel.value();
    const QString channel = group ? group->channel.value_or(QString()) : QString();
    // Stays empty after an error answer as well as after an exception, so one test below handles
    // both.
    std::optional<QString> small;
    try {
        auto uploading = fendal().file().uploadFile(channel, path, fileName);
        const fendal::UploadFileModel answer = co_await std::move(uploading);
        if (!answer.isError())
            small = answer.smfileUrl;
    } catch (...) {
        fendal::dropFailure("PcGroupManagerController::uploadAvatar");
    }
    if (!alive)
        co_return;
    // Runs ahead of the result test, so the mask goes on failure too.
    window().overlay().dismissLoading();
    if (!small || small->isEmpty()) {
        toast(tr(QStringLiteral("update_fail")));
        co_return;
    }
    fendal::GroupInfoUpdate update;
    update.avatarUrl = *small;
    CallOptions<bool> options;
    const QString url = *small;
    options.onSuccess = [this, url](const bool &) {
        toast(tr(QStringLiteral("update_success")));
        avatarPath.set(url);
        // The new avatar is not written into groupModel here; the group read afresh brings it.
        _requestGroupInfo();
    };
    options.onError = [this](const fendal::IMError &) { toast(tr(QStringLiteral("update_fail"))); };
    auto request = callDataService(fendal().groupChat().updateGroupInfo(groupId, update), options);
    co_await std::move(request);
}

QCoro::Task<> PcGroupManagerController::modifyFriendVoice(bool isMute)
{
    fendal::GroupInfoUpdate update;
    update.isMute = isMute;
    CallOptions<bool> options;
    // Nothing changes until the server has agreed; then the held model, the stored conversation
    // and the open chat are brought in line together.
    options.onSuccess = [this, isMute](const bool &) {
        refreshFlag.set(!refreshFlag.value());
        conversationModel.update([&](auto &held) {
            if (held)
                held->isMute = isMute ? 1 : 0;
        });
        if (chatController) {
            fendal().conversation().updateMuteState(chatController->currentChannelId(), isMute);
            chatController->setChatMute(isMute);
        }
    };
    options.onError = [this](const fendal::IMError &) { toast(tr(QStringLiteral("update_fail"))); };
    auto request = callDataService(fendal().groupChat().updateGroupInfo(groupId, update), options);
    co_await std::move(request);
}

// Counts characters as the user sees them rather than QChars, so an emoji made of several is not
// split by the cut. A text exactly at the limit comes back unchanged.
QString PcGroupManagerController::limitDescription(const QString &text)
{
    if (GraphemeText::count(text) <= kMaxDescription)
        return text;
    return GraphemeText::left(text, kMaxDescription);
}

QCoro::Task<> PcGroupManagerController::modifyDescription()
{
    const QString text = descriptionController.text();
    if (text.size() > kMaxDescription) {
        toast(tr(QStringLiteral("update_fail")) + QLatin1Char(' ') + tr(QStringLiteral("content_too_long")) + QStringLiteral("！"));
        co_return;
    }
    fendal::GroupInfoUpdate update;
    update.description = text;
    CallOptions<bool> options;
    options.onSuccess = [this, text](const bool &) {
        refreshFlag.set(!refreshFlag.value());
        // Editing ends on success alone; after a failure the panel stays in edit mode with the
        // text.
        isEditDescription.set(false);
        groupModel.update([&](auto &held) {
            if (held)
                held->description = text;
        });
    };
    options.onError = [this](const fendal::IMError &) { toast(tr(QStringLiteral("update_fail")) + QStringLiteral("！")); };
    auto request = callDataService(fendal().groupChat().updateGroupInfo(groupId, update), options);
    co_await std::move(request);
}

void PcGroupManagerController::clearChatHistory()
{
    // The callbacks are made before the dialog exists, so they share a holder that is filled when
    // showPcAlterDialog() returns. The QPointer in it turns null if the dialog is deleted first.
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    // The panel may go while the dialog is open; confirming then only closes the dialog.
    const QPointer<PcGroupManagerController> self(this);
    PcAlterDialogOptions options;
    options.msg = tr(QStringLiteral("clean_history_success"));
    options.onDismiss = [alert] {
        if (*alert)
            (*alert)->close();
    };
    *alert = showPcAlterDialog(window().overlay(), tr(QStringLiteral("clear_chat_record")), [alert, self] {
        if (*alert)
            (*alert)->close();
        if (self)
            fendal::runDetached(self->_performClearHistory(), self, QStringLiteral("PcGroupManagerController::_performClearHistory"));
    }, options);
}

QCoro::Task<> PcGroupManagerController::_performClearHistory()
{
    const auto alive = liveness();
    // The mask is the window's: it goes even when this panel went meanwhile.
    const QPointer<OverlayHost> overlay(&window().overlay());
    overlay->showLoading();
    const std::optional<fendal::GroupModel> group = groupModel.value();
    // Set only after the wait has ended without an exception; it picks the toast at the end.
    bool done = false;
    try {
        // Only this device's copy goes; the server keeps the history.
        auto deleting = fendal().message().deleteChannelMessages(group ? group->channel.value_or(QString()) : QString(),
                                                                 std::nullopt, false);
        co_await std::move(deleting);
        done = true;
    } catch (...) {
        fendal::dropFailure("PcGroupManagerController::_performClearHistory");
    }
    if (overlay)
        overlay->dismissLoading();
    if (!alive)
        co_return;
    toast(tr(done ? QStringLiteral("clear_chat_history_complete") : QStringLiteral("operation_failure")));
}

void PcGroupManagerController::showChatHistoryDialog()
{
    if (!openHistory || !chatController)
        return;
    const std::optional<fendal::GroupModel> &group = groupModel.value();
    // A missing avatar and an empty one are treated alike: the handler then gets an empty list,
    // not a list with an empty string.
    const QString avatar = group ? group->avatar.value_or(QString()) : QString();
    openHistory(chatController->currentChannelId(), avatar.isEmpty() ? QStringList() : QStringList{avatar},
                group ? group->name.value_or(QString()) : QString());
}

void PcGroupManagerController::deleteGroupAction()
{
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    const QPointer<PcGroupManagerController> self(this);
    PcAlterDialogOptions options;
    options.maxHeight = 220;
    options.onDismiss = [alert] {
        if (*alert)
            (*alert)->close();
    };
    // Only the wording depends on the role: the creator and the others both end in exitGroup().
    const QString title = tr(isCreator() ? QStringLiteral("remove_and_dismiss") : QStringLiteral("remove_and_leave"));
    *alert = showPcAlterDialog(window().overlay(), title, [alert, self] {
        if (*alert)
            (*alert)->close();
        if (self)
            fendal::runDetached(self->initiativeDeleteGroup(), self, QStringLiteral("PcGroupManagerController::initiativeDeleteGroup"));
    }, options);
}

QCoro::Task<> PcGroupManagerController::initiativeDeleteGroup()
{
    const auto alive = liveness();
    OverlayHost &overlay = window().overlay();
    overlay.showLoading();
    CallOptions<bool> options;
    // The mask is already up through showLoading() above, so the call is told not to bring its
    // own; it is taken down after the wait.
    options.showLoad = false;
    options.onSuccess = [this](const bool &) {
        if (chatController) {
            chatController->isShowSettingPanel.set(false);
            chatController->closeChat();
        }
        if (m_services.chats)
            m_services.chats->currentChatChannel.set(QString());
    };
    options.onError = [this](const fendal::IMError &) { toast(tr(QStringLiteral("operation_failure"))); };
    auto request = callDataService(fendal().groupChat().exitGroup(groupId), options);
    co_await std::move(request);
    overlay.dismissLoading();
}

// The path shared by adding and removing members and managers: `request` is the one part that
// differs. It gets the group's id and the users' ids and returns the running call. No users means
// no request.
QCoro::Task<> PcGroupManagerController::changeMembers(QList<fendal::UserModel> users,
                                                      std::function<QCoro::Task<bool>(qint64, QList<qint64>)> request)
{
    if (users.isEmpty())
        co_return;
    QList<qint64> ids;
    for (const fendal::UserModel &user : users)
        ids << user.userId;
    CallOptions<bool> options;
    options.onSuccess = [this](const bool &) {
        // Reloading from offset 0 drops older pages still under way and, through loadData(),
        // renews managerList too.
        fendal::runDetached(getMemberList(0), this, QStringLiteral("PcGroupManagerController::getMemberList"));
        // The chat's title carries the member count: it reads the group again.
        if (chatController && groupModel.value())
            chatController->groupInfoChanged(*groupModel.value());
    };
    OverlayHost &overlay = window().overlay();
    auto sending = callDataService(request(groupId, ids), options);
    co_await std::move(sending);
    overlay.dismissLoading();
}

QCoro::Task<> PcGroupManagerController::addMemberToGroup(QList<fendal::UserModel> users)
{
    auto changing = changeMembers(std::move(users), [this](qint64 id, QList<qint64> ids) {
        return fendal().groupChat().addGroupMembers(id, ids);
    });
    co_await std::move(changing);
}

QCoro::Task<> PcGroupManagerController::deleteMemberFromGroup(QList<fendal::UserModel> users)
{
    if (users.isEmpty())
        co_return;
    // Only the owner removes owners and managers.
    if (currentMemberType() != 1) {
        const QList<fendal::GroupMemberModel> members = memberList.value().value_or(QList<fendal::GroupMemberModel>());
        // Users are matched with the members by uuid. One owner or manager among them stops the
        // whole removal: of three users with one manager, none is removed.
        for (const fendal::UserModel &user : users) {
            for (const fendal::GroupMemberModel &member : members) {
                const qint64 type = member.memberType.value_or(0);
                if (member.userUUid.value_or(QString()) == user.userUUid && (type == 1 || type == 3)) {
                    toast(tr(QStringLiteral("can_not_remove_manager")));
                    co_return;
                }
            }
        }
    }
    auto changing = changeMembers(std::move(users), [this](qint64 id, QList<qint64> ids) {
        return fendal().groupChat().deleteGroupMembers(id, ids);
    });
    co_await std::move(changing);
}

// The users move into managerList through the reload that follows, once they are read with type 3.
QCoro::Task<> PcGroupManagerController::addManagerToGroup(QList<fendal::UserModel> users)
{
    auto changing = changeMembers(std::move(users), [this](qint64 id, QList<qint64> ids) {
        return fendal().groupChat().addGroupManagers(id, ids);
    });
    co_await std::move(changing);
}

QCoro::Task<> PcGroupManagerController::deleteManagersFromGroup(QList<fendal::UserModel> users)
{
    auto changing = changeMembers(std::move(users), [this](qint64 id, QList<qint64> ids) {
        return fendal().groupChat().deleteGroupManagers(id, ids);
    });
    co_await std::move(changing);
}

} // namespace quorvi
