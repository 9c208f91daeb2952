/*
 * Fills a settings panel with a chat's peer and conversation row, and carries out what the user
 * does there: saving a remark, muting, clearing messages, opening the history. loadData publishes
 * the row together with the peer it can find, and getUserInfo, started from onReady, puts the
 * latest peer in its place; both then hand the peer to applyRemark. The coroutines take liveness()
 * before their first co_await and test it after resuming, before they touch members again.
 */
#include "features/chat/panels/pc_chat_user_info_controller.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "i18n/translations.h"
#include "message/message_service.h"
#include "theme/animation.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <memory>

namespace quorvi {

PCChatUserInfoController::PCChatUserInfoController(const PageContext &context, PcChatController &chat)
    : BaseController(context), chatController(&chat)
{
}

PCChatUserInfoController::~PCChatUserInfoController() = default;

void PCChatUserInfoController::onInit()
{
    BaseController::onInit();
    // Null until this runs, so whatever attaches to the slide has to come after onInit.
    slideController = new AnimationController(kSlideMs, this);
    // Leaving the field saves the remark, changed or not.
    connect(&textFieldFocusNode, &FocusNode::focusChanged, this, [this](bool focused) {
        if (!focused && isActive())
            fendal::runDetached(modifyName(), this, QStringLiteral("PCChatUserInfoController::modifyName"));
    });
    fendal::runDetached(loadData(), this, QStringLiteral("PCChatUserInfoController::loadData"));
}

void PCChatUserInfoController::onReady()
{
    BaseController::onReady();
    fendal::runDetached(getUserInfo(), this, QStringLiteral("PCChatUserInfoController::getUserInfo"));
}

void PCChatUserInfoController::onClose()
{
    // A controller closed before onInit has no slide yet. The animation is stopped here, not
    // deleted.
    if (slideController)
        slideController->stop();
    BaseController::onClose();
}

void PCChatUserInfoController::applyRemark(const std::optional<fendal::UserModel> &peer)
{
    // What the user is typing stays: a reload while the field has the focus keeps it.
    if (!textFieldFocusNode.hasFocus())
        remarkController.setText(peer ? peer->remark.value_or(QString()) : QString());
}

// ---- loading ----

QCoro::Task<> PCChatUserInfoController::loadData()
{
    if (!isActive() || !chatController)
        co_return;
    const auto alive = liveness();
    // Counted up before the first co_await, so a second call makes the first one stale at once.
    // With load 1 waiting, a new call sets the counter to 2; load 1 resumes, finds 1 != 2 and
    // leaves without publishing.
    const quint64 generation = ++m_loadGeneration;
    PcChatController &chat = *chatController;
    const QString channel = chat.channel;
    const QString target = chat.targetId;
    // Recorded before the reads, not after them: the view compares it with the chat's channel to
    // decide on a reload, and a late value would start another load on each list change meanwhile.
    m_loadedChannel = channel;
    // The chat's peer once it has read it; until then the stored user of the chat's target.
    std::optional<fendal::UserModel> peer;
    // The uuid test keeps out a peer that belongs to another target than the one being loaded.
    if (chat.userInfo && chat.userInfo->userUUid == target)
        peer = chat.userInfo;
    std::optional<fendal::ConversationModel> row;
    try {
        fendal::Fendal &instance = fendal();
        auto reading = instance.conversation().fetchConversationInfoByChannel(channel);
        row = co_await std::move(reading);
        // Tested between the two reads as well, so an overtaken load does not go on to ask for a
        // user.
        if (!alive || generation != m_loadGeneration)
            co_return;
        if (!peer && !target.isEmpty()) {
            auto asking = instance.user().fetchUserInfoByUUID(target);
            peer = co_await std::move(asking);
        }
    } catch (...) {
        // A failure does not end the load: what was read so far is still published. If the row's
        // read throws, the user is not fetched, but a peer taken from the chat is kept.
        fendal::dropFailure("PCChatUserInfoController::loadData");
    }
    // A newer load (another show, another chat) has overtaken this one.
    if (!alive || generation != m_loadGeneration)
        co_return;
    // Written even when empty, so a chat without a row or a peer clears what the previous chat
    // left in the panel.
    conversation.update([&](auto &held) { held = row; });
    user.update([&](auto &held) { held = peer; });
    applyRemark(peer);
}

QCoro::Task<> PCChatUserInfoController::getUserInfo()
{
    if (!isActive() || !chatController)
        co_return;
    const auto alive = liveness();
    // Kept for the comparison after the await: this call carries no generation, and the target
    // alone tells whether the answer still belongs to the open chat.
    const QString target = chatController->targetId;
    if (target.isEmpty())
        co_return;
    CallOptions<std::optional<fendal::UserModel>> options;
    options.showLoad = false;
    options.errorMap = QHash<qint64, QString>{{90001, tr(QStringLiteral("user_not_exist"))}};
    auto asking = callDataService(fendal().user().fetchUserInfoByUUIDLatest(target), std::move(options));
    const CallResult<std::optional<fendal::UserModel>> answer = co_await std::move(asking);
    // The panel keeps its peer on a failure, and an answer about a chat left meanwhile.
    if (!alive || !answer || !*answer || !chatController || chatController->targetId != target)
        co_return;
    // The first star opens the call's result, the second the optional inside it; the test above
    // has made sure that both hold something.
    const std::optional<fendal::UserModel> peer = **answer;
    user.update([&](auto &held) { held = peer; });
    applyRemark(peer);
}

// ---- changes ----

QCoro::Task<> PCChatUserInfoController::modifyName()
{
    if (!isActive())
        co_return;
    const auto alive = liveness();
    // A copy, because `user` may change during the await. The saved remark is matched against the
    // peer it was sent for.
    const std::optional<fendal::UserModel> peer = user.value();
    // Without a peer there is nobody to name: nothing is sent.
    if (!peer || peer->userId == 0) {
        toast(tr(QStringLiteral("save_failure")));
        co_return;
    }
    // A field of blanks gives an empty remark, which is sent like any other text.
    const QString remark = remarkController.text().trimmed();
    CallOptions<bool> options;
    options.showLoad = false;
    options.showError = false;
    auto saving = callDataService(fendal().user().updateFriendRemark(peer->userId, remark, cancelToken()), options);
    const CallResult<bool> saved = co_await std::move(saving);
    if (!alive)
        co_return;
    // A failed call and an answer of false end alike: one toast, with the held peer and the field
    // left as they are.
    if (!saved || !*saved) {
        toast(tr(QStringLiteral("save_failure")));
        co_return;
    }
    // If peer 7 was saved and the panel holds peer 9 by now, the ids differ and peer 9 keeps its
    // own remark.
    user.update([&](auto &held) {
        if (held && held->userId == peer->userId)
            held->remark = remark;
    });
    // The chat reads its peer again, and its title follows the new remark.
    if (chatController)
        chatController->reloadPeer();
}

void PCChatUserInfoController::modifyFriendVoice(bool muted)
{
    // The held row changes first, so observers see the new state before the stored row is written.
    // Without a row there is nothing to mark, and the chat's own flag, set at the end, carries the
    // state.
    conversation.update([&](auto &held) {
        if (held)
            held->isMute = muted ? 1 : 0;
    });
    if (!chatController || chatController->channel.isEmpty())
        return;
    // Only this device's row changes; the server is not asked.
    try {
        fendal().conversation().updateMuteState(chatController->channel, muted);
    } catch (...) {
        fendal::dropFailure("PCChatUserInfoController::modifyFriendVoice");
    }
    chatController->setChatMute(muted);
}

void PCChatUserInfoController::clearChatHistory()
{
    // The chat the user is asked about, whatever happens while the question is open.
    const QString channel = chatController ? chatController->channel : QString();
    if (channel.isEmpty()) {
        toast(tr(QStringLiteral("operation_failure")));
        return;
    }
    // The callbacks are built before the dialog exists, so they share this cell, which is filled
    // once showPcAlterDialog returns. The QPointer inside turns null when the dialog is destroyed,
    // which makes a later close a no-op.
    auto alert = std::make_shared<QPointer<OverlayDialog>>();
    // The dialog is shown on the window's overlay and can outlast this controller, so the confirm
    // callback tests for it first.
    const QPointer<PCChatUserInfoController> self(this);
    PcAlterDialogOptions options;
    options.msg = tr(QStringLiteral("clean_history_success"));
    options.onDismiss = [alert] {
        if (*alert)
            (*alert)->close();
    };
    *alert = showPcAlterDialog(window().overlay(), tr(QStringLiteral("clear_chat_record")), [alert, self, channel] {
        if (*alert)
            (*alert)->close();
        if (self)
            fendal::runDetached(self->performClearHistory(channel), self,
                                QStringLiteral("PCChatUserInfoController::performClearHistory"));
    }, options);
}

QCoro::Task<> PCChatUserInfoController::performClearHistory(QString channel)
{
    const auto alive = liveness();
    // The mask is the window's: it goes even when this panel went meanwhile.
    const QPointer<OverlayHost> overlay(&window().overlay());
    overlay->showLoading();
    // Stays false for an empty channel or a throwing delete, so both end in the failure toast.
    bool done = false;
    if (!channel.isEmpty()) {
        try {
            // Only this device's copy goes; the server keeps the history.
            auto deleting = fendal().message().deleteChannelMessages(channel, std::nullopt, false);
            done = co_await std::move(deleting);
        } catch (...) {
            fendal::dropFailure("PCChatUserInfoController::performClearHistory");
        }
    }
    // The mask comes off before the liveness test; the other way round, a panel closed during the
    // delete would leave the window covered.
    if (overlay)
        overlay->dismissLoading();
    if (!alive)
        co_return;
    toast(tr(done ? QStringLiteral("clear_chat_history_complete") : QStringLiteral("operation_failure")));
}

void PCChatUserInfoController::showChatHistoryDialog()
{
    if (!openHistory || !chatController || chatController->channel.isEmpty())
        return;
    const std::optional<fendal::UserModel> &peer = user.value();
    // The chat's title serves when no peer is loaded. Otherwise a non-empty remark wins over the
    // nickname: remark "Boss" with nickname "Ann" gives "Boss", an empty remark gives "Ann".
    QString name = chatController->title.value();
    if (peer)
        name = peer->remark.value_or(QString()).isEmpty() ? peer->nickName : *peer->remark;
    // The avatar list has one entry in every case, an empty string when the peer or its avatar is
    // absent.
    openHistory(chatController->channel, QStringList{peer ? peer->avatar.value_or(QString()) : QString()}, name);
}

} // namespace quorvi
