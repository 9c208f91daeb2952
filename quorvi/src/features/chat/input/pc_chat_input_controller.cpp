#include "features/chat/input/pc_chat_input_controller.h"

#include "engine/controller_registry.h"
#include "utils/text_editing.h"

namespace quorvi {

PcChatInputController *PcChatInputController::find(ControllerRegistry &registry)
{
    return registry.find<PcChatInputController>();
}

void PcChatInputController::onInit()
{
    ChatInputBaseController::onInit();
    contentFocusNode = new FocusNode(this);
}

} // namespace quorvi
