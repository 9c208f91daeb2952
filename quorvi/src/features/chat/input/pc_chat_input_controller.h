#pragma once

#include "features/chat/input/chat_input_base_controller.h"

namespace quorvi {

class ControllerRegistry;

// The desktop chat's one input controller. The chat's controller registers it when it starts and
// removes it when it ends, so it lives across the chat's re-targeting to other conversations.
class PcChatInputController : public ChatInputBaseController {
    Q_OBJECT
public:
    using ChatInputBaseController::ChatInputBaseController;

    // The registered one; null while no chat pane is open.
    static PcChatInputController *find(ControllerRegistry &registry);

protected:
    void onInit() override;
};

} // namespace quorvi
