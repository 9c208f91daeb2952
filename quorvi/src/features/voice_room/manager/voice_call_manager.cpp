/*
 * Runs one voice call at a time, from ringing or dialling through the engine's events and screen
 * sharing to hanging up. An outgoing call passes from callOut through createRoom and joinRoom to
 * inviteMemberJoinRoom; an incoming one from receivedInvite through checkRoomList and showInvite
 * to onAnswerCall and the same joinRoom. The call's data sits in a shared VoiceRoomState, and
 * resetState ends a call by putting a new one in its place. Coroutines, timers and engine
 * callbacks therefore hold on to the state they began with and check after each wait that it is
 * still current, or a late answer would act on the next call.
 */
#include "features/voice_room/manager/voice_call_manager.h"

#include "base/base_controller.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/my_pop_up.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/voice_room/manager/voice_call_message_handle.h"
#include "features/voice_room/screen_share/screen_share_lise_view.h"
#include "features/voice_room/screen_share/screen_sharing_logic.h"
#include "i18n/translations.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "voice_call/voice_call_service.h"
#include "voice_call/voice_call_service_core.h"

#include <QLoggingCategory>
#include <QTimer>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcVoice, "quorvi.voice")

using fendal::IMError;
using fendal::VoiceRoomUserModel;

// A share stream's uid has at least this many digits; a person's id has fewer.
constexpr int kShareUidDigits = 8;
// Speakers at or below this volume are not speaking.
constexpr qint64 kSpeakingVolume = 10;
// The engine reports the local user as uid 0.
constexpr qint64 kLocalUid = 0;

// Stops a timer and lets it go on a later turn: it may be the one whose tick runs now.
void dropTimer(std::unique_ptr<fendal::ClockTimer> &timer)
{
    if (!timer)
        return;
    timer->stop();
    // release() empties the slot before the deferred delete, so the unique_ptr does not delete the
    // same timer a second time and the slot can take a new one at once.
    timer.release()->deleteLater();
}

// A fresh single-shot or periodic timer in `slot`, the previous one dropped.
fendal::ClockTimer *newTimer(std::unique_ptr<fendal::ClockTimer> &slot, bool singleShot)
{
    dropTimer(slot);
    // A new object instead of a restart of the old one: handlers connected to the earlier timer go
    // with it, so callers can connect on each use without piling up handlers.
    slot = std::make_unique<fendal::ClockTimer>();
    slot->setSingleShot(singleShot);
    return slot.get();
}

QString describe(const std::exception_ptr &error)
{
    return fendal::describeException(error);
}

