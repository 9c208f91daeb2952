/*
 * Gives the cells one way to their window, the selected account and the popups of other features.
 * Accounts and controllers are looked up on each call, so a switch of account shows at the next
 * question. The window, instances and files are held by reference and must outlive this object.
 */
#include "features/chat/cells/chat_cell_context.h"

#include "base/base_controller.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "i18n/translations.h"
#include "manager/fendal_manager.h"
#include "util/dropped_failure.h"

namespace quorvi {

ChatCellContext::ChatCellContext(WindowContext &window, FendalManager &instances, IMFileUtil &files,
                                 ChatCellPopups popups)
    : m_window(window), m_instances(instances), m_files(files), m_popups(std::move(popups))
{
    if (!m_popups.userInfo) {
        // The user popup the main window offers, when it offers one.
        QPointer<WindowContext> at(&window);
        // The weak pointer lets a copy of this function outlive the window and then do nothing.
        // The registry is asked at each call, so a controller registered later is still found.
        m_popups.userInfo = [at](QString uuid, bool fromGroup) {
            if (!at)
                return;
            if (auto *popups = at->registry().find<UserInfoPopupController>())
                popups->showUserInfo(std::move(uuid), fromGroup);
        };
    }
}

const Translations &ChatCellContext::translations() const
{
    return m_window.translations();
}

QString ChatCellContext::tr(const QString &key) const
{
    return trIn(m_window, key);
}

QString ChatCellContext::trArgs(const QString &key, const QStringList &args) const
{
    return m_window.translations().trArgs(key, args);
}

fendal::Fendal *ChatCellContext::currentFendal() const
{
    try {
        return &m_instances.currentFendal();
    } catch (...) {
        fendal::dropFailure("ChatCellContext::currentFendal");
        return nullptr;
    }
}

QString ChatCellContext::myUuid() const
{
    fendal::Fendal *instance = currentFendal();
    return instance ? instance->uuid() : QString();
}

bool ChatCellContext::isFromMe(const fendal::MessageModel &message) const
{
    const QString me = myUuid();
    // Without a signed-in user no message is own, so cells treat it as incoming.
    return !me.isEmpty() && message.isFromMe(me);
}

PcChatController *ChatCellContext::chat() const
{
    return PcChatController::find(m_window.registry());
}

} // namespace quorvi
