#pragma once

#include "model/voice_room_events.h"

#include <QList>
#include <QString>
#include <functional>

namespace fendal {

// The call manager's ten callbacks for the engine's events of a call, handed over when it joins
// (an unset one is skipped).
struct VoiceRoomEventHandler {
    std::function<void(VoiceRoomConnection)> onJoinChannelSuccess;
    std::function<void(QString message)> onError;
    std::function<void(VoiceRoomConnection, VoiceRoomStats)> onLeaveChannel;
    std::function<void(VoiceRoomConnection, qint64 remoteUid)> onUserJoined;
    std::function<void(VoiceRoomConnection, qint64 remoteUid, VoiceRoomUserOfflineReasonType)> onUserOffline;
    std::function<void(VoiceRoomConnection, qint64 remoteUid, bool muted)> onUserMuteAudio;
    std::function<void(VoiceRoomConnection, VoiceRoomStats)> onRtcStats;
    std::function<void(bool isScreen, VoiceRoomLocalVideoStreamState, VoiceRoomLocalVideoStreamReason)> onLocalVideoStateChanged;
    std::function<void(VoiceRoomConnection, QList<VoiceRoomAudioVolumeInfo> speakers, int speakerNumber, int totalVolume)>
        onAudioVolumeIndication;
    std::function<void(int routing)> onAudioRoutingChanged;
};

} // namespace fendal
