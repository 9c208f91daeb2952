/*
 * Fills and filters the list of group members that can be mentioned and passes a pick to the chat
 * input. onInit starts getFriendsList, which reads the members of the current group, leaves out
 * the signed-in user and hands the rest to _handleList for sorting. allMembers then holds the full
 * list, from which searchMember derives filteredMembers. A pick looks up the input first, hides
 * the list and then calls membersSelect on the input.
 */
#include "features/chat/input/chat_at_list_controller.h"

#include "config/fendal.h"
#include "exception/im_error.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/chat_base_controller.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "group_chat/group_chat_service.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

#include <QLoggingCategory>
#include <algorithm>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcAtList, "quorvi.chat.atlist")

fendal::UserModel everyoneEntry(QString nickName)
{
    fendal::UserModel everyone;
    everyone.userId = ChatAtListController::kEveryoneId;
    everyone.nickName = std::move(nickName);
    return everyone;
}

bool sameRows(const QList<fendal::UserModel> &a, const QList<fendal::UserModel> &b)
{
    // Lists of different length compare unequal. Only these three fields count, so searchMember
    // does not assign filteredMembers again for rows that differ just in another field.
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const fendal::UserModel &x, const fendal::UserModel &y) {
        return x.userId == y.userId && x.nickName == y.nickName && x.remark == y.remark;
    });
}
} // namespace

ChatAtListController::ChatAtListController(const PageContext &context, QObject *parent) : BaseController(context, parent) {}

ChatAtListController::~ChatAtListController() = default;

void ChatAtListController::onInit()
{
    BaseController::onInit();
    // The signed-in user is never a candidate; an instance without its user service fails here.
    fendal().user();
    userId = fendal().loginUserData().userId();
    fendal::runDetached(getFriendsList(), this, QStringLiteral("ChatAtListController::getFriendsList"));
}

// The coroutine may outlive the controller, so alive is tested after each co_await before a member
// is touched. Without a chat controller, or with group id 0, it ends and leaves the lists
// untouched.
QCoro::Task<> ChatAtListController::getFriendsList()
{
    const auto alive = liveness();
    ChatBaseController *chat = ChatBaseController::getController(window().registry());
    const qint64 groupId = chat ? chat->groupId() : 0;
    if (groupId == 0)
        co_return;

    QList<fendal::GroupMemberModel> members;
    try {
        auto reading = fendal().groupChat().fetchGroupInfo(groupId);
        const std::optional<fendal::GroupModel> group = co_await reading;
        if (!alive)
            co_return;
        if (group && group->list && !group->list->isEmpty())
            members = *group->list;
    } catch (...) {
        if (!alive)
            co_return;
        qCInfo(lcAtList) << "group info:" << fendal::describeException(std::current_exception());
    }
    // The member list is asked for only when the group info failed or brought no members. If this
    // fails too, the lists stay as they were.
    if (members.isEmpty()) {
        try {
            auto asking = fendal().groupChat().fetchGroupMemberList(groupId, cancelToken());
            const fendal::GroupMembersModel page = co_await asking;
            if (!alive)
                co_return;
            members = page.list.value_or(QList<fendal::GroupMemberModel>{});
        } catch (...) {
            if (alive)
                qCInfo(lcAtList) << "group members:" << fendal::describeException(std::current_exception());
            co_return;
        }
    }
    if (members.isEmpty())
        co_return;

    QList<fendal::UserModel> rows;
    for (const fendal::GroupMemberModel &member : std::as_const(members)) {
        // A member without an id counts as 0 and so stays in the list as long as the signed-in id
        // is not 0.
        if (member.userId.value_or(0) != userId)
            rows << fendal::UserModel::fromMember(member);
    }
    allMembers = rows;
    _handleList(std::move(rows));
}

void ChatAtListController::_handleList(QList<fendal::UserModel> list)
{
    // When the signed-in user is the only member, the list arrives empty and not even the everyone
    // entry is added.
    if (list.isEmpty())
        return;
    const QString hash = QStringLiteral("#");
    QList<std::pair<QString, fendal::UserModel>> tagged;
    tagged.reserve(list.size());
    for (fendal::UserModel &user : list)
        tagged.append({user.getSuspensionTag(), std::move(user)});
    std::stable_sort(tagged.begin(), tagged.end(), [&hash](const auto &a, const auto &b) {
        const bool aHash = a.first == hash;
        const bool bHash = b.first == hash;
        if (aHash != bHash)
            return bHash; // "#" after every letter
        return a.first < b.first;
    });
    // The everyone entry goes before the sorted rows: users tagged "B", "#" and "A" come out as
    // everyone, "A", "B", "#".
    QList<fendal::UserModel> sorted{everyoneEntry(QString())};
    for (auto &[tag, user] : tagged)
        sorted << std::move(user);
    allMembers = sorted;
    filteredMembers.assign(std::move(sorted));
}

void ChatAtListController::searchMember(const QString &keyword)
{
    const QString key = keyword.trimmed().toLower();
    QList<fendal::UserModel> result;
    if (key.isEmpty()) {
        result = allMembers;
    } else {
        for (const fendal::UserModel &user : std::as_const(allMembers)) {
            const bool byRemark = user.remark && user.remark->toLower().contains(key);
            // The everyone entry has no name of its own: it never matches.
            const bool byNick = !user.nickName.isEmpty() && user.nickName.toLower().contains(key);
            if (byRemark || byNick)
                result << user;
        }
    }
    if (!sameRows(result, filteredMembers.value()))
        filteredMembers.assign(std::move(result));
}

PcChatInputController *ChatAtListController::inputController()
{
    return PcChatInputController::find(window().registry());
}

void ChatAtListController::dismissView()
{
    if (ChatBaseController *chat = ChatBaseController::getController(window().registry()))
        chat->changeAtViewShowStatus(false);
    if (PcChatInputController *input = inputController(); input && input->contentFocusNode)
        ImFocnsNodeManager::requestFocus(*input->contentFocusNode);
}

void ChatAtListController::pcSelectedFinish(const fendal::UserModel &user)
{
    // Hiding the list removes this controller (later): take what the pick needs first.
    PcChatInputController *input = inputController();
    dismissView();
    if (input)
        input->membersSelect({user});
}

void ChatAtListController::selectedAllMember()
{
    PcChatInputController *input = inputController();
    dismissView();
    // The entry in the list has an empty name, while this one carries the translated name. It
    // joins the members already selected, and all of them go to the input in one call.
    selectedMembers.append(everyoneEntry(window().translations().tr(QStringLiteral("all_persons"))));
    if (input)
        input->membersSelect(selectedMembers.value());
    selectedMembers.clear();
}

} // namespace quorvi