// The list as text for the log: [{user_id: 7, status: 5}, {user_id: 8, status: null}] for two
// users of whom the second has no status, and [] for an empty list.
QString userListText(const QList<VoiceRoomUserModel> &users)
{
    QStringList items;
    for (const VoiceRoomUserModel &u : users)
        items << QStringLiteral("{user_id: %1, status: %2}")
                     .arg(u.userId ? QString::number(*u.userId) : QStringLiteral("null"),
                          u.status ? QString::number(*u.status) : QStringLiteral("null"));
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// m_state is filled here and resetState only swaps in another one, which is why the methods below
// use it without a null check.
VoiceCallManager::VoiceCallManager(WindowContext &window, FendalManager &instances, DesktopIntegration &desktop,
                                   Timings timings)
    : m_window(window), m_instances(instances), m_desktop(desktop), m_timings(std::move(timings)),
      m_state(std::make_shared<VoiceRoomState>()), m_messageHandle(std::make_unique<VoiceCallMessageHandle>(*this))
{
}

VoiceCallManager::~VoiceCallManager()
{
    // Pending requests end as cancelled and find this manager gone.
    m_cancelToken.cancel();
}

// Ends requests and timers but keeps the state and does not renew the token as resetState does.
// Requests started with m_cancelToken after this carry a cancelled token, so this is for a manager
// that is done, not for the end of a call.
void VoiceCallManager::onClose()
{
    m_cancelToken.cancel();
    dropTimer(m_state->callTimer);
    dropTimer(m_speakerTimer);
    dropTimer(m_tipTimer);
    dropTimer(m_retryTimer);
}

// Looks the manager up under its base type CallController. The result is null when nothing is
// registered there or when the registered controller is another implementation.
VoiceCallManager *VoiceCallManager::of(ControllerRegistry &registry)
{
    return dynamic_cast<VoiceCallManager *>(registry.find<CallController>());
}

fendal::Fendal *VoiceCallManager::fendal() const { return m_instances.main(); }

// Throws instead of returning null. The coroutines below call it inside their try blocks, so in
// joinRoom, for example, a missing instance ends the call like a failed join.
fendal::VoiceCallService &VoiceCallManager::voiceCall() const
{
    fendal::Fendal *main = fendal();
    if (!main)
        throw fendal::Exception(QStringLiteral("VoiceCallService is not initialized"));
    return main->voiceCall();
}

qint64 VoiceCallManager::ownShareUid() const
{
    fendal::Fendal *main = fendal();
    return main ? main->voiceCall().serviceCore().shareUid() : 0;
}

// Waiting counts as busy: receivedInvite sets isWaitingAnswer long before anything is joined, so a
// second invitation or an outgoing call is turned away while the first one still rings.
bool VoiceCallManager::isBusy() const { return m_state->isCalling() || m_state->isWaitingAnswer; }

bool VoiceCallManager::isCalling() const { return m_state->isCalling(); }

// Users without a uuid are left out, so the result can be shorter than the user list and its
// positions do not match it.
QStringList VoiceCallManager::userListUuids() const
{
    QStringList uuids;
    for (const fendal::VoiceRoomUserModel &user : m_state->userList.value())
        if (user.userUuid && !user.userUuid->isEmpty())
            uuids << *user.userUuid;
    return uuids;
}

void VoiceCallManager::chatTitleChanged(const QString &channel, const QString &title)
{
    // Only a group room is titled after its chat; a one-to-one room carries the peer's name.
    VoiceRoomState &state = *m_state;
    if (state.isGroup && !channel.isEmpty() && state.channel == channel)
        state.roomName.set(title);
}

// The file is written only while there is a main instance, and detached, so callers do not wait
// for it; the logging category gets the text either way.
void VoiceCallManager::log(const QString &text) const
{
    qCDebug(lcVoice).noquote() << text;
    if (fendal::Fendal *main = fendal())
        fendal::runDetached(main->logFile().writeToLogFile(text), main, QStringLiteral("VoiceCallManager log"));
}

// Shortens a name for a toast. Lengths are UTF-16 units: a name of exactly kToastNameChars stays
// as it is, a longer one is cut there and gets an ellipsis, which makes it one unit longer than
// the limit at most.
QString VoiceCallManager::toastName(const QString &name)
{
    if (name.size() <= kToastNameChars)
        return name;
    qsizetype end = kToastNameChars;
    // A cut between the two halves of a surrogate pair would leave half a character, so the whole
    // pair goes. With a limit of 5, say, and an emoji in units 4 and 5 counted from 0, the end
    // moves from 5 to 4.
    if (name.at(end - 1).isHighSurrogate())
        --end;
    return name.left(end) + QChar(0x2026);
}

void VoiceCallManager::showLoading() { m_window.overlay().showLoading(); }

void VoiceCallManager::dismissLoading() { m_window.overlay().dismissLoading(); }

void VoiceCallManager::hideFloat()
{
    // The views are optional: without them the call logic runs on and simply has no windows to
    // close.
    if (m_views)
        m_views->hideFloat();
}

void VoiceCallManager::closeInvite()
{
    if (m_views)
        m_views->closeInvite();
}

bool VoiceCallManager::isRoomPageShown() const
{
    const Router *router = m_window.router();
    return router && router->currentRoute() == RoutePages::voiceRoom;
}

// Runs fn on a later turn of the event loop, and only if the given state is still the manager's.
// With this as the timer's context, a destroyed manager drops the call. onLeaveChannel and
// onRtcStats hang up through it, so the state is not replaced while the engine's callback is still
// using it.
void VoiceCallManager::microtask(const VoiceRoomStatePtr &state, std::function<void()> fn)
{
    std::weak_ptr<VoiceRoomState> weak = state;
    QTimer::singleShot(0, this, [this, weak, fn = std::move(fn)] {
        if (weak.lock() == m_state)
            fn();
    });
}

// ---- state ----

void VoiceCallManager::resetState()
{
    // Cancelled before the state is replaced, so the old call's requests end. The new token on the
    // next line is needed because the cancelled one would end the next call's requests too.
    m_cancelToken.cancel();
    m_cancelToken = fendal::ImCancelToken{};
    // Taken out of the state before the state goes: freeing the state with the timer still inside
    // would delete it on the spot, possibly during its own tick.
    dropTimer(m_state->callTimer);
    // m_speakerTimer and m_tipTimer may run on. They hold weak pointers to the state they were
    // started for and so cannot touch the new one.
    dropTimer(m_retryTimer);
    m_userListFailures = 0;
    m_state = std::make_shared<VoiceRoomState>();
    m_userInfo.reset();
    m_isCaller = false;
    m_isInvited = false;
    // A fetch of the old call returns without clearing this flag once its state is no longer
    // current. Without the reset here, the next call could not fetch its user list.
    m_isFetchingUsers = false;
    m_inviteUserIds.clear();
    // Emitted last, so that a listener that now binds to the manager's state finds the new state
    // and the cleared caller flags and invite list.
    Q_EMIT stateReplaced();
}

// Ends the ringing: the countdown goes back to its full length, the timer is dropped and the sound
// stops. It works on the current state, so it has to run before resetState replaces that.
void VoiceCallManager::resetTimer()
{
    m_state->callCountDown = kRingSeconds;
    dropTimer(m_state->callTimer);
    m_desktop.stopAudioPlay();
}

// Call this after resetState. Going back ends the room route, and the callback given in
// toVoiceRoomPage opens the floating window when the manager is still busy; with the state reset
// first it finds no call and does nothing.
void VoiceCallManager::closeVoicePages()
{
    closeInvite();
    if (isRoomPageShown())
        m_window.router()->back();
    hideFloat();
}

// ---- set-up ----

QCoro::Task<> VoiceCallManager::callOut(QString channel, QString title, qint64 groupId, bool isGroup,
                                        std::optional<fendal::UserModel> userInfo)
{
    fendal::Fendal *main = fendal();
    if (!main)
        co_return;
    const qint64 voiceCallOn = main->loginUserData().voiceCallOn();
    // Only the value 1 permits calling; otherwise the attempt is logged and ends before any state
    // is changed.
    if (voiceCallOn != 1) {
        log(QStringLiteral("VoiceCallManager callOut 没有发起语音通话权限 voiceCallOn:") + QString::number(voiceCallOn));
        co_return;
    }
    if (isBusy()) {
        CommonDialog::showAlertDialog(m_window.overlay(), trIn(m_window, QStringLiteral("sure")), {.content = trIn(m_window, QStringLiteral("busy"))});
        co_return;
    }
    // Kept across the picker and compared afterwards: if the call's state was replaced while the
    // user was choosing, the choice belongs to a call that is gone.
    const VoiceRoomStatePtr state = m_state;
    m_isCaller = true;
    state->channel = channel;
    state->roomName.set(title);
    state->isGroup = isGroup;
    state->groupId = groupId;
    m_userInfo = std::move(userInfo);

    if (isGroup) {
        const auto alive = liveness();
        std::optional<QList<fendal::UserModel>> picked;
        if (m_picker) {
            auto pick = m_picker->show();
            picked = co_await std::move(pick);
        }
        if (!alive || !isCurrent(state))
            co_return;
        if (picked && !picked->isEmpty()) {
            m_inviteUserIds.clear();
            for (const fendal::UserModel &user : *picked)
                m_inviteUserIds << user.userId;
        }
        // Reached with an empty list when there is no picker, the picker was cancelled or nobody
        // was chosen. The reset takes back the channel, title and caller flag set above, and no
        // room has been created yet.
        if (m_inviteUserIds.isEmpty()) {
            resetState();
            co_return;
        }
    }
    // Stays up through createRoom and joinRoom. toVoiceRoomPage takes it away on success, and the
    // failure paths dismiss it themselves.
    showLoading();
    auto create = createRoom();
    co_await std::move(create);
}

QCoro::Task<> VoiceCallManager::createRoom()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    const QString channel = state->channel;
    try {
        auto created = voiceCall().createVoiceRoom(channel, m_cancelToken);
        co_await std::move(created);
    } catch (...) {
        // Kept and thrown again further down, so that the checks for a destroyed manager and an
        // ended call are made once for whatever kind of exception arrived.
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        dismissLoading();
        // A call that was ended meanwhile is not this request's to end again.
        if (!isCurrent(state))
            co_return;
        try {
            std::rethrow_exception(error);
        } catch (const IMError &e) {
            // These two codes also send a leave request for the channel; 90005 only shows its
            // toast. After either branch the state is reset below.
            if (e.code == 90001 || e.code == 81012) {
                // Started before the reset below, so it leaves this call's room.
                fendal::runDetached(leaveRoom(state), this, QStringLiteral("VoiceCallManager requestLeaveRoom"));
                toastIn(m_window, e.code == 90001 ? QStringLiteral("他人正在通话中,请稍后再试") : QStringLiteral("没有权限发起语音通话"));
                log(QStringLiteral("VoiceCallManager 创建房间失败原因:") + e.message);
            } else if (e.code == 90005) {
                toastIn(m_window, QStringLiteral("你当前正在语音中"));
            }
        } catch (...) {
            fendal::dropFailure("VoiceCallManager::createRoom");
        }
        // Checked again because a QCoro task runs at once up to its first suspension: leaveRoom,
        // started above, may already have hung up and replaced the state.
        if (isCurrent(state))
            resetState();
        co_return;
    }
    if (!alive || !isCurrent(state))
        co_return;
    auto join = joinRoom();
    co_await std::move(join);
}

// Runs once the caller has joined the room, called from onJoined in joinRoom. The room page opens
// only after the invitation succeeded; until then the loading display stays.
QCoro::Task<> VoiceCallManager::inviteMemberJoinRoom()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    QList<qint64> ids;
    // A group call invites the picked ids, a one-to-one call the single user handed to callOut.
    // Without that user the request goes out with an empty list.
    if (state->isGroup)
        ids = m_inviteUserIds;
    else if (m_userInfo)
        ids << m_userInfo->userId;
    try {
        auto invite = voiceCall().inviteMemberJoinRoom(m_cancelToken, state->channel, state->isGroup, ids);
        co_await std::move(invite);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        dismissLoading();
        if (!isCurrent(state))
            co_return;
        try {
            std::rethrow_exception(error);
        } catch (const IMError &e) {
            log(QStringLiteral("VoiceCallManager 邀请好友加入房间失败原因:") + e.message);
        } catch (...) {
            log(QStringLiteral("VoiceCallManager inviteMemberJoinRoom error: ") + describe(error));
        }
        // Nobody was asked in: the caller does not stay alone in the room with its microphone.
        fendal::runDetached(leaveRoom(state), this, QStringLiteral("VoiceCallManager requestLeaveRoom"));
        co_return;
    }
    if (!alive || !isCurrent(state))
        co_return;
    log(QStringLiteral("VoiceCallManager inviteMemberJoinRoom 邀请成功"));
    toVoiceRoomPage();
    if (m_isCaller)
        startPlayCallOutRing();
    getUserList();
}

