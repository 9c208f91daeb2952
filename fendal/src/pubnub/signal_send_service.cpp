#include "pubnub/signal_send_service.h"

#include "config/fendal.h"
#include "message/proto_json.h"
#include "pubnub/pubnub_service.h"
#include "util/json_text.h"
#include "user/login_user_data.h"
#include "user/user_service.h"
#include "util/detached.h"

namespace fendal {

QString SignalSendService::pcOnlineText()
{
    im::message::pb::NotifyMessage notice;
    notice.set_type(im::message::pb::NTF_PC_IS_LIVE);
    return QString::fromUtf8(compactJsonText(toCustomJsonMap(notice)));
}

void SignalSendService::sendPcOnline(Fendal &fendal)
{
    sendSignal(fendal, fendal.user().loginUser().channel());
}

void SignalSendService::sendSignal(Fendal &fendal, const QString &channel)
{
    const QString text = pcOnlineText();
    if (PubnubService *service = fendal.pubnubService())
        runDetached(service->sendSignal(channel, text), service, QStringLiteral("PubnubService sendSignal"));
}

} // namespace fendal
