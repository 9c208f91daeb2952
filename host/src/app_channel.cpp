#include "app_channel.h"

#include "host_services.h"
#include "picture_conversion.h"

namespace host {

using quorvi::MethodResult;

const QString AppChannel::kName = QStringLiteral("com.quorvi.channel");

AppChannel::AppChannel(quorvi::ChannelMessenger &messenger, HostServices &services)
    : m_channel(messenger, kName, quorvi::ChannelEnd::host)
    , m_services(services)
{
    m_channel.setMethodCallHandler(
        [this](const QString &method, const QVariant &arguments, quorvi::MethodReply reply) {
            handle(method, arguments, reply);
        });
}

AppChannel::~AppChannel()
{
    m_channel.setMethodCallHandler({});
}

void AppChannel::handle(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply)
{
    if (method == QLatin1String("getAppMemory")) {
        reply(MethodResult::success(QVariant::fromValue<qint64>(m_services.memoryFootprint())));
        return;
    }
    // The name is spelt so on the channel, and the output is JPEG.
    if (method == QLatin1String("heicTranformPng")) {
        const QVariant source = arguments.typeId() == QMetaType::QVariantMap
            ? arguments.toMap().value(QStringLiteral("heicString"))
            : QVariant();
        if (source.typeId() != QMetaType::QString) {
            reply(MethodResult::success());
            return;
        }
        const QString written = convertPictureToJpeg(source.toString(), m_services.documentsFolder());
        reply(MethodResult::success(written.isEmpty() ? QVariant() : QVariant(written)));
        return;
    }
    reply(MethodResult::notImplemented());
}

} // namespace host