// Rings on the caller's side and hangs up when nobody answers in time. The countdown is not set
// here, so the state has to come with its starting value, as resetTimer leaves it.
void VoiceCallManager::startPlayCallOutRing()
{
    m_desktop.startAudioPlay(kRingSound, true, kRingVolume);
    const VoiceRoomStatePtr state = m_state;
    fendal::ClockTimer *timer = newTimer(state->callTimer, false);
    // Weak, because the state owns this timer and the timer's connection holds the lambda: a
    // strong pointer would keep the state alive through itself.
    std::weak_ptr<VoiceRoomState> weak = state;
    connect(timer, &fendal::ClockTimer::timeout, this, [this, weak] {
        const VoiceRoomStatePtr s = weak.lock();
        if (!s || !isCurrent(s))
            return;
        s->callCountDown -= 1;
        // onUserJoined and onRtcStats clear this flag when somebody arrives but leave the ring
        // alone. It is stopped here, up to one tick later.
        if (!s->isWaitingAnswer) {
            resetTimer();
        } else if (s->callCountDown <= 0) {
            // resetState is not called before onHangUpCall: that method needs the state still
            // busy, or it would only close windows and not leave the engine's room.
            resetTimer();
            log(QStringLiteral("VoiceCallManager startPlayCallOutRing 超时未接听"));
            hideFloat();
            onHangUpCall();
        }
    });
    timer->start(m_timings.ringTickMs);
}

void VoiceCallManager::receivedInvite(fendal::MessageModelPtr message)
{
    if (!message || message->extraInfo.value_or(QString()).isEmpty() || isBusy())
        return;
    // Whole seconds, rounded down, and the limit itself is already too old. With a limit of 60,
    // say, an invitation 59.9 seconds old gives 59 and rings, while one of 60.0 seconds is
    // dropped. A message stamped ahead of the local clock gives a negative age and passes.
    const qint64 ageSeconds = (fendal::Clock::nowMs() - message->timeToken().toMillis()) / 1000;
    if (ageSeconds >= kInviteMaxAgeSeconds)
        return;
    // The handle has checked the extra information already; a bad one is dropped here too.
    fendal::VoiceCallMessageModel info;
    try {
        info = message->voiceCallMessageModel();
    } catch (...) {
        log(QStringLiteral("VoiceCallManager receivedInvite error: ") + describe(std::current_exception()));
        return;
    }
    VoiceRoomState &state = *m_state;
    state.channel = info.engineChannel.value_or(QString());
    // The room page's title: the group's name for a group call (the caller's while none is given).
    const QString groupName = info.isGroup == true ? info.groupName.value_or(QString()) : QString();
    state.roomName.set(groupName.isEmpty() ? message->userNickName.value_or(QString()) : groupName);
    // The first letter of the message text makes this a group call for the state; info.isGroup
    // above only chooses the title.
    if (message->text.value_or(QString()).startsWith(QLatin1Char('g'))) {
        state.isGroup = true;
        state.groupId = info.groupId.value_or(0);
    }
    m_isCaller = false;
    m_isInvited = true;
    // Set before the room is checked, so that isBusy turns away other invitations while the
    // request is under way. checkRoomList clears it again through resetState when the call is not
    // to ring.
    state.isWaitingAnswer = true;
    fendal::runDetached(checkRoomList(message), this, QStringLiteral("VoiceCallManager checkRoomList"));
}

// Decides whether the invitation rings, from who is in the room with status 5. Another user there
// and this one not: it rings. This user there as well: the call was answered on another device, so
// it stays silent. Nobody there: there is no one left to answer, also silent.
QCoro::Task<> VoiceCallManager::checkRoomList(fendal::MessageModelPtr message)
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    const QString nickName = message->userNickName.value_or(QString());
    bool ring = true;
    try {
        auto fetch = voiceCall().fetchVoiceRoomUserList(m_cancelToken, state->channel);
        QList<VoiceRoomUserModel> users = co_await std::move(fetch);
        if (!alive || !isCurrent(state))
            co_return;
        // Stored before the decision because showInvite passes this list on to the invitation
        // window.
        state->userList.assign(users);
        const qint64 me = fendal() ? fendal()->loginUserData().userId() : 0;
        // userId and status can be absent. An absent value equals neither me nor 5, so such an
        // entry does not count as present.
        const bool meInRoom = std::any_of(users.cbegin(), users.cend(),
                                          [me](const VoiceRoomUserModel &u) { return u.userId == me && u.status == 5; });
        const bool anyoneInRoom =
            std::any_of(users.cbegin(), users.cend(), [](const VoiceRoomUserModel &u) { return u.status == 5; });
        if (meInRoom) {
            log(QStringLiteral("VoiceCallManager checkRoomList 房间里面已经有自己，说明在其他端已经接听：") + userListText(users));
            ring = false;
        } else if (!anyoneInRoom) {
            log(QStringLiteral("VoiceCallManager checkRoomList 房间没没有已加入的人，不弹邀请弹窗：") + userListText(users));
            ring = false;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Ended meanwhile (the reset cancelled the request): the next call is not touched.
        if (!alive || !isCurrent(state))
            co_return;
        log(QStringLiteral("VoiceCallManager checkRoomList error: ") + describe(error) + QStringLiteral(" 邀请人：") + nickName);
        toastIn(m_window, toastName(nickName) + QStringLiteral("的语音邀请接通失败"));
        ring = false;
    }
    // Without ringing the state must still be reset, or isWaitingAnswer would stay set and later
    // calls would be refused as busy.
    if (ring)
        showInvite(message);
    else
        resetState();
}

void VoiceCallManager::showInvite(fendal::MessageModelPtr message)
{
    m_desktop.showMainWindow();
    m_desktop.startAudioPlay(kRingSound, true, kRingVolume);
    const VoiceRoomStatePtr state = m_state;
    // The countdown starts anew here and loses one on each tick. With 30 seconds, say, the 30th
    // tick brings it to 0 and ends the invitation.
    state->callCountDown = kRingSeconds;
    fendal::ClockTimer *timer = newTimer(state->callTimer, false);
    std::weak_ptr<VoiceRoomState> weak = state;
    connect(timer, &fendal::ClockTimer::timeout, this, [this, weak] {
        const VoiceRoomStatePtr s = weak.lock();
        if (!s || !isCurrent(s))
            return;
        s->callCountDown -= 1;
        if (s->callCountDown <= 0) {
            log(QStringLiteral("VoiceCallManager showInvite 邀请超时"));
            // A timeout ends the invitation on this side only: no refusal is sent. The order
            // matters, since closeVoicePages expects the state to be reset already.
            resetTimer();
            resetState();
            closeVoicePages();
        }
    });
    timer->start(m_timings.ringTickMs);

    // Without views the sound and the countdown above still run; only the window is missing.
    if (!m_views)
        return;
    // The callbacks are handed to the views and may be called after this manager is gone, so each
    // checks the pointer first.
    const QPointer<VoiceCallManager> self(this);
    VoiceCallInvite invite;
    invite.avatar = message->userAvatar.value_or(QString());
    invite.nickName = message->userNickName.value_or(QString());
    invite.isGroup = state->isGroup;
    invite.userList = state->userList.value();
    invite.onAnswer = [self] {
        if (self)
            fendal::runDetached(self->onAnswerCall(), self, QStringLiteral("VoiceCallManager onAnswerCall"));
    };
    // Opens the room page without answering: the ring and its countdown go on until the call is
    // answered, refused or timed out.
    invite.onOpen = [self] {
        if (!self)
            return;
        self->closeInvite();
        self->toVoiceRoomPage();
    };
    invite.onReject = [self] {
        if (!self)
            return;
        self->log(QStringLiteral("VoiceCallManager VoiceCallNotificationView 点击拒接按钮"));
        fendal::runDetached(self->onRejectAnswerCall(), self, QStringLiteral("VoiceCallManager onRejectAnswerCall"));
    };
    m_views->showInvite(std::move(invite));
}

