#pragma once

#include <QString>

namespace fendal {

class InstanceContext;
class PubnubService;

// The desktop presence notice: a realtime signal telling the user's other devices that this
// desktop is online. Operations of the message service, given its account and realtime service.
class SignalSendService {
public:
    // To the user's own channel.
    static void sendPcOnline(InstanceContext &context, PubnubService *service);
    // Sends the notice to `channel` without waiting, through the account's realtime service;
    // nothing happens without one.
    static void sendSignal(PubnubService *service, const QString &channel);
    // The notice as it travels: the JSON text {"t":16}.
    static QString pcOnlineText();
};

} // namespace fendal
