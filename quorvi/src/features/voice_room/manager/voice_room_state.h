#pragma once

#include "engine/observable.h"
#include "model/voice_room_models.h"
#include "util/clock_timer.h"

#include <QString>
#include <memory>
#include <optional>

namespace quorvi {

// One shared screen in the room: its connection's uid (the sharer's share uid) and its owner as
// far as the room's user list names them (empty nickname while the owner is not listed).
struct ScreenShareModel {
    qint64 uid = 0;
    QString nickName;
    std::optional<QString> avatar;

    bool operator==(const ScreenShareModel &) const = default;
};

// The observable state of one call. Every call gets a fresh object (the manager's resetState),
// so whatever took the old one (a page's controller, a timer, a request) can tell that its call
// is over by comparing it with the manager's current one. The views rebuild from the Rx fields;
// the plain ones are read when they rebuild.
class VoiceRoomState {
public:
    VoiceRoomState() = default;
    // The ring countdown may be what ends the call: it goes on a later turn, not inside its tick.
    ~VoiceRoomState()
    {
        if (callTimer) {
            callTimer->stop();
            callTimer.release()->deleteLater();
        }
    }
    VoiceRoomState(const VoiceRoomState &) = delete;
    VoiceRoomState &operator=(const VoiceRoomState &) = delete;

    // The chat channel of the call, also the engine's channel and the server's room name; empty: no call.
    QString channel;
    // The room page's title.
    Rx<QString> roomName{QString()};
    bool isGroup = false;
    qint64 groupId = 0;
    Rx<std::optional<fendal::VoiceRoomUserModel>> speakingUser{std::nullopt};
    // The room's users in the server's order; in-place edits are followed by refresh().
    RxList<fendal::VoiceRoomUserModel> userList;
    // The user's own side has entered the room (from the start of the join).
    Rx<bool> isCalling{false};
    // Ringing: an invitation waits for the answer, or the caller waits for a second person.
    bool isWaitingAnswer = false;
    // The floating call window was shown by the manager.
    Rx<bool> isMiniFloat{false};
    // A departure notice; empty when none.
    Rx<QString> tipText{QString()};
    // The 1-second ring countdown while it runs.
    std::unique_ptr<fendal::ClockTimer> callTimer;
    qint64 callCountDown = 60;
    Rx<bool> isMicrophoneOn{false};
    Rx<bool> isScreenSharing{false};
    // At most one shared screen is listed.
    RxList<ScreenShareModel> screenShareList;
    Rx<bool> isFullScreen{false};
    // The room the server answered the join with.
    std::optional<fendal::VoiceRoomModel> roomModel;
};

using VoiceRoomStatePtr = std::shared_ptr<VoiceRoomState>;

} // namespace quorvi
