#pragma once

#include "context/config_types.h"
#include "engine/observable.h"

#include <QObject>

namespace quorvi {

enum class NetworkStatus { connecting, connected, disconnected };

// What the window's network banners show: the device's network, the main instance's realtime
// connection and its catch-up. The window's network watcher keeps the values; the banners take
// it as an argument.
class NetworkStatusSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Rx<NetworkStatus> &networkStatus() { return m_networkStatus; }
    Rx<fendal::IMConnectionStatus> &imConnectionStatus() { return m_imConnectionStatus; }
    Rx<fendal::IMMessageReceivedStatus> &messageReceivedStatus() { return m_messageReceivedStatus; }

protected:
    Rx<NetworkStatus> m_networkStatus{NetworkStatus::connecting};
    Rx<fendal::IMConnectionStatus> m_imConnectionStatus{fendal::IMConnectionStatus::connected};
    Rx<fendal::IMMessageReceivedStatus> m_messageReceivedStatus{fendal::IMMessageReceivedStatus::idle};
};

} // namespace quorvi
