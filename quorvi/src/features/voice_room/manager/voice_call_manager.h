#pragma once

#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "features/voice_room/manager/voice_call_views.h"
#include "features/voice_room/manager/voice_room_state.h"
#include "model/message_model.h"
#include "model/user_model.h"
#include "util/cancel_token.h"
#include "voice_call/voice_room_event_handler.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {
class Fendal;
class IMError;
class VoiceCallService;
}

namespace quorvi {

class DesktopIntegration;
class FendalManager;
class VoiceCallMessageHandle;
class WindowContext;

// Periods of a call, in ms.
struct VoiceCallTimings {
    int ringTickMs = 1000;
    int speakerMs = 2000;
    int tipMs = 2000;
    int statsRefreshMs = 3000;
    // A failed refresh of the users is tried again after these waits, then given up.
    QList<int> userListRetryMs{2000, 4000, 8000, 16000, 32000};
};

// The one voice call of the main window: calling out, ringing, answering and rejecting, the room
// with its users, speakers and shared screens, the floating window, and the server's voice-call
// messages. It always speaks as the main account (its instance, log and data), whatever account
// the window shows. The window's owner registers it as the CallController once the main instance
// is set, for the window's life.
//
// Every call has its own VoiceRoomState; resetState() replaces it and emits stateReplaced. What
// was started for one state (a request, a timer, an engine callback) leaves its successor alone.
class VoiceCallManager : public CallController {
    Q_OBJECT
public:
    using Timings = VoiceCallTimings;

    static inline const QString kRingSound = QStringLiteral("sounds/video_chat_tip_sender.mp3");
    static inline const QString kHangUpSound = QStringLiteral("sounds/hang_up.mp3");
    static inline const QString kUserJoinSound = QStringLiteral("sounds/user_join.wav");
    static constexpr double kRingVolume = 0.8;
    static constexpr qint64 kRingSeconds = 60;
    // An invitation this old (in seconds) is not rung.
    static constexpr qint64 kInviteMaxAgeSeconds = 60;
    // Outside names shown in a toast are cut to this many characters.
    static constexpr qsizetype kToastNameChars = 64;

    VoiceCallManager(WindowContext &window, FendalManager &instances, DesktopIntegration &desktop,
                     Timings timings = Timings{});
    ~VoiceCallManager() override;

    // The manager registered in `registry`, or null.
    static VoiceCallManager *of(ControllerRegistry &registry);

    // The banner and floating window, and the group picker; unset ones are left out.
    void setViews(VoiceCallViews *views) { m_views = views; }
    void setMemberPicker(VoiceCallMemberPicker *picker) { m_picker = picker; }
    VoiceCallMemberPicker *memberPicker() const { return m_picker; }

    // --- state ---
    VoiceRoomState &roomState() const { return *m_state; }
    VoiceRoomStatePtr roomStatePtr() const { return m_state; }
    fendal::ImCancelToken cancelToken() const { return m_cancelToken; }
    std::optional<fendal::UserModel> userInfo() const { return m_userInfo; }
    bool isCaller() const { return m_isCaller; }
    bool isInvited() const { return m_isInvited; }
    bool isFetchingUsers() const { return m_isFetchingUsers; }
    QList<qint64> inviteUserIds() const { return m_inviteUserIds; }
    qint64 lastUserCount() const { return m_lastUserCount; }
    bool isHangingUp() const { return m_isHangingUp; }
    // The engine's callbacks of the current call (rebuilt at every join).
    const fendal::VoiceRoomEventHandler &rtcEngineEventHandler() const { return m_rtcEngineEventHandler; }
    // "Busy": the user is in a call or something rings.
    bool isBusy() const;

    // The main account's instance; null while there is none.
    fendal::Fendal *fendal() const;
    // The uid of the user's own screen-sharing connection.
    qint64 ownShareUid() const;

    void resetState();
    void resetTimer();

    // --- set-up ---
    QCoro::Task<> callOut(QString channel, QString title, qint64 groupId, bool isGroup,
                          std::optional<fendal::UserModel> userInfo) override;
    QCoro::Task<> createRoom();
    QCoro::Task<> inviteMemberJoinRoom();
    void startPlayCallOutRing();
    void receivedInvite(fendal::MessageModelPtr message);
    QCoro::Task<> checkRoomList(fendal::MessageModelPtr message);
    void showInvite(fendal::MessageModelPtr message);
    QCoro::Task<> onAnswerCall(std::optional<QString> channel = std::nullopt);
    QCoro::Task<> onRejectAnswerCall();
    void receiveCancelInvite(fendal::MessageModelPtr message);

