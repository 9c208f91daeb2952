#pragma once

#include "testkit/fake_api_server.h"

#include <QObject>
#include <QThread>
#include <functional>

namespace bench {

// A fake API server on a thread of its own, as a remote server would be: everything it does
// happens there, so what a benchmark measures on the main thread is the client's share.
class ServerThread {
public:
    // `configure` runs on the server's thread before the server starts listening.
    explicit ServerThread(const std::function<void(testkit::FakeApiServer &)> &configure)
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        onThread([&] {
            m_server = new testkit::FakeApiServer;
            configure(*m_server);
            if (m_server->start())
                m_baseUrl = m_server->baseUrl();
        });
    }
    ~ServerThread()
    {
        onThread([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    // Empty when the server could not listen.
    QString baseUrl() const { return m_baseUrl; }

    // Runs `work` on the server's thread and waits for it.
    void run(const std::function<void(testkit::FakeApiServer &)> &work)
    {
        onThread([&] { work(*m_server); });
    }

private:
    void onThread(const std::function<void()> &call) { QMetaObject::invokeMethod(&m_anchor, call, Qt::BlockingQueuedConnection); }

    QThread m_thread;
    QObject m_anchor;
    testkit::FakeApiServer *m_server = nullptr;
    QString m_baseUrl;
};

} // namespace bench
