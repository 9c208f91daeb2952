/*
 * Keeps the conversation list in step with the library instance it is bound to, and runs the
 * actions on it: pinning, deleting, creating a group and switching accounts. List reads go through
 * loadData, where a counter lets only the newest read publish its rows. The coroutines take a
 * liveness token before they wait and test it before touching the controller again. Switching
 * accounts binds the new instance first and then subscribes, reloads and reads the support flag,
 * since those steps work on whatever fendal() returns.
 */
#include "features/conversations/conversation_controllers.h"

#include "base/chat_pane_controller.h"
#include "overlay/common_dialog.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/window_context.h"
#include "event/im_event_bus.h"
#include "group_chat/group_chat_service.h"
#include "exception/im_error.h"
#include "features/conversations/conversation_tool.h"
#include "i18n/translations.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "message/message_service.h"
#include "model/login_model.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace quorvi {

ConversationBaseController::ConversationBaseController(const PageContext &context, ChatNavigation &chats, QObject *parent)
    : BaseController(context, parent), m_chats(chats)
{
}

// Covers a controller destroyed without onClose(); disconnecting a connection that is already cut
// does no harm.
ConversationBaseController::~ConversationBaseController() { QObject::disconnect(conversationSubscription); }

void ConversationBaseController::onInit()
{
    // The desktop list always starts on the main account.
    if (pageContext().instances && pageContext().instances->main())
        setFendal(pageContext().instances->main());
    BaseController::onInit();
    // Both calls read fendal(), so they must come after the account is bound above.
    reload();
    setupSubscription();
}

void ConversationBaseController::onClose()
{
    QObject::disconnect(conversationSubscription);
    BaseController::onClose();
}

void ConversationBaseController::setupSubscription()
{
    // The old listener goes first; otherwise a switch of account would leave the previous instance
    // still triggering reloads.
    QObject::disconnect(conversationSubscription);
    try {
        // The library throttles the stream to one event per 500 ms; any channel reloads the list.
        conversationSubscription = fendal().onConversationUpdate().listen(this, [this](const QString &) { reload(); });
    } catch (...) {
        // Without a subscription the list still shows what reload() reads, but events no longer
        // refresh it.
        fendal::dropFailure("ConversationBaseController::setupSubscription");
    }
}

void ConversationBaseController::reload()
{
    fendal::runDetached(loadData(), this, QStringLiteral("ConversationBaseController::loadData"));
}

QCoro::Task<> ConversationBaseController::loadData()
{
    const auto alive = liveness();
    // Each call takes the next number. If read 1 is still waiting when read 2 starts, read 1 finds
    // 1 != 2 on its return and drops its rows, whichever finishes first.
    const quint64 generation = ++m_loadGeneration;
    QList<fendal::ConversationModel> rows;
    try {
        auto reading = fendal().conversation().fetchConversationList();
        rows = co_await std::move(reading);
    } catch (...) {
        // The rows already on display stay as they are when a read fails.
        fendal::dropFailure("ConversationBaseController::loadData");
        co_return;
    }
    // A reload started later (or for another account) wins.
    if (!alive || generation != m_loadGeneration)
        co_return;
    // Drafts are filled in before the list is assigned, so observers get finished rows in a single
    // change.
    for (fendal::ConversationModel &row : rows)
        row.draftText = ConversationTool::draftText(row);
    conversationList.assign(std::move(rows));
}

QCoro::Task<> ConversationBaseController::setupTopStatus(fendal::ConversationModel row)
{
    const auto alive = liveness();
    // A row without a pin value counts as unpinned: missing or 0 asks for a pin, 1 asks for its
    // removal.
    const bool top = row.isTop.value_or(0) != 1;
    // The optional lets the request be created inside the try, where a throw ends the action, and
    // awaited outside it through callDataService.
    std::optional<QCoro::Task<bool>> request;
    try {
        request.emplace(fendal().conversation().setChannelTop(row.channel, row.name.value_or(QString()), top, cancelToken()));
    } catch (...) {
        fendal::dropFailure("ConversationBaseController::setupTopStatus");
        co_return;
    }
    auto call = callDataService<bool>(std::move(*request));
    const CallResult<bool> done = co_await std::move(call);
    if (!alive || !done)
        co_return;
    co_await loadData();
}

