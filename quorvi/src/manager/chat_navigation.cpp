/*
 * Switches the main window to a chat and keeps currentChatChannel in step with it. gotoChatRoom
 * tests its cases in order: a missing target id only refreshes the channel's info, the channel
 * already open only gets its tab and input focus back, and another channel is loaded into the chat
 * pane. exitChatRoom empties the channel, so that the next gotoChatRoom to it loads the pane
 * again.
 */
#include "manager/chat_navigation.h"

#include "base/chat_pane_controller.h"
#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "manager/fendal_manager.h"
#include "util/detached.h"

#include <QPointer>
#include <QTimer>

namespace quorvi {

ChatNavigation::ChatNavigation(ControllerRegistry &registry, FendalManager &instances)
    : m_registry(registry), m_instances(instances)
{
}

void ChatNavigation::gotoChatRoom(const QString &channel, const QString &name, const QString &targetId,
                                  qint64 targetMsgPubTime)
{
    if (channel.isEmpty())
        return;
    if (targetId.isEmpty()) {
        fendal::Fendal &current = m_instances.currentFendal();
        fendal::runDetached(current.conversation().updateChannelInfoFromRemote(channel), &current,
                            QStringLiteral("gotoChatRoom updateChannelInfoFromRemote"));
        return;
    }
    if (channel == currentChatChannel.value()) {
        if (auto *main = m_registry.find<MainWindowController>())
            main->setCurrentTab(PcMainTabIndex::chat);
        if (auto *chat = m_registry.find<ChatPaneController>())
            chat->focusInput();
        return;
    }
    // Set before the pane is looked up and set up, so code run by either step already sees the new
    // channel.
    currentChatChannel.set(channel);
    // The main window registers the chat pane's controller lazily: finding it makes it.
    auto *chat = m_registry.find<ChatPaneController>();
    if (chat)
        chat->setupChannel(channel, name, targetId, targetMsgPubTime);
    if (auto *main = m_registry.find<MainWindowController>())
        main->setCurrentTab(PcMainTabIndex::chat);
    // Focus waits for a later turn of the event loop, after the tab switch; the pane may be closed
    // by then.
    if (chat) {
        QPointer<ChatPaneController> target(chat);
        QTimer::singleShot(0, chat, [target] {
            if (target && !target->isClosed())
                target->focusInput();
        });
    }
}

void ChatNavigation::exitChatRoom(const QString &channel)
{
    // A late exit from chat A must not empty the channel once chat B is open.
    if (currentChatChannel.value() == channel)
        currentChatChannel.set(QString());
}

} // namespace quorvi
