#include "voice_call/rtc/rtc_engine.h"

#include <QStringList>

namespace fendal::rtc {

RtcEngineError::RtcEngineError(int code, QString message)
    : code(code), message(std::move(message)),
      m_what(QStringLiteral("RtcEngineError(%1, %2)").arg(code).arg(this->message).toUtf8())
{
}

namespace {
QString nameAt(const char *type, const QStringList &names, int index)
{
    return QString::fromLatin1(type) + QLatin1Char('.') + names.value(index, QString::number(index));
}
} // namespace

QString toString(VideoSourceType value)
{
    if (value == VideoSourceType::videoSourceScreenPrimary)
        return QStringLiteral("VideoSourceType.videoSourceScreenPrimary");
    return QStringLiteral("VideoSourceType.%1").arg(int(value));
}

QString toString(LocalVideoStreamState value)
{
    static const QStringList names = {
        QStringLiteral("localVideoStreamStateStopped"),
        QStringLiteral("localVideoStreamStateCapturing"),
        QStringLiteral("localVideoStreamStateEncoding"),
        QStringLiteral("localVideoStreamStateFailed"),
    };
    return nameAt("LocalVideoStreamState", names, int(value));
}

QString toString(LocalVideoStreamReason value)
{
    static const QStringList names = {
#define FENDAL_RTC_ENUM_NAME(name) QStringLiteral(#name),
        FENDAL_RTC_LOCAL_VIDEO_STREAM_REASONS(FENDAL_RTC_ENUM_NAME)
#undef FENDAL_RTC_ENUM_NAME
    };
    return nameAt("LocalVideoStreamReason", names, int(value));
}

QString toString(UserOfflineReasonType value)
{
    static const QStringList names = {
        QStringLiteral("userOfflineQuit"),
        QStringLiteral("userOfflineDropped"),
        QStringLiteral("userOfflineBecomeAudience"),
    };
    return nameAt("UserOfflineReasonType", names, int(value));
}

} // namespace fendal::rtc
