#pragma once

#include <QString>
#include <optional>

namespace fendal {

// What the voice-call service reports of the real-time engine's events: plain values.

// The connection an event concerns, by its local user id (the user id for the voice connection,
// the random id for the screen-sharing connection).
struct VoiceRoomConnection {
    std::optional<qint64> localUid;
    bool operator==(const VoiceRoomConnection &) const = default;
};

struct VoiceRoomStats {
    std::optional<qint64> userCount; // users in the channel; null when the engine gave none
    bool operator==(const VoiceRoomStats &) const = default;
};

struct VoiceRoomAudioVolumeInfo {
    std::optional<qint64> uid; // as the engine reports it: 0 is the local user
    qint64 volume = 0;
    bool operator==(const VoiceRoomAudioVolumeInfo &) const = default;
};

// The enumerations follow the engine's values of the same names one to one, in this order.
// Their text form is "<enumeration>.<value>".

enum class VoiceRoomUserOfflineReasonType {
    userOfflineQuit,
    userOfflineDropped,
    userOfflineBecomeAudience,
};

enum class VoiceRoomLocalVideoStreamState {
    localVideoStreamStateStopped,
    localVideoStreamStateCapturing,
    localVideoStreamStateEncoding,
    localVideoStreamStateFailed,
};

enum class VoiceRoomLocalVideoStreamReason {
    localVideoStreamReasonOk,
    localVideoStreamReasonFailure,
    localVideoStreamReasonDeviceNoPermission,
    localVideoStreamReasonDeviceBusy,
    localVideoStreamReasonCaptureFailure,
    localVideoStreamReasonCodecNotSupport,
    localVideoStreamReasonCaptureInbackground,
    localVideoStreamReasonCaptureMultipleForegroundApps,
    localVideoStreamReasonDeviceNotFound,
    localVideoStreamReasonDeviceDisconnected,
    localVideoStreamReasonDeviceInvalidId,
    localVideoStreamReasonDeviceInterrupt,
    localVideoStreamReasonDeviceFatalError,
    localVideoStreamReasonDeviceSystemPressure,
    localVideoStreamReasonScreenCaptureWindowMinimized,
    localVideoStreamReasonScreenCaptureWindowClosed,
    localVideoStreamReasonScreenCaptureWindowOccluded,
    localVideoStreamReasonScreenCaptureWindowNotSupported,
    localVideoStreamReasonScreenCaptureFailure,
    localVideoStreamReasonScreenCaptureNoPermission,
    localVideoStreamReasonScreenCaptureAutoFallback,
    localVideoStreamReasonScreenCaptureWindowHidden,
    localVideoStreamReasonScreenCaptureWindowRecoverFromHidden,
    localVideoStreamReasonScreenCaptureWindowRecoverFromMinimized,
    localVideoStreamReasonScreenCapturePaused,
    localVideoStreamReasonScreenCaptureResumed,
    localVideoStreamReasonScreenCaptureDisplayDisconnected,
};

// The value's own name ("localVideoStreamStateFailed"); "unknown" out of range.
QString valueName(VoiceRoomUserOfflineReasonType value);
QString valueName(VoiceRoomLocalVideoStreamState value);
QString valueName(VoiceRoomLocalVideoStreamReason value);

QString toString(VoiceRoomUserOfflineReasonType value);
QString toString(VoiceRoomLocalVideoStreamState value);
QString toString(VoiceRoomLocalVideoStreamReason value);

} // namespace fendal
