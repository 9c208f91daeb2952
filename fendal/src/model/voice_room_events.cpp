/*
 * Turns the engine's event enumerations into text. Each valueName uses the enumeration's number as
 * an index into its own list of names, and toString puts the enumeration's name and a dot before
 * the result. The lists must keep the order of the header's declarations: a value inserted in only
 * one of the two places shifts the names that follow it.
 */
#include "model/voice_room_events.h"

#include <QStringList>

namespace fendal {

namespace {
// QStringList::value gives the fallback for an index below 0 or past the end, so a number cast
// from outside the enumeration still yields text.
QString nameAt(const QStringList &names, int index)
{
    return names.value(index, QStringLiteral("unknown"));
}
} // namespace

// The list is static, so it is built on the first call and reused by later ones.
// userOfflineDropped has the number 1 and so picks the second entry.
QString valueName(VoiceRoomUserOfflineReasonType value)
{
    static const QStringList names = {
        QStringLiteral("userOfflineQuit"),
        QStringLiteral("userOfflineDropped"),
        QStringLiteral("userOfflineBecomeAudience"),
    };
    return nameAt(names, int(value));
}

// localVideoStreamStateFailed is 3 and picks the last of the four entries; a 4 would give
// "unknown".
QString valueName(VoiceRoomLocalVideoStreamState value)
{
    static const QStringList names = {
        QStringLiteral("localVideoStreamStateStopped"),
        QStringLiteral("localVideoStreamStateCapturing"),
        QStringLiteral("localVideoStreamStateEncoding"),
        QStringLiteral("localVideoStreamStateFailed"),
    };
    return nameAt(names, int(value));
}

// The numbers run from 0 to 26 here. The spelling "Inbackground" is the enumerator's own, so keep
// it in both places.
QString valueName(VoiceRoomLocalVideoStreamReason value)
{
    static const QStringList names = {
        QStringLiteral("localVideoStreamReasonOk"),
        QStringLiteral("localVideoStreamReasonFailure"),
        QStringLiteral("localVideoStreamReasonDeviceNoPermission"),
        QStringLiteral("localVideoStreamReasonDeviceBusy"),
        QStringLiteral("localVideoStreamReasonCaptureFailure"),
        QStringLiteral("localVideoStreamReasonCodecNotSupport"),
        QStringLiteral("localVideoStreamReasonCaptureInbackground"),
        QStringLiteral("localVideoStreamReasonCaptureMultipleForegroundApps"),
        QStringLiteral("localVideoStreamReasonDeviceNotFound"),
        QStringLiteral("localVideoStreamReasonDeviceDisconnected"),
        QStringLiteral("localVideoStreamReasonDeviceInvalidId"),
        QStringLiteral("localVideoStreamReasonDeviceInterrupt"),
        QStringLiteral("localVideoStreamReasonDeviceFatalError"),
        QStringLiteral("localVideoStreamReasonDeviceSystemPressure"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowMinimized"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowClosed"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowOccluded"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowNotSupported"),
        QStringLiteral("localVideoStreamReasonScreenCaptureFailure"),
        QStringLiteral("localVideoStreamReasonScreenCaptureNoPermission"),
        QStringLiteral("localVideoStreamReasonScreenCaptureAutoFallback"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowHidden"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowRecoverFromHidden"),
        QStringLiteral("localVideoStreamReasonScreenCaptureWindowRecoverFromMinimized"),
        QStringLiteral("localVideoStreamReasonScreenCapturePaused"),
        QStringLiteral("localVideoStreamReasonScreenCaptureResumed"),
        QStringLiteral("localVideoStreamReasonScreenCaptureDisplayDisconnected"),
    };
    return nameAt(names, int(value));
}

// An out-of-range value reads "VoiceRoomUserOfflineReasonType.unknown". The prefix is plain text,
// so renaming the enumeration does not change it.
QString toString(VoiceRoomUserOfflineReasonType value)
{
    return QStringLiteral("VoiceRoomUserOfflineReasonType.") + valueName(value);
}

QString toString(VoiceRoomLocalVideoStreamState value)
{
    return QStringLiteral("VoiceRoomLocalVideoStreamState.") + valueName(value);
}

QString toString(VoiceRoomLocalVideoStreamReason value)
{
    return QStringLiteral("VoiceRoomLocalVideoStreamReason.") + valueName(value);
}

} // namespace fendal