// Returns as soon as the join has been started, so awaiting this does not mean that the room is
// joined. A given channel replaces the one from the invitation.
QCoro::Task<> VoiceCallManager::onAnswerCall(std::optional<QString> channel)
{
    log(QStringLiteral("VoiceCallManager onAnswerCall 接听语音"));
    // The countdown has to stop before the join begins, or its timeout could reset the call while
    // it is being joined.
    resetTimer();
    if (channel)
        m_state->channel = *channel;
    showLoading();
    m_isCaller = false;
    fendal::runDetached(joinRoom(), this, QStringLiteral("VoiceCallManager joinRoom"));
    co_return;
}

QCoro::Task<> VoiceCallManager::onRejectAnswerCall()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    // Without a channel there is no invitation to refuse; only a loading display may need to go.
    if (state->channel.isEmpty()) {
        dismissLoading();
        co_return;
    }
    const QString channel = state->channel;
    const qint64 me = fendal() ? fendal()->loginUserData().userId() : 0;
    try {
        auto fetch = voiceCall().fetchVoiceRoomUserList(m_cancelToken, channel);
        const QList<VoiceRoomUserModel> users = co_await std::move(fetch);
        if (!alive || !isCurrent(state))
            co_return;
        // The same account may have answered on another device. Then nothing is refused, as that
        // would concern the running call; only the ringing and its windows end here.
        const auto mine = std::find_if(users.cbegin(), users.cend(), [me](const VoiceRoomUserModel &u) { return u.userId == me; });
        if (mine != users.cend() && mine->status == 5) {
            log(QStringLiteral("VoiceCallManager onRejectAnswerCall 其他端已经在语音中"));
            resetTimer();
            resetState();
            closeVoicePages();
            co_return;
        }
    } catch (...) {
        // Not knowing who is in the room does not stop the refusal, so a failed fetch goes on to
        // the request below unless the call has ended meanwhile.
        fendal::dropFailure("VoiceCallManager::onRejectAnswerCall");
        if (!alive || !isCurrent(state))
            co_return;
    }
    try {
        // Sent without the cancel token, unlike the fetch above, so a reset of the call does not
        // cancel a refusal already on its way.
        auto refuse = voiceCall().refuseJoinVoiceRoom(channel);
        co_await std::move(refuse);
        if (!alive)
            co_return;
        log(QStringLiteral("VoiceCallManager 拒接通话onRejectAnswerCall"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        try {
            std::rethrow_exception(error);
        } catch (const IMError &e) {
            log(QStringLiteral("VoiceCallManager 拒接失败原因:") + e.message);
            toastIn(m_window, e.code == 90004 ? trIn(m_window, QStringLiteral("Missed due to timeout")) : e.message);
        } catch (...) {
            // No toast for other failures: the line below logs every one.
        }
        log(QStringLiteral("VoiceCallManager onRejectAnswerCall error: ") + describe(error));
    }
    // Reached after a successful and after a failed refusal: the ringing ends on this side either
    // way, unless another call has taken over.
    if (!isCurrent(state))
        co_return;
    resetTimer();
    resetState();
    closeVoicePages();
}

// The message serves only the log line and may be null. onHangUpCall then ends the waiting call,
// or just tidies windows if nothing is active.
void VoiceCallManager::receiveCancelInvite(fendal::MessageModelPtr message)
{
    closeInvite();
    log(QStringLiteral("VoiceCallManager receiveCancelInvite: ")
        + (message && message->userID ? QString::number(*message->userID) : QStringLiteral("null")));
    onHangUpCall();
}

// ---- joining ----

void VoiceCallManager::joinFromChat(QString channel, QString title, qint64 groupId, bool isGroup,
                                    std::optional<fendal::UserModel> userInfo)
{
    if (isBusy()) {
        dismissLoading();
        // The button may be pressed after the overlay host is gone, so the callback holds a
        // guarded pointer and not a reference.
        const QPointer<OverlayHost> overlay(&m_window.overlay());
        showMyPopUp(m_window.overlay(), trIn(m_window, QStringLiteral("sure")), QString(), QString(), trIn(m_window, QStringLiteral("busy")),
                    [overlay] {
                        if (overlay)
                            overlay->dismiss();
                    },
                    {.isOneAction = true});
        return;
    }
    // As a non-caller, onJoined in joinRoom opens the room page directly and invites nobody, and
    // joinRoom does not wait for an answer.
    m_isCaller = false;
    VoiceRoomState &state = *m_state;
    state.channel = std::move(channel);
    state.roomName.set(std::move(title));
    state.isGroup = isGroup;
    state.groupId = groupId;
    m_userInfo = std::move(userInfo);
    fendal::runDetached(joinRoom(), this, QStringLiteral("VoiceCallManager joinRoom"));
}

QCoro::Task<> VoiceCallManager::joinRoom()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    // Set before the request goes out, so isBusy already holds while joining. Each failure path
    // below must therefore end in onHangUpCall, which resets the state.
    state->isCalling.set(true);
    // Only a caller waits for someone to answer. For an answered invitation this clears the flag
    // that receivedInvite had set.
    state->isWaitingAnswer = m_isCaller;
    // Must precede joinVoiceRoom, which is given the handler built here for this very state.
    initEventHandler();
    const QPointer<VoiceCallManager> self(this);
    std::weak_ptr<VoiceRoomState> weak = state;

    // A failed join can show up here or as an exception below. Whichever comes first hangs up and
    // replaces the state, so the other finds its call no longer current and does not hang up
    // again.
    auto onError = [self, weak](const IMError &error) {
        const VoiceRoomStatePtr s = weak.lock();
        if (!self || !s || !self->isCurrent(s))
            return;
        self->dismissLoading();
        toastIn(self->m_window, trIn(self->m_window, QStringLiteral("call_failed")));
        self->log(QStringLiteral("VoiceCallManager joinRoom error: ") + error.toString());
        self->onHangUpCall();
    };
    auto onJoined = [self, weak] {
        const VoiceRoomStatePtr s = weak.lock();
        if (!self || !s || !self->isCurrent(s))
            return;
        // Until the fetched list arrives the user's own entry fills an empty list. It also matters
        // to onRtcStats, which hangs up when one user is counted and the list is empty. A list
        // already filled by checkRoomList is kept.
        if (s->userList.isEmpty()) {
            if (fendal::Fendal *main = self->fendal()) {
                const fendal::LoginUserData &me = main->loginUserData();
                s->userList.append(VoiceRoomUserModel{.nickName = me.nickName(), .userId = me.userId(), .userUuid = me.uuid(), .status = 5});
            }
        }
        if (self->m_isCaller) {
            fendal::runDetached(self->inviteMemberJoinRoom(), self, QStringLiteral("VoiceCallManager inviteMemberJoinRoom"));
        } else {
            self->toVoiceRoomPage();
            fendal::runDetached(self->getUserList([](const QList<VoiceRoomUserModel> &) {}), self,
                                QStringLiteral("VoiceCallManager getUserList"));
        }
    };
    try {
        auto join = voiceCall().joinVoiceRoom(state->channel, m_isInvited, m_rtcEngineEventHandler, onError, onJoined);
        std::optional<fendal::VoiceRoomModel> room = co_await std::move(join);
        if (!alive || !isCurrent(state))
            co_return;
        // Stored only after the request has returned. onJoined is a separate callback and should
        // not count on roomModel being set.
        state->roomModel = room;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        dismissLoading();
        if (!isCurrent(state))
            co_return;
        try {
            std::rethrow_exception(error);
        } catch (const IMError &e) {
            toastIn(m_window, e.code == 90005 ? QStringLiteral("你已经在其他语音通话中") : QStringLiteral("房间已关闭"));
        } catch (...) {
            // No toast for other failures: the line below logs every one.
        }
        log(QStringLiteral("VoiceCallManager joinRoom error: ") + describe(error));
        onHangUpCall();
    }
}

