/*
 * Turns the room page's taps into calls on the call manager and the voice call service, and
 * derives the subtitle and waiting markers from the shared room state. Hanging up, answering,
 * rejecting and sharing are handed to runDetached with the manager as context. Inviting and
 * switching the microphone are awaited here, so they take a liveness token first and test it
 * before using members after a wait. A service failure arrives as an IMError and is logged through
 * the manager while that still exists.
 */
#include "features/voice_room/room/voice_room_controller.h"

#include "base/overlay/my_pop_up.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "i18n/translations.h"
#include "storage/login_user_data.h"
#include "util/detached.h"
#include "voice_call/voice_call_service.h"

namespace quorvi {

VoiceRoomController::VoiceRoomController(const PageContext &context, VoiceCallManager &manager)
    : BaseController(context), m_manager(&manager), m_state(manager.roomStatePtr())
{
    // The room is the main account's for the page's whole life.
    fendal::Fendal *main = manager.fendal();
    // Read once and kept, so ownUuid() still answers after the manager is gone. It stays empty
    // when the manager has no main instance.
    m_ownUuid = main ? main->loginUserData().uuid() : QString();
}

QString VoiceRoomController::ownUuid() const { return m_ownUuid; }

qint64 VoiceRoomController::ownShareUid() const { return m_manager ? m_manager->ownShareUid() : 0; }

// ---- controls ----

QCoro::Task<> VoiceRoomController::onInviteTap()
{
    const auto alive = liveness();
    if (!m_manager || !m_manager->memberPicker())
        co_return;
    auto picking = m_manager->memberPicker()->show();
    const std::optional<QList<fendal::UserModel>> picked = co_await std::move(picking);
    // The liveness test comes first because the controller may have gone while the picker was
    // open. No result and an empty pick both end here, before the countdown is touched.
    if (!alive || !picked || picked->isEmpty())
        co_return;
    // A caller's ring that still runs counts down a full minute again.
    m_state->callCountDown = VoiceCallManager::kRingSeconds;
    QList<qint64> ids;
    for (const fendal::UserModel &user : *picked)
        ids << user.userId;
    auto invite = inviteMemberJoinRoom(ids);
    co_await std::move(invite);
}

void VoiceRoomController::onHangupTap()
{
    if (m_manager)
        fendal::runDetached(m_manager->requestLeaveRoom(), m_manager.data(), QStringLiteral("VoiceRoomController onHangupTap"));
}

void VoiceRoomController::onAnswerTap()
{
    if (m_manager)
        fendal::runDetached(m_manager->onAnswerCall(), m_manager.data(), QStringLiteral("VoiceRoomController onAnswerTap"));
}

void VoiceRoomController::onRejectTap()
{
    fendal::Fendal &instance = fendal();
    // The log entry runs as its own detached task, so the rejection below does not wait for the
    // file to be written.
    fendal::runDetached(instance.logFile().writeToLogFile(QStringLiteral("VoiceRoomController 点击拒接按钮")), &instance,
                        QStringLiteral("VoiceRoomController log"));
    if (m_manager)
        fendal::runDetached(m_manager->onRejectAnswerCall(), m_manager.data(), QStringLiteral("VoiceRoomController onRejectTap"));
}

QCoro::Task<> VoiceRoomController::inviteMemberJoinRoom(QList<qint64> ids)
{
    const auto alive = liveness();
    fendal::Fendal *main = m_manager ? m_manager->fendal() : nullptr;
    if (!main)
        co_return;
    try {
        auto invite = main->voiceCall().inviteMemberJoinRoom(cancelToken(), m_state->channel, m_state->isGroup, ids);
        co_await std::move(invite);
    } catch (const fendal::IMError &e) {
        if (alive && m_manager)
            m_manager->log(QStringLiteral("邀请好友加入房间失败原因:") + e.message);
        co_return;
    }
    // The invited users are not added to the state here; after a successful request the manager is
    // asked for the list instead.
    if (alive && m_manager)
        m_manager->getUserList();
}

// The state at the moment of the tap picks the request: an open microphone asks to close, a closed
// one asks to open.
void VoiceRoomController::updateServiceMute()
{
    if (m_state->isMicrophoneOn())
        fendal::runDetached(requestClosedMicrophone(), this, QStringLiteral("VoiceRoomController requestClosedMicrophone"));
    else
        fendal::runDetached(requestEnableMicrophone(), this, QStringLiteral("VoiceRoomController requestEnableMicrophone"));
}

QCoro::Task<> VoiceRoomController::requestEnableMicrophone()
{
    co_await setMicrophone(true);
}

QCoro::Task<> VoiceRoomController::requestClosedMicrophone()
{
    co_await setMicrophone(false);
}

// The server goes first and the local side follows: onMicrophoneTap() is reached only after the
// request succeeded, so a refusal leaves the manager's side untouched and shows the error text
// instead.
QCoro::Task<> VoiceRoomController::setMicrophone(bool open)
{
    const auto alive = liveness();
    fendal::Fendal *main = m_manager ? m_manager->fendal() : nullptr;
    if (!main)
        co_return;
    OverlayHost &overlay = window().overlay();
    // The overlay belongs to the window and not to this controller, so it gets its own guard
    // across the wait.
    const QPointer<OverlayHost> layer(&overlay);
    overlay.showLoading();
    std::optional<QString> failure;
    try {
        // Closing names the user whose microphone goes off: 0 is the user's own.
        auto request = open ? main->voiceCall().setMicrophone(m_state->channel, true)
                            : main->voiceCall().setMicrophone(m_state->channel, false, 0);
        co_await std::move(request);
    } catch (const fendal::IMError &e) {
        failure = e.message;
    }
    // This comes before the liveness test on purpose: if the page closed during the request,
    // returning first would leave the loading layer up on the window.
    if (layer)
        layer->dismissLoading();
    if (!alive || !m_manager)
        co_return;
    if (failure) {
        m_manager->log((open ? QStringLiteral("打开麦克风失败原因:") : QStringLiteral("关闭它人麦克风失败原因:")) + *failure);
        toast(*failure);
        co_return;
    }
    m_manager->onMicrophoneTap();
    toast(tr(open ? QStringLiteral("Microphone is on") : QStringLiteral("Microphone is off")));
}

void VoiceRoomController::screenShareJudgment()
{
    // The order of the tests matters: a call that is not running or still waits for an answer gets
    // the toast, a running share leads to the question about ending it, and only what remains
    // starts a capture.
    if (!m_state->isCalling() || m_state->isWaitingAnswer) {
        toast(tr(QStringLiteral("Screen sharing is temporarily unavailable, please try again later.")));
        return;
    }
    if (m_state->isScreenSharing()) {
        stopScreenShare();
        return;
    }
    if (m_manager)
        fendal::runDetached(m_manager->startCapturedOnPC(), m_manager.data(), QStringLiteral("VoiceCallManager startCapturedOnPC"));
}

void VoiceRoomController::stopScreenShare()
{
    if (!m_state->isScreenSharing()) {
        toast(tr(QStringLiteral("Please start screen sharing first")));
        return;
    }
    OverlayHost &overlay = window().overlay();
    const QPointer<OverlayHost> layer(&overlay);
    const QPointer<VoiceCallManager> manager = m_manager;
    // Nothing is stopped at this point; the request is sent from the callback. It captures two
    // guarded pointers and not this, because the popup can still be open when the controller is
    // gone.
    showMyPopUp(overlay, tr(QStringLiteral("finish")), tr(QStringLiteral("cancel")), QString(),
                tr(QStringLiteral("End screen sharing")), [layer, manager] {
                    if (layer)
                        layer->dismiss();
                    if (manager)
                        fendal::runDetached(manager->requestCloseShareScreen(), manager.data(),
                                            QStringLiteral("VoiceCallManager requestCloseShareScreen"));
                });
}

// ---- read by the page ----

bool VoiceRoomController::isShowInvite(qsizetype index) const
{
    const QList<fendal::VoiceRoomUserModel> &users = m_state->userList.value();
    if (index < 0 || index >= users.size())
        return false;
    const fendal::VoiceRoomUserModel &user = users.at(index);
    // Status 5 is the value getSubTitle() counts as somebody being in, so such a user gets no
    // marker. Below, a user without a UUID compares as an empty string and is marked as long as
    // the own UUID is known.
    if (user.status == 5)
        return false;
    // The main account's: the room is always the main account's, whichever account is selected.
    return user.userUuid.value_or(QString()) != ownUuid();
}

QString VoiceRoomController::getSubTitle() const
{
    const QString tip = m_state->tipText();
    if (!tip.isEmpty())
        return tip;
    const QList<fendal::VoiceRoomUserModel> &users = m_state->userList.value();
    const bool anyoneIn = std::any_of(users.cbegin(), users.cend(), [](const fendal::VoiceRoomUserModel &u) { return u.status == 5; });
    // Three users of whom one has status 5 give the count 3 with the members wording; the same
    // three with nobody at status 5 give single_chat, and so does an empty list.
    if (users.size() == 1 || !anyoneIn)
        return tr(QStringLiteral("single_chat"));
    return window().translations().joinWords({QString::number(users.size()), tr(QStringLiteral("number_of_members"))});
}

} // namespace quorvi
