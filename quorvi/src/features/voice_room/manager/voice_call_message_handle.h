#pragma once

#include "model/message_model.h"

#include <QString>

namespace quorvi {

class VoiceCallManager;

// The one way in for the server's voice-call messages (every library instance's message manager
// hands them over): the open chat's join banner is refreshed, then the main account's messages are
// dispatched by sub-type to the call manager or the meeting records, and the room's users are
// refreshed while a call runs. A child account's message stops after the banner, since the
// manager speaks as the main account.
class VoiceCallMessageHandle {
public:
    explicit VoiceCallMessageHandle(VoiceCallManager &manager);

    void handleMessage(fendal::MessageModelPtr message, bool fromMain);

    // The room a message concerns: its text (the chat channel), else the extra information's
    // "engineChannel".
    static QString messageRoom(const fendal::MessageModel &message, const QString &engineChannel);

private:
    VoiceCallManager &m_manager;
};

} // namespace quorvi
