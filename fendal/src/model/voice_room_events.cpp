#include "model/voice_room_events.h"

#include <QStringList>

namespace fendal {

namespace {
QString nameAt(const char *type, const QStringList &names, int index)
{
    return QString::fromLatin1(type) + QLatin1Char('.') + names.value(index, QStringLiteral("unknown"));
}
} // namespace

QString toString(VoiceRoomUserOfflineReasonType value)
{
    static const QStringList names = {
        QStringLiteral("userOfflineQuit"),
        QStringLiteral("userOfflineDropped"),
        QStringLiteral("userOfflineBecomeAudience"),
    };
    return nameAt("VoiceRoomUserOfflineReasonType", names, int(value));
}

QString toString(VoiceRoomLocalVideoStreamState value)
{
    static const QStringList names = {
        QStringLiteral("localVideoStreamStateStopped"),
        QStringLiteral("localVideoStreamStateCapturing"),
        QStringLiteral("localVideoStreamStateEncoding"),
        QStringLiteral("localVideoStreamStateFailed"),
    };
    return nameAt("VoiceRoomLocalVideoStreamState", names, int(value));
}

QString toString(VoiceRoomLocalVideoStreamReason value)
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
    return nameAt("VoiceRoomLocalVideoStreamReason", names, int(value));
}

} // namespace fendal