void VoiceCallManager::initEventHandler()
{
    const QPointer<VoiceCallManager> self(this);
    std::weak_ptr<VoiceRoomState> weak = m_state;
    // Each callback acts for the call it was made for; a late event of an ended call is dropped.
    auto current = [self, weak]() -> VoiceRoomStatePtr {
        VoiceRoomStatePtr s = weak.lock();
        return self && s && self->isCurrent(s) ? s : nullptr;
    };
    fendal::VoiceRoomEventHandler h;
    // Marks the user's own entry as present with status 5. A connection whose local uid is not the
    // user's id, or is absent, is taken for the screen share's connection and turns the sharing
    // flag on.
    h.onJoinChannelSuccess = [self, current](fendal::VoiceRoomConnection connection) {
        const VoiceRoomStatePtr s = current();
        fendal::Fendal *main = s ? self->fendal() : nullptr;
        if (!main)
            return;
        const fendal::LoginUserData &me = main->loginUserData();
        const QString uuid = me.uuid();
        s->userList.update([&uuid](QList<VoiceRoomUserModel> &users) {
            for (VoiceRoomUserModel &u : users) {
                if (u.userUuid == uuid)
                    u.status = 5;
            }
        });
        if (connection.localUid != me.userId())
            s->isScreenSharing.set(true);
    };
    h.onError = [self, current](QString message) {
        if (!current())
            return;
        self->log(QStringLiteral("VoiceCallManager rtcEngineEventHandler onError: ") + message);
        toastIn(self->m_window, trIn(self->m_window, QStringLiteral("call_failed")));
        fendal::runDetached(self->requestLeaveRoom(), self, QStringLiteral("VoiceCallManager requestLeaveRoom"));
    };
    h.onLeaveChannel = [self, current](fendal::VoiceRoomConnection connection, fendal::VoiceRoomStats) {
        const VoiceRoomStatePtr s = current();
        fendal::Fendal *main = s ? self->fendal() : nullptr;
        if (!main)
            return;
        // The user and their shared screen have separate connections. Only the end of the user's
        // own one hangs up; the end of another removes its share from the list and clears the
        // sharing flag.
        if (connection.localUid == main->loginUserData().userId()) {
            self->log(QStringLiteral("VoiceCallManager rtcEngineEventHandler onLeaveChannel 离开房间"));
            self->hideFloat();
            self->microtask(s, [self] {
                if (self)
                    self->onHangUpCall();
            });
            return;
        }
        toastIn(self->m_window, trIn(self->m_window, QStringLiteral("you")) + QLatin1Char(' ') + trIn(self->m_window, QStringLiteral("Exited screen casting")));
        const qint64 uid = connection.localUid.value_or(0);
        s->screenShareList.update([uid](QList<ScreenShareModel> &shares) {
            shares.removeIf([uid](const ScreenShareModel &m) { return m.uid == uid; });
        });
        s->isScreenSharing.set(false);
    };
    h.onUserJoined = [self, current](fendal::VoiceRoomConnection, qint64 uid) {
        if (current())
            self->onUserJoined(uid);
    };
    h.onUserOffline = [self, current](fendal::VoiceRoomConnection, qint64 uid, fendal::VoiceRoomUserOfflineReasonType reason) {
        if (current())
            self->onUserOffline(uid, reason);
    };
    h.onUserMuteAudio = [self, current](fendal::VoiceRoomConnection, qint64 uid, bool muted) {
        if (current())
            self->updateMuteState(uid, muted);
    };
    h.onRtcStats = [self, current](fendal::VoiceRoomConnection, fendal::VoiceRoomStats stats) {
        if (current())
            self->onRtcStats(stats.userCount);
    };
    h.onLocalVideoStateChanged = [self, current](bool isScreen, fendal::VoiceRoomLocalVideoStreamState state,
                                                 fendal::VoiceRoomLocalVideoStreamReason reason) {
        const VoiceRoomStatePtr s = current();
        if (!s)
            return;
        self->log(QStringLiteral("VoiceCallManager [onLocalVideoStateChanged] source: ")
                  + (isScreen ? QStringLiteral("VideoSourceType.videoSourceScreenPrimary") : QStringLiteral("VideoSourceType.other"))
                  + QStringLiteral(", state: ") + fendal::toString(state) + QStringLiteral(", error: ") + fendal::toString(reason));
        if (!isScreen)
            return;
        using State = fendal::VoiceRoomLocalVideoStreamState;
        // Other states leave the flag unchanged, so it follows only a definite start or a definite
        // end of the capture.
        if (state == State::localVideoStreamStateCapturing || state == State::localVideoStreamStateEncoding)
            s->isScreenSharing.set(true);
        else if (state == State::localVideoStreamStateStopped || state == State::localVideoStreamStateFailed)
            s->isScreenSharing.set(false);
    };
    h.onAudioVolumeIndication = [self, current](fendal::VoiceRoomConnection, QList<fendal::VoiceRoomAudioVolumeInfo> speakers,
                                                int, int) {
        if (current())
            self->onAudioVolumeIndication(speakers);
    };
    h.onAudioRoutingChanged = [self, current](int route) {
        if (current())
            self->log(QStringLiteral("VoiceCallManager onAudioRoutingChanged 声音播放源 route: ") + QString::number(route));
    };
    m_rtcEngineEventHandler = std::move(h);
}

// ---- the engine's events ----

void VoiceCallManager::onUserJoined(qint64 uid)
{
    VoiceRoomState &state = *m_state;
    // Any arrival ends the waiting, a share stream included. The caller's ring timer sees this on
    // its next tick.
    state.isWaitingAnswer = false;
    const QList<VoiceRoomUserModel> &users = state.userList.value();
    const bool isPerson = std::any_of(users.cbegin(), users.cend(), [uid](const VoiceRoomUserModel &u) { return u.userId == uid; });
    // Someone in the user list is a person however long the id. Otherwise the digits decide,
    // without the sign: 12345678 and -12345678 have 8 and count as shares, 1234567 has 7 and
    // counts as a person.
    const bool isShare = !isPerson && QString::number(uid < 0 ? -uid : uid).size() >= kShareUidDigits;
    if (isShare) {
        const QList<ScreenShareModel> &shares = state.screenShareList.value();
        const bool listed = std::any_of(shares.cbegin(), shares.cend(), [uid](const ScreenShareModel &m) { return m.uid == uid; });
        // A share is added only while the list is empty, so a second stream arriving during a
        // share is ignored here.
        if (listed || !shares.isEmpty())
            return;
        const ScreenShareModel share = getShareUserInfo(uid);
        // The owner may not be in the user list yet. The share is then listed without a name or a
        // toast, and updateScreenShareUserNicknames fills the name in after a later fetch.
        if (!share.nickName.isEmpty()) {
            const QString who = uid == ownShareUid() ? trIn(m_window, QStringLiteral("you")) : toastName(share.nickName);
            toastIn(m_window, who + QLatin1Char(' ') + trIn(m_window, QStringLiteral("Started screen casting")));
        }
        state.screenShareList.append(share);
        return;
    }
    m_desktop.startAudioPlay(kUserJoinSound);
    const QPointer<VoiceCallManager> self(this);
    // The newcomer is not in the list yet, so it is fetched again. The callback ignores its
    // argument, which is empty after a failed fetch, and reads the names from the state.
    fendal::runDetached(getUserList([self](const QList<VoiceRoomUserModel> &) {
                            if (self)
                                self->updateScreenShareUserNicknames();
                        }),
                        this, QStringLiteral("VoiceCallManager getUserList"));
}