    // --- the room ---
    QCoro::Task<> joinRoom();
    void joinFromChat(QString channel, QString title, qint64 groupId, bool isGroup,
                      std::optional<fendal::UserModel> userInfo) override;
    void initEventHandler();
    // Refreshes the users; `callback` gets the new list (an empty one after a failure).
    QCoro::Task<> getUserList(std::function<void(const QList<fendal::VoiceRoomUserModel> &)> callback);
    void onMicrophoneTap(bool isSelf = true, QString name = {});
    // Closes the incoming-call banner; hides the floating window.
    void closeInvite();
    void hideFloat();
    void changeToMiniFloat() override;
    void toVoiceRoomPage();

    // The engine's events (the handler's callbacks call these for the current state).
    void onUserJoined(qint64 uid);
    void onUserOffline(qint64 uid, fendal::VoiceRoomUserOfflineReasonType reason);
    void onRtcStats(std::optional<qint64> count);
    void onAudioVolumeIndication(const QList<fendal::VoiceRoomAudioVolumeInfo> &speakers);
    void updateMuteState(qint64 uid, bool muted);
    void onUserExit(QString text);
    ScreenShareModel getShareUserInfo(qint64 uid) const;
    void updateScreenShareUserNicknames();

    // --- the user's own shared screen ---
    // The share button's way in: asks for a slot, or releases the one held.
    QCoro::Task<> startCapturedOnPC();
    QCoro::Task<> requestShareScreen();
    void startShareScreen();
    // Fills the window's ScreenSharingLogic with the capture sources and opens the picker.
    QCoro::Task<> getScreenList();
    QCoro::Task<> selectScreenShare();
    QCoro::Task<> requestCloseShareScreen();
    void stopShareScreen();

    // CallController
    bool isCalling() const override;
    QCoro::Task<> requestLeaveRoom() override;
    void onHangUpCall() override;
    void getUserList() override;
    void handleMessage(fendal::MessageModelPtr message, bool fromMain) override;
    bool isGroup() const override { return m_state->isGroup; }
    qint64 groupId() const override { return m_state->groupId; }
    QStringList userListUuids() const override;
    void chatTitleChanged(const QString &channel, const QString &title) override;

    VoiceCallMessageHandle &messageHandle() const { return *m_messageHandle; }
    WindowContext &window() const { return m_window; }
    DesktopIntegration &desktop() const { return m_desktop; }

    // Writes to the main instance's log.
    void log(const QString &text) const;
    // A centred toast; `text` is shown as it stands.
    // An outside name fit for a toast.
    static QString toastName(const QString &name);

Q_SIGNALS:
    // resetState made a new state object: views re-bind to roomState().
    void stateReplaced();

protected:
    void onClose() override;

private:
    void closeVoicePages();
    bool isCurrent(const VoiceRoomStatePtr &state) const { return state == m_state; }
    bool isRoomPageShown() const;
    void showLoading();
    void dismissLoading();
    // Runs `fn` on the next loop turn, for `state` only.
    void microtask(const VoiceRoomStatePtr &state, std::function<void()> fn);
    void retryUserList(const VoiceRoomStatePtr &state);
    // Hangs up, when `state` is still the current one.
    void hangUpIfCurrent(const VoiceRoomStatePtr &state);
    QCoro::Task<> leaveRoom(VoiceRoomStatePtr state);
    void removeShare(qsizetype index);
    fendal::VoiceCallService &voiceCall() const;

    WindowContext &m_window;
    FendalManager &m_instances;
    DesktopIntegration &m_desktop;
    Timings m_timings;
    VoiceCallViews *m_views = nullptr;
    VoiceCallMemberPicker *m_picker = nullptr;

    fendal::ImCancelToken m_cancelToken;
    VoiceRoomStatePtr m_state;
    fendal::VoiceRoomEventHandler m_rtcEngineEventHandler;
    std::optional<fendal::UserModel> m_userInfo;
    bool m_isCaller = false;
    bool m_isInvited = false;
    bool m_isFetchingUsers = false;
    QList<qint64> m_inviteUserIds;
    qint64 m_lastUserCount = 0;
    std::unique_ptr<fendal::ClockTimer> m_speakerTimer;
    std::unique_ptr<fendal::ClockTimer> m_tipTimer;
    std::unique_ptr<fendal::ClockTimer> m_retryTimer;
    int m_userListFailures = 0;
    bool m_isHangingUp = false;
    std::unique_ptr<VoiceCallMessageHandle> m_messageHandle;
};

} // namespace quorvi
