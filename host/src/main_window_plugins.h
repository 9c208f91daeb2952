#pragma once

#include "app_channel.h"
#include "mac_notifications_plugin.h"

namespace host {

// What the host gives the main window's engine: the notification plugin, then App's own channel,
// both answering on the window's messenger for as long as this lives. Later windows get neither.
class MainWindowPlugins {
public:
    MainWindowPlugins(quorvi::ChannelMessenger &messenger, HostServices &services,
                      MacNotificationsPlugin::Clock clock = {});

    MacNotificationsPlugin &notifications() { return m_notifications; }

private:
    // In the order they are installed.
    MacNotificationsPlugin m_notifications;
    AppChannel m_appChannel;
};

} // namespace host