ScreenShareModel VoiceCallManager::getShareUserInfo(qint64 uid) const
{
    for (const VoiceRoomUserModel &u : m_state->userList.value()) {
        // A share stream runs under its owner's userRandomUid, not the userId, so this is the
        // field that leads from the stream to a person.
        if (u.userRandomUid == uid)
            return ScreenShareModel{uid, u.nickName.value_or(QString()), u.avatar};
    }
    return ScreenShareModel{uid, QString(), std::nullopt};
}

void VoiceCallManager::updateScreenShareUserNicknames()
{
    VoiceRoomState &state = *m_state;
    const QList<VoiceRoomUserModel> &users = state.userList.value();
    state.screenShareList.update([&users](QList<ScreenShareModel> &shares) {
        for (ScreenShareModel &share : shares) {
            const auto owner = std::find_if(users.cbegin(), users.cend(),
                                            [&share](const VoiceRoomUserModel &u) { return u.userRandomUid == share.uid; });
            // A share whose owner is not in the list keeps the name it has.
            if (owner != users.cend())
                share.nickName = owner->nickName.value_or(QString());
        }
    });
}

// The index must be valid. The share is copied first because the toast needs its uid and name, and
// the removal would invalidate a reference into the list.
void VoiceCallManager::removeShare(qsizetype index)
{
    VoiceRoomState &state = *m_state;
    const ScreenShareModel share = state.screenShareList.at(index);
    const QString who = share.uid == ownShareUid() ? trIn(m_window, QStringLiteral("you")) : toastName(share.nickName);
    toastIn(m_window, who + QLatin1Char(' ') + trIn(m_window, QStringLiteral("Exited screen casting")));
    state.screenShareList.removeAt(index);
    // Full screen has nothing to show once the last share is gone, so both flags are cleared
    // together with it.
    if (state.screenShareList.isEmpty()) {
        state.isFullScreen.set(false);
        state.isScreenSharing.set(false);
    }
}

void VoiceCallManager::onUserOffline(qint64 uid, fendal::VoiceRoomUserOfflineReasonType reason)
{
    getUserList();
    using Reason = fendal::VoiceRoomUserOfflineReasonType;
    // Someone who merely became a listener has not left: the list is fetched again, but there is
    // no sound, tip or removal.
    if (reason == Reason::userOfflineBecomeAudience)
        return;
    VoiceRoomState &state = *m_state;
    const QList<ScreenShareModel> &shares = state.screenShareList.value();
    const auto share = std::find_if(shares.cbegin(), shares.cend(), [uid](const ScreenShareModel &m) { return m.uid == uid; });
    // Positions instead of iterators, with -1 for not found, as the removals below change these
    // lists.
    const qsizetype shareIndex = share == shares.cend() ? -1 : share - shares.cbegin();
    const QList<VoiceRoomUserModel> &users = state.userList.value();
    const auto user = std::find_if(users.cbegin(), users.cend(), [uid](const VoiceRoomUserModel &u) { return u.userId == uid; });
    const qsizetype userIndex = user == users.cend() ? -1 : user - users.cbegin();

    // A person whose connection dropped is taken from the list at once, without sound or tip. One
    // who left on purpose gets both, and stays listed until the fetch started above brings the new
    // list.
    if (reason == Reason::userOfflineDropped) {
        // A share stream that drops out ends like one that quits.
        if (shareIndex >= 0)
            removeShare(shareIndex);
        else if (userIndex >= 0)
            state.userList.removeAt(userIndex);
        return;
    }
    m_desktop.startAudioPlay(kHangUpSound);
    if (shareIndex >= 0) {
        removeShare(shareIndex);
    } else if (userIndex >= 0) {
        onUserExit(toastName(users.at(userIndex).nickName.value_or(QString())) + QStringLiteral(" 退出房间"));
    }
}

void VoiceCallManager::onUserExit(QString text)
{
    m_state->tipText.set(text);
    std::weak_ptr<VoiceRoomState> weak = m_state;
    // Each tip replaces the timer of the one before, so when two people leave shortly after each
    // other the second tip still stays for its full tipMs.
    connect(newTimer(m_tipTimer, true), &fendal::ClockTimer::timeout, this, [weak] {
        if (const VoiceRoomStatePtr s = weak.lock())
            s->tipText.set(QString());
    });
    m_tipTimer->start(m_timings.tipMs);
}

void VoiceCallManager::updateMuteState(qint64 uid, bool muted)
{
    m_state->userList.update([uid, muted](QList<VoiceRoomUserModel> &users) {
        for (VoiceRoomUserModel &u : users) {
            if (u.userId == uid) {
                u.setIsMute(muted);
                break;
            }
        }
    });
}

// Follows the engine's head count: ends the waiting, refreshes the user list and hangs up when
// nobody else is left. An absent count is treated as 0.
void VoiceCallManager::onRtcStats(std::optional<qint64> count)
{
    const VoiceRoomStatePtr state = m_state;
    const qint64 users = count.value_or(0);
    if (users > 1)
        state->isWaitingAnswer = false;
    // The reports repeat, so a fetch is scheduled only on a change: after a 2, another 2 schedules
    // nothing and a 3 schedules one. An absent count schedules one each time. The delayed call is
    // dropped if the state was replaced in between.
    if (!count || users != m_lastUserCount) {
        std::weak_ptr<VoiceRoomState> weak = state;
        fendal::ClockTimer::singleShot(m_timings.statsRefreshMs, this, [this, weak] {
            if (weak.lock() == m_state)
                getUserList();
        });
    }
    m_lastUserCount = users;
    const auto hangUp = [this] { onHangUpCall(); };
    // One user counted and an empty list means that only the local user remains. The hang-up is
    // deferred through microtask because this runs inside an engine callback.
    if (users == 1 && state->userList.isEmpty()) {
        log(QStringLiteral("VoiceCallManager onRtcStats userCount == 1 只有一个人，结束通话"));
        // hangUp may capture the manager directly, since microtask runs it with the manager as
        // context and not after its destruction.
        microtask(state, hangUp);
    } else if (users == 2 && state->userList.isEmpty() && !state->screenShareList.isEmpty()) {
        const qint64 own = ownShareUid();
        const QList<ScreenShareModel> &shares = state->screenShareList.value();
        // The share stream counts as a user of its own. Two users with an empty list can therefore
        // be the local user and their own shared screen, which also leaves nobody to talk to.
        if (std::any_of(shares.cbegin(), shares.cend(), [own](const ScreenShareModel &m) { return m.uid == own; })) {
            log(QStringLiteral("VoiceCallManager onRtcStats 房间只剩自己和自己的投屏"));
            microtask(state, hangUp);
        }
    }
}

