#pragma once

#include <QString>

namespace fendal {

class Fendal;

// The desktop presence notice: a realtime signal telling the user's other devices that this
// desktop is online. Operations of the message service, given its facade.
class SignalSendService {
public:
    // To the user's own channel. Throws Exception("UserService is not initialized") without a user service.
    static void sendPcOnline(Fendal &fendal);
    // Sends the notice to `channel` without waiting, through the facade's realtime service;
    // nothing happens without one.
    static void sendSignal(Fendal &fendal, const QString &channel);
    // The notice as it travels: the JSON text {"t":16}.
    static QString pcOnlineText();
};

} // namespace fendal
