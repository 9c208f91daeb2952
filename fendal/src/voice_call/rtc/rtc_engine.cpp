/*
 * Turns engine errors and enum values into text, putting the engine's type name before the value
 * name.
 */
#include "voice_call/rtc/rtc_engine.h"


namespace fendal::rtc {

// The text must read this->message, since the parameter is already moved from; m_what is declared
// last, so the member is set by then.
RtcEngineError::RtcEngineError(int code, QString message)
    : code(code), message(std::move(message)),
      m_what(QStringLiteral("RtcEngineError(%1, %2)").arg(code).arg(this->message).toUtf8())
{
}

QString toString(VideoSourceType value)
{
    if (value == VideoSourceType::videoSourceScreenPrimary)
        return QStringLiteral("VideoSourceType.videoSourceScreenPrimary");
    // A value without a name prints its number, so 5 gives "VideoSourceType.5".
    return QStringLiteral("VideoSourceType.%1").arg(int(value));
}

QString engineText(LocalVideoStreamState value)
{
    return QStringLiteral("LocalVideoStreamState.") + valueName(value);
}

QString engineText(LocalVideoStreamReason value)
{
    return QStringLiteral("LocalVideoStreamReason.") + valueName(value);
}

QString engineText(UserOfflineReasonType value)
{
    return QStringLiteral("UserOfflineReasonType.") + valueName(value);
}

} // namespace fendal::rtc