void VoiceCallManager::onAudioVolumeIndication(const QList<fendal::VoiceRoomAudioVolumeInfo> &speakers)
{
    VoiceRoomState &state = *m_state;
    // With at most one user listed there is nobody to tell apart, so no speaker is shown.
    if (speakers.isEmpty() || state.userList.size() <= 1)
        return;
    // Picks the loudest speaker above the threshold. Volumes 10, 40 and 40 give the third entry:
    // 10 is not above the limit, and the later of the equal ones wins.
    const fendal::VoiceRoomAudioVolumeInfo *loudest = nullptr;
    for (const fendal::VoiceRoomAudioVolumeInfo &s : speakers) {
        // ">=": between equal volumes the later one wins.
        if (s.volume > kSpeakingVolume && (!loudest || s.volume >= loudest->volume))
            loudest = &s;
    }
    if (!loudest)
        return;
    // An absent uid is treated like 0, the local user, and exchanged for the account's id, because
    // the user list knows nobody as 0.
    qint64 uid = loudest->uid.value_or(kLocalUid);
    if (uid == kLocalUid)
        uid = fendal() ? fendal()->loginUserData().userId() : 0;
    const QList<VoiceRoomUserModel> &users = state.userList.value();
    // The entry must also have voiceStatus 2. If the loudest speaker fails this, the next loudest
    // is not tried and the current display is left to its timer.
    const auto speaker = std::find_if(users.cbegin(), users.cend(),
                                      [uid](const VoiceRoomUserModel &u) { return u.userId == uid && u.voiceStatus == 2; });
    if (speaker == users.cend())
        return;
    state.speakingUser.set(*speaker);
    std::weak_ptr<VoiceRoomState> weak = m_state;
    // Each accepted report starts the timer afresh, so the speaker disappears speakerMs after the
    // last one, not after the first.
    connect(newTimer(m_speakerTimer, true), &fendal::ClockTimer::timeout, this, [weak] {
        if (const VoiceRoomStatePtr s = weak.lock())
            s->speakingUser.set(std::nullopt);
    });
    m_speakerTimer->start(m_timings.speakerMs);
}

// ---- users ----

void VoiceCallManager::getUserList()
{
    // The explicitly typed empty function selects the coroutine overload below; a call without
    // arguments would come back to this method.
    fendal::runDetached(getUserList(std::function<void(const QList<VoiceRoomUserModel> &)>()), this,
                        QStringLiteral("VoiceCallManager getUserList"));
}

QCoro::Task<> VoiceCallManager::getUserList(std::function<void(const QList<VoiceRoomUserModel> &)> callback)
{
    const VoiceRoomStatePtr state = m_state;
    // Only one fetch runs at a time. A call made meanwhile is dropped together with its callback,
    // so a caller cannot count on the callback being run.
    if (state->channel.isEmpty() || m_isFetchingUsers)
        co_return;
    const auto alive = liveness();
    m_isFetchingUsers = true;
    try {
        auto fetch = voiceCall().fetchVoiceRoomUserList(m_cancelToken, state->channel);
        QList<VoiceRoomUserModel> users = co_await std::move(fetch);
        // Leaves m_isFetchingUsers alone on purpose: resetState has cleared it, and by now it may
        // belong to the next call's fetch.
        if (!alive || !isCurrent(state))
            co_return;
        log(QStringLiteral("VoiceCallManager getUserList 房间列表成员数：") + QString::number(users.size()));
        m_userListFailures = 0;
        state->userList.assign(users);
        if (callback)
            callback(state->userList.value());
        // Cleared after the callback, so a getUserList made from within the callback is dropped
        // like any other overlapping one.
        m_isFetchingUsers = false;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive || !isCurrent(state))
            co_return;
        m_isFetchingUsers = false;
        log(QStringLiteral("VoiceCallManager getUserList error: ") + describe(error));
        // A failure reaches the callback as an empty list, which it cannot tell from an empty
        // room; the list in the state keeps its last contents.
        if (callback)
            callback({});
        retryUserList(state);
    }
}

// Waits longer or shorter after each failure in a row, as userListRetryMs lists it. With waits of
// 1000, 2000 and 4000, the first three failures each schedule a retry and the fourth gives up. A
// successful fetch sets the count back to 0.
void VoiceCallManager::retryUserList(const VoiceRoomStatePtr &state)
{
    if (m_userListFailures >= m_timings.userListRetryMs.size())
        return;
    const int wait = m_timings.userListRetryMs.at(m_userListFailures++);
    std::weak_ptr<VoiceRoomState> weak = state;
    connect(newTimer(m_retryTimer, true), &fendal::ClockTimer::timeout, this, [this, weak] {
        if (weak.lock() == m_state && !m_state->channel.isEmpty())
            getUserList();
    });
    m_retryTimer->start(wait);
}

void VoiceCallManager::onMicrophoneTap(bool isSelf, QString name)
{
    VoiceRoomState &state = *m_state;
    if (!state.isCalling())
        return;
    state.isMicrophoneOn.set(!state.isMicrophoneOn());
    // When someone else muted the user, the toggle above is overridden: the microphone ends up off
    // whether it was on or off before.
    if (!isSelf) {
        toastIn(m_window, toastName(name) + QLatin1Char(' ') + trIn(m_window, QStringLiteral("Mute you")));
        state.isMicrophoneOn.set(false);
    }
    const QString uuid = fendal() ? fendal()->loginUserData().uuid() : QString();
    const bool open = state.isMicrophoneOn();
    // Copies the result into the user's own entry, with the sense turned round: microphone on
    // means not muted. The fetched list would otherwise show it only after the next refresh.
    state.userList.update([&uuid, open](QList<VoiceRoomUserModel> &users) {
        for (VoiceRoomUserModel &u : users) {
            if (u.userUuid == uuid) {
                u.setIsMute(!open);
                break;
            }
        }
    });
}

// ---- leaving ----

QCoro::Task<> VoiceCallManager::requestLeaveRoom()
{
    auto leave = leaveRoom(m_state);
    co_await std::move(leave);
}

// Takes the state as a parameter and keeps it alive to the end, so a call already reset, as in
// createRoom, still leaves its own channel.
QCoro::Task<> VoiceCallManager::leaveRoom(VoiceRoomStatePtr state)
{
    const auto alive = liveness();
    // The call's own channel, even when the state is replaced meanwhile.
    const QString channel = state->channel;
    showLoading();
    try {
        // requestCloseShareScreen works on the manager's current state, so it may run only while
        // that is still this call's. Otherwise it would end the share of another call.
        if (state->isScreenSharing() && isCurrent(state)) {
            auto close = requestCloseShareScreen();
            co_await std::move(close);
            if (!alive)
                co_return;
        }
        auto leave = voiceCall().leaveVoiceRoom(channel, true);
        co_await std::move(leave);
        if (!alive)
            co_return;
        log(QStringLiteral("VoiceCallManager requestLeaveRoom 离开房间"));
        // The call ends locally on success and, in the handler below, on failure too: a leave
        // request that fails must not hold the user in the call.
        hangUpIfCurrent(state);
        dismissLoading();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!alive)
            co_return;
        dismissLoading();
        log(QStringLiteral("VoiceCallManager requestLeaveRoom error: ") + describe(error));
        hangUpIfCurrent(state);
        try {
            std::rethrow_exception(error);
        } catch (const IMError &e) {
            log(QStringLiteral("VoiceCallManager 退出语音失败原因:") + e.message);
            // Messages that mention ChannelName are only logged; other messages of this kind are
            // shown to the user.
            if (!e.message.contains(QStringLiteral("ChannelName")))
                toastIn(m_window, e.message);
        } catch (...) {
            // No toast for other failures: logged above.
        }
    }
}

void VoiceCallManager::hangUpIfCurrent(const VoiceRoomStatePtr &state)
{
    if (isCurrent(state))
        onHangUpCall();
}

void VoiceCallManager::onHangUpCall()
{
    // Leaving the engine and closing pages can lead back here, for instance through a callback.
    // The flag makes such a nested call return at once.
    if (m_isHangingUp)
        return;
    m_isHangingUp = true;
    // Clears the flag when the method is left, by the early return as well as by an exception. A
    // flag left set would block later hang-ups.
    struct Clear {
        bool &flag;
        ~Clear() { flag = false; }
    } clear{m_isHangingUp};
    try {
        // With no call active only a leftover room page or floating window is removed. A repeated
        // hang-up for the same call ends here too, as the first one has reset the state.
        if (!isBusy()) {
            if (isRoomPageShown()) {
                log(QStringLiteral("VoiceCallManager onHangUpCall 通话已结束但是房间页面还在"));
                m_window.router()->back();
            }
            hideFloat();
            return;
        }
        log(QStringLiteral("VoiceCallManager onHangUpCall  结束通话"));
        // Copied out before resetState below discards the state that holds it.
        const QString channel = m_state->channel;
        if (fendal()) {
            // Ends the engine only; the server learns of it from the engine.
            fendal::runDetached(voiceCall().leaveVoiceRoom(channel), fendal(), QStringLiteral("VoiceCallManager leaveVoiceRoom"));
        }
        // Stops whatever sound is playing, so it has to come before the hang-up sound, which it
        // would otherwise cut off.
        resetTimer();
        m_desktop.startAudioPlay(kHangUpSound);
        resetState();
        closeVoicePages();
    } catch (...) {
        fendal::dropFailure("VoiceCallManager::onHangUpCall");
    }
}

