#pragma once

#include "engine/observable.h"

#include <QString>

namespace quorvi {

class ControllerRegistry;
class FendalManager;

// The chat open in the main window, and opening one. One per main window.
class ChatNavigation {
public:
    // `registry`: the main window's controllers (its frame and its chat pane).
    ChatNavigation(ControllerRegistry &registry, FendalManager &instances);

    // The channel of the chat open in the main window; empty when none.
    Rx<QString> currentChatChannel{QString()};

    // Opens the chat: `targetId` is the peer's uuid in a one-to-one chat and the group id in a
    // group chat. Without a target id only the conversation's description is fetched again
    // (without waiting).
    void gotoChatRoom(const QString &channel, const QString &name, const QString &targetId, qint64 targetMsgPubTime = 0);
    // Empties the current chat channel when it is `channel`.
    void exitChatRoom(const QString &channel);

private:
    ControllerRegistry &m_registry;
    FendalManager &m_instances;
};

} // namespace quorvi
