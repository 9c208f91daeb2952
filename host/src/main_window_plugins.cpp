/*
 * Hands one messenger and one services object to both members; `services` must outlive the plugin,
 * which keeps a reference.
 */
#include "main_window_plugins.h"

namespace host {

MainWindowPlugins::MainWindowPlugins(quorvi::ChannelMessenger &messenger, HostServices &services,
                                     MacNotificationsPlugin::Clock clock)
    : m_notifications(messenger, services, std::move(clock))
    , m_appChannel(messenger, services)
{
}

} // namespace host