void VoiceCallManager::changeToMiniFloat()
{
    // Going back also ends the room route, whose callback in toVoiceRoomPage calls this method
    // again. Whichever pass comes first sets isMiniFloat and the other stops at the check below,
    // so only one floating window opens.
    if (isRoomPageShown())
        m_window.router()->back();
    VoiceRoomState &state = *m_state;
    if (state.isMiniFloat())
        return;
    const QPointer<VoiceCallManager> self(this);
    if (m_views) {
        m_views->showFloat([self] {
            if (!self)
                return;
            self->log(QStringLiteral("VoiceCallManager VoiceCallFloatView onTap"));
            self->hideFloat();
            self->m_state->isMiniFloat.set(false);
            self->toVoiceRoomPage();
        });
    }
    state.isMiniFloat.set(true);
}

void VoiceCallManager::toVoiceRoomPage()
{
    // Takes away the loading display from callOut or onAnswerCall, even when the page is already
    // open and nothing else happens here.
    dismissLoading();
    Router *router = m_window.router();
    if (!router || router->currentRoute() == RoutePages::voiceRoom)
        return;
    const QPointer<VoiceCallManager> self(this);
    router->toNamed(RoutePages::voiceRoom, {}, [self](const QVariant &) {
        // Closing the page while a call runs leaves the floating window.
        if (self && !self->isClosed() && self->isBusy())
            self->changeToMiniFloat();
    });
}

// ---- the user's shared screen ----

QCoro::Task<> VoiceCallManager::startCapturedOnPC()
{
    VoiceRoomState &state = *m_state;
    if (!state.isCalling() || state.isWaitingAnswer) {
        toastIn(m_window, trIn(m_window, QStringLiteral("Not on call, please try again later")));
        co_return;
    }
    // One action serves both directions: a running share is stopped, otherwise a new one is
    // requested.
    if (state.isScreenSharing()) {
        auto close = requestCloseShareScreen();
        co_await std::move(close);
    } else {
        auto request = requestShareScreen();
        co_await std::move(request);
    }
}

// Asks for a share slot first and lists the screens only once it is granted. From then on, each
// way out that shares nothing has to give the slot back through requestCloseShareScreen.
QCoro::Task<> VoiceCallManager::requestShareScreen()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    bool granted = false;
    try {
        auto apply = voiceCall().applyShareScreen(state->channel, m_cancelToken);
        granted = co_await std::move(apply);
    } catch (const IMError &e) {
        if (alive && isCurrent(state))
            toastIn(m_window, e.message);
        co_return;
    }
    if (!alive || !isCurrent(state))
        co_return;
    if (!granted) {
        toastIn(m_window, trIn(m_window, QStringLiteral("The maximum number of screen shares has been reached")));
        co_return;
    }
    startShareScreen();
}

void VoiceCallManager::startShareScreen()
{
    fendal::runDetached(getScreenList(), this, QStringLiteral("VoiceCallManager getScreenList"));
}

QCoro::Task<> VoiceCallManager::getScreenList()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    QList<fendal::rtc::ScreenCaptureSourceInfo> sources;
    // The message is carried out of the handler because C++ does not allow co_await inside one,
    // and giving the slot back has to be awaited.
    std::optional<QString> failure;
    try {
        auto fetch = voiceCall().fetchPCScreenCaptureSources();
        sources = co_await std::move(fetch);
    } catch (const IMError &e) {
        failure = e.message;
    }
    if (!alive || !isCurrent(state))
        co_return;
    if (failure || sources.isEmpty()) {
        toastIn(m_window, failure ? *failure : trIn(m_window, QStringLiteral("no_screen_share")));
        // The slot granted a moment ago is given back: nothing will be shared.
        auto release = requestCloseShareScreen();
        co_await std::move(release);
        co_return;
    }
    ControllerRegistry &registry = m_window.registry();
    // One ScreenSharingLogic stays in the registry and is used again; its sources are replaced for
    // each pick.
    ScreenSharingLogic *logic = registry.find<ScreenSharingLogic>();
    if (!logic)
        logic = registry.put<ScreenSharingLogic>(std::make_unique<ScreenSharingLogic>());
    logic->setSources(std::move(sources));
    auto select = selectScreenShare();
    co_await std::move(select);
}

QCoro::Task<> VoiceCallManager::selectScreenShare()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    ScreenSharingLogic *logic = m_window.registry().find<ScreenSharingLogic>();
    if (!logic)
        co_return;
    auto picking = ScreenShareLiseView::showPicker(m_window.overlay(), m_window.translations(), *logic);
    const std::optional<fendal::rtc::ScreenCaptureSourceInfo> source = co_await std::move(picking);
    if (!alive || !isCurrent(state))
        co_return;
    // Closing the picker without a choice still leaves the slot granted, so it is released like
    // after a failed start.
    if (!source) {
        auto release = requestCloseShareScreen();
        co_await std::move(release);
        co_return;
    }
    state->isScreenSharing.set(!state->isScreenSharing());
    // Held outside the handler for the same reason as in getScreenList: the release at the end is
    // awaited.
    std::exception_ptr error;
    try {
        auto start = voiceCall().startPCScreenShare(*source);
        co_await std::move(start);
    } catch (...) {
        error = std::current_exception();
    }
    // A successful start ends here, and so does a failure whose call is already over: its slot and
    // flag are no longer this coroutine's to change.
    if (!error || !alive || !isCurrent(state))
        co_return;
    // Nothing is shared: the flag goes back and the slot is released.
    log(QStringLiteral("VoiceCallManager selectScreenShare error: ") + describe(error));
    state->isScreenSharing.set(false);
    try {
        std::rethrow_exception(error);
    } catch (const IMError &e) {
        toastIn(m_window, e.message);
    } catch (...) {
        toastIn(m_window, describe(error));
    }
    auto release = requestCloseShareScreen();
    co_await std::move(release);
}

// Ends a running share and equally gives back a slot that was granted but not used. A refused
// request shows its message and leaves the sharing flag as it is.
QCoro::Task<> VoiceCallManager::requestCloseShareScreen()
{
    const auto alive = liveness();
    const VoiceRoomStatePtr state = m_state;
    try {
        auto stop = voiceCall().stopScreenShare(state->channel);
        const fendal::ApplyShareScreenModel answer = co_await std::move(stop);
        if (!alive || !isCurrent(state))
            co_return;
        const qint64 me = fendal() ? fendal()->loginUserData().userId() : 0;
        // The flag is cleared only when the answer confirms the stop and names this user; an
        // answer about someone else changes nothing here.
        if (answer.bol == true && answer.userId == me)
            stopShareScreen();
    } catch (const IMError &e) {
        if (alive && isCurrent(state))
            toastIn(m_window, e.message);
    }
}

void VoiceCallManager::stopShareScreen() { m_state->isScreenSharing.set(false); }

// ---- messages ----

void VoiceCallManager::handleMessage(fendal::MessageModelPtr message, bool fromMain)
{
    m_messageHandle->handleMessage(std::move(message), fromMain);
}

} // namespace quorvi
