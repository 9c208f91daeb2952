/*
 * Answers App's own channel on the host side. A memory query is answered at once from the host
 * services, while a picture path goes to the worker pool, and its result returns as a queued call
 * on m_answers. The reply object is copied into both lambdas, so it can be used after handle has
 * returned.
 */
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
    // One conversion at a time: each may hold a large decoded picture.
    m_workers.setMaxThreadCount(1);
    m_channel.setMethodCallHandler(
        [this](const QString &method, const QVariant &arguments, quorvi::MethodReply reply) {
            handle(method, arguments, reply);
        });
}

AppChannel::~AppChannel()
{
    // The order matters: with the handler gone no new conversion can be queued, then the waiting
    // ones are dropped, and last the running one is awaited.
    m_channel.setMethodCallHandler({});
    m_workers.clear();
    m_workers.waitForDone();
}

void AppChannel::convertPicture(const QString &sourcePath, const quorvi::MethodReply &reply)
{
    // Read here and captured by value, so the worker touches neither the services nor this object.
    const QString documents = m_services.documentsFolder();
    QObject *answers = &m_answers;
    m_workers.start([sourcePath, documents, answers, reply] {
        const QString written = convertPictureToJpeg(sourcePath, documents);
        // Runs on the main thread, unless the channel went meanwhile.
        QMetaObject::invokeMethod(
            answers, [reply, written] { reply(MethodResult::success(written.isEmpty() ? QVariant() : QVariant(written))); },
            Qt::QueuedConnection);
    });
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
        // A call without a string path is answered with an empty success, much as a failed
        // conversion is, not with an error.
        if (source.typeId() != QMetaType::QString) {
            reply(MethodResult::success());
            return;
        }
        convertPicture(source.toString(), reply);
        return;
    }
    reply(MethodResult::notImplemented());
}

} // namespace host
