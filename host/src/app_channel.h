#pragma once

#include "channel/method_channel.h"

namespace host {

class HostServices;

// App's own channel "com.quorvi.channel": the process's memory footprint and picture conversion.
// Answers on the main thread, before the handler returns.
class AppChannel {
public:
    static const QString kName;

    AppChannel(quorvi::ChannelMessenger &messenger, HostServices &services);
    ~AppChannel();
    AppChannel(const AppChannel &) = delete;
    AppChannel &operator=(const AppChannel &) = delete;

    void handle(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply);

private:
    quorvi::MethodChannel m_channel;
    HostServices &m_services;
};

} // namespace host
