#pragma once

#include "model/user_model.h"
#include "model/voice_room_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace quorvi {

// What the incoming-call banner shows and does.
struct VoiceCallInvite {
    QString avatar;
    QString nickName;
    bool isGroup = false;
    QList<fendal::VoiceRoomUserModel> userList;
    std::function<void()> onAnswer;
    // Closes the banner and opens the room page (which offers answer and reject).
    std::function<void()> onOpen;
    std::function<void()> onReject;
};

// The call's views that float above the pages: the incoming-call banner and the floating call
// window (the room page itself is the route "/voiceRoom"). A second show while one is shown is
// ignored; a close or hide without one does nothing.
class VoiceCallViews {
public:
    virtual ~VoiceCallViews() = default;
    virtual void showInvite(VoiceCallInvite invite) = 0;
    virtual void closeInvite() = 0;
    // `onTap`: the window's tap, which brings the room page back.
    virtual void showFloat(std::function<void()> onTap) = 0;
    virtual void hideFloat() = 0;
};

// The main window's member picker in its voice-call mode: it reads the manager's state when it
// opens (group, group id, the listed users, whether the call runs). Nothing when cancelled.
class VoiceCallMemberPicker {
public:
    virtual ~VoiceCallMemberPicker() = default;
    virtual QCoro::Task<std::optional<QList<fendal::UserModel>>> show() = 0;
};

} // namespace quorvi