QCoro::Task<bool> ConversationBaseController::deleteAllMessage(fendal::ConversationModel row)
{
    const auto alive = liveness();
    const Translations &texts = window().translations();
    // One shared channel collects the answer from both buttons and from the closing of the dialog.
    // The lambdas hold it too, so it outlives this coroutine's wait if they still need it.
    auto decision = DialogResultChannel::make();
    OverlayDialog *dialog = BottomSheetDialog::show(
        window().overlay(), [decision] { decision->finish(true); }, texts.tr(QStringLiteral("delete")),
        texts.tr(QStringLiteral("message_delete_tips")), [decision] { decision->finish(false); });
    // The buttons close the dialog before they act: a close by the mask is a cancel only when no
    // button answered right after it.
    QObject::connect(dialog, &OverlayDialog::closed, decision.get(), [decision] {
        QTimer::singleShot(0, decision.get(), [decision] { decision->finish(false); });
    });
    // An answer given before the wait begins would emit its signal unheard, and the coroutine
    // would then wait for good.
    if (!decision->isDone()) {
        auto answered = qCoro(decision.get(), &DialogResultChannel::finished);
        co_await std::move(answered);
    }
    if (!alive || !decision->result().toBool())
        co_return false;

    // The row is hidden only once its messages are gone, so a failure leaves it whole.
    QPointer<fendal::Fendal> instance(&fendal());
    bool deleted = false;
    try {
        auto deleting = instance->message().deleteChannelMessages(row.channel, cancelToken(), false);
        deleted = co_await std::move(deleting);
        if (deleted && instance) {
            auto hiding = instance->conversation().deleteByChannel(row.channel);
            co_await std::move(hiding);
        }
    } catch (...) {
        // Reached by a throw from either step, so a failed hiding also returns false and shows the
        // toast.
        deleted = false;
        const QString line = QStringLiteral("deleteAllMessage 失败== ") + fendal::describeException(std::current_exception());
        if (instance)
            fendal::runDetached(instance->logFile().writeToLogFile(line), instance, QStringLiteral("deleteAllMessage log"));
    }
    // With the controller gone its window must not be used, so the result is returned without a
    // toast.
    if (!alive)
        co_return deleted;
    if (!deleted)
        showToastTextCenter(window().overlay(), window().translations().tr(QStringLiteral("operation_failure")));
    co_return deleted;
}

void PcConversationListLink::switchAccount() { m_controller.switchAccount(); }

QList<fendal::ConversationModel> PcConversationListLink::conversationRows() const
{
    return m_controller.conversationList.value();
}

PcConversationController::PcConversationController(const PageContext &context, ChatNavigation &chats, QObject *parent)
    : ConversationBaseController(context, chats, parent)
{
}

void PcConversationController::switchAccount()
{
    // Comes before the new account is bound, so that requests holding the old token are cancelled
    // and later ones start with a fresh one.
    renewCancelToken();
    // The chat closes through its controller, which keeps what its input holds as its draft.
    if (!chats().currentChatChannel.value().isEmpty()) {
        if (auto *chat = window().registry().find<ChatPaneController>())
            chat->closeChat();
        // Clears the channel even when no chat pane is registered to close.
        chats().currentChatChannel.set(QString());
    }
    if (FendalManager *instances = pageContext().instances) {
        try {
            setFendal(&instances->currentFendal());
        } catch (...) {
            // The previous binding stays if the selected account cannot be had, and the steps
            // below run on it.
            fendal::dropFailure("PcConversationController::switchAccount");
        }
    }
    paneMode.set(0);
    setupSubscription();
    reload();
    fendal::runDetached(loadAccountUserInfo(), this, QStringLiteral("PcConversationController::loadAccountUserInfo"));
}

QString PcConversationController::createGroupName(const QString &myNickName, const QList<fendal::UserModel> &users)
{
    // The own name comes first and the cut is made on the joined string, so a long list loses
    // names from its end.
    QStringList names{myNickName};
    for (const fendal::UserModel &user : users)
        names << user.nickName;
    return fendal::GroupChatService::cutName(names.join(QLatin1Char(',')));
}

QCoro::Task<> PcConversationController::onCreateGroupAction()
{
    const auto alive = liveness();
    auto *picker = window().registry().find<MemberPickerController>();
    if (!picker)
        co_return;
    auto picking = picker->show(PcSelectMemberType::createGroup);
    const std::optional<QList<fendal::UserModel>> picked = co_await std::move(picking);
    if (!alive || !picked || picked->isEmpty())
        co_return;
    // Drops repeated users but keeps the order of picking: 7, 9, 7 becomes 7, 9.
    QList<qint64> ids;
    for (const fendal::UserModel &user : *picked)
        if (!ids.contains(user.userId))
            ids << user.userId;
    fendal::Fendal &instance = fendal();
    const QString name = createGroupName(instance.loginUserData().nickName(), *picked);
    auto creating = callDataService(instance.groupChat().createGroupChat(name, ids));
    const std::optional<fendal::GroupModel> group = co_await std::move(creating);
    if (!alive || !group)
        co_return;
    // The chat opens only if the answer carries a non-empty channel, an id and a name; otherwise
    // the group is created and the current view stays.
    if (group->channel && !group->channel->isEmpty() && group->id && group->name)
        chats().gotoChatRoom(*group->channel, *group->name, QString::number(*group->id));
}

QCoro::Task<> PcConversationController::loadAccountUserInfo()
{
    const auto alive = liveness();
    QPointer<fendal::Fendal> instance(&fendal());
    // The stored value is shown at once and the fetched one replaces it when it arrives.
    isClubSupport.set(instance->loginUserData().supportType() == 1);
    try {
        auto asking = instance->user().fetchLoginUserInfo(cancelToken());
        const fendal::LoginModel account = co_await std::move(asking);
        // An answer that comes after another switch describes the wrong account and must not set
        // the flag.
        if (!alive || instance != &fendal())
            co_return;
        isClubSupport.set(account.supportType.value_or(0) == 1);
    } catch (...) {
        // The stored support type stands.
        fendal::dropFailure("PcConversationController::loadAccountUserInfo");
    }
}

} // namespace quorvi
