/*
 * Builds the fixed desktop-online notice and hands it to the realtime service as a detached task,
 * so callers neither wait for the send nor get its result.
 */
#include "pubnub/signal_send_service.h"

#include "context/instance_context.h"
#include "model/proto_json.h"
#include "pubnub/pubnub_service.h"
#include "util/json_text.h"
#include "util/detached.h"

namespace fendal {

QString SignalSendService::pcOnlineText()
{
    // Only the type is set; the notice carries no account or device data.
    im::message::pb::NotifyMessage notice;
    notice.set_type(im::message::pb::NTF_PC_IS_LIVE);
    return QString::fromUtf8(compactJsonText(toCustomJsonMap(notice)));
}

void SignalSendService::sendPcOnline(InstanceContext &context, PubnubService *service)
{
    sendSignal(service, context.channel());
}

void SignalSendService::sendSignal(PubnubService *service, const QString &channel)
{
    const QString text = pcOnlineText();
    if (service)
        runDetached(service->sendSignal(channel, text), service, QStringLiteral("PubnubService sendSignal"));
}

} // namespace fendal
