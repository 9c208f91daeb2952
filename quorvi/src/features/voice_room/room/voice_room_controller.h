#pragma once

#include "base/base_controller.h"
#include "features/voice_room/manager/voice_room_state.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

namespace quorvi {

class VoiceCallManager;

// The room page's controller: its buttons, subtitle, waiting markers and the share view's
// enlarge picture. It keeps the state of the call it was made for; the page lives no longer than
// that call (every end of a call closes it).
class VoiceRoomController : public BaseController {
    Q_OBJECT
public:
    using RegistryKey = VoiceRoomController;

    static inline const QString kMagnifyImage = QStringLiteral("assets/common/images/share_screen_magnify.png");
    static inline const QString kLessenImage = QStringLiteral("assets/common/images/share_screen_lessen.png");

    VoiceRoomController(const PageContext &context, VoiceCallManager &manager);

    VoiceRoomState &state() const { return *m_state; }
    VoiceRoomStatePtr statePtr() const { return m_state; }
    VoiceCallManager *manager() const { return m_manager; }

    // --- the page's controls ---
    void onMicrophoneTap() { updateServiceMute(); }
    void onScreenShareTap() { screenShareJudgment(); }
    QCoro::Task<> onInviteTap();
    void onHangupTap();
    void onAnswerTap();
    void onRejectTap();

    QCoro::Task<> inviteMemberJoinRoom(QList<qint64> ids);
    void updateServiceMute();
    QCoro::Task<> requestEnableMicrophone();
    QCoro::Task<> requestClosedMicrophone();
    void screenShareJudgment();
    void stopScreenShare();

    // --- read by the page ---
    QString imagePath() const { return m_state->isFullScreen() ? kLessenImage : kMagnifyImage; }
    bool isShowInvite(qsizetype index) const;
    QString getSubTitle() const;
    // The main account's UUID and share uid, which the page compares with.
    QString ownUuid() const;
    qint64 ownShareUid() const;

private:
    // Opens or closes the own microphone on the server, then follows it locally.
    QCoro::Task<> setMicrophone(bool open);
    using BaseController::tr;

    QPointer<VoiceCallManager> m_manager;
    VoiceRoomStatePtr m_state;
    QString m_ownUuid;
};

} // namespace quorvi
