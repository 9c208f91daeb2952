#pragma once

#include "channel/method_channel.h"

#include <QObject>
#include <QThreadPool>

namespace host {

class HostServices;

// App's own channel "com.quorvi.channel": the process's memory footprint and picture conversion.
// Answers on the main thread: the footprint before the handler returns, a conversion once a
// worker thread of the channel's own has made it (one at a time), so the event loop never waits
// for a picture.
class AppChannel {
public:
    static const QString kName;

    AppChannel(quorvi::ChannelMessenger &messenger, HostServices &services);
    ~AppChannel();
    AppChannel(const AppChannel &) = delete;
    AppChannel &operator=(const AppChannel &) = delete;

    void handle(const QString &method, const QVariant &arguments, const quorvi::MethodReply &reply);

private:
    void convertPicture(const QString &sourcePath, const quorvi::MethodReply &reply);

    quorvi::MethodChannel m_channel;
    HostServices &m_services;
    // Answers of conversions are handed to the main thread through it; conversions not answered
    // when it goes are dropped with it.
    QObject m_answers;
    // Declared last: destroyed first, waiting for a running conversion while m_answers still exists.
    QThreadPool m_workers;
};

} // namespace host
