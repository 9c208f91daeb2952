#pragma once

#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world.h"
#include "testkit/world/world_server.h"

#include <QHash>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>

namespace bench {

// The stand-in backend's world with its two servers on a thread of their own, as a remote server
// would be: what a benchmark measures on its own threads is the client's share. The world is
// quiet (no live actors).
class WorldHost {
public:
    static inline const QString kPublishKey = QStringLiteral("pub-c-bench");
    static inline const QString kSubscribeKey = QStringLiteral("sub-c-bench");
    static inline const QString kCipherKey = QStringLiteral("0123456789abcdef");

    // `configure` runs on the server's thread once the world serves (to change how it answers).
    explicit WorldHost(testkit::WorldOptions options, const std::function<void(testkit::FakeApiServer &, testkit::World &)> &configure = {})
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        onThread([&] {
            m_serverThread = pthread_self();
            m_api = std::make_unique<testkit::FakeApiServer>();
            m_realtime = std::make_unique<testkit::FakeRealtimeServer>();
            m_realtime->setKeys(kPublishKey, kSubscribeKey, kCipherKey);
            if (!m_api->start() || !m_realtime->listen())
                return;
            // Tens of thousands of requests: only counted.
            m_api->setKeepRequests(false);
            QObject::connect(m_api.get(), &testkit::FakeApiServer::requestReceived, m_api.get(),
                             [this](const QString &path) { ++m_counts[path]; });
            options.filesBase = m_api->baseUrl() + QStringLiteral("files/");
            m_world = std::make_unique<testkit::World>(options);
            m_server = std::make_unique<testkit::WorldServer>(*m_world, *m_api, m_realtime.get(),
                                                              testkit::WorldServer::Options{.confirmDelayMs = 0, .filesFolder = m_files.path()});
            if (configure)
                configure(*m_api, *m_world);
            m_baseUrl = m_api->baseUrl();
            m_origin = m_realtime->origin();
        });
    }
    ~WorldHost()
    {
        onThread([this] {
            m_server.reset();
            m_world.reset();
            m_realtime.reset();
            m_api.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }
    WorldHost(const WorldHost &) = delete;
    WorldHost &operator=(const WorldHost &) = delete;

    // Empty when a server could not listen.
    QString apiBaseUrl() const { return m_baseUrl; }
    QString realtimeOrigin() const { return m_origin; }

    // Runs `work` on the server's thread with the world and waits for it.
    void run(const std::function<void(testkit::World &)> &work)
    {
        onThread([&] { work(*m_world); });
    }
    // A text from `sender` on `channel`, kept by the world and published as the server does.
    void sendText(const QString &channel, qint64 sender, const QString &text)
    {
        onThread([&] {
            QJsonObject m = m_world->newMessage(channel, sender, 1);
            m.insert(QStringLiteral("txt"), text);
            m_server->deliver({testkit::World::Announcement{testkit::World::Announcement::Kind::message, channel, sender, m}});
        });
    }
    // Requests received on a path since the last reset.
    int count(const QString &path)
    {
        int n = 0;
        onThread([&] { n = m_counts.value(path); });
        return n;
    }
    void resetCounts()
    {
        onThread([&] { m_counts.clear(); });
    }
    // Processor time of the server's thread, in seconds.
    double cpuSeconds() const
    {
        clockid_t clock{};
        timespec ts{};
        if (pthread_getcpuclockid(m_serverThread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
            return 0;
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }

private:
    void onThread(const std::function<void()> &call) { QMetaObject::invokeMethod(&m_anchor, call, Qt::BlockingQueuedConnection); }

    QThread m_thread;
    QObject m_anchor;
    QTemporaryDir m_files;
    pthread_t m_serverThread{};
    std::unique_ptr<testkit::FakeApiServer> m_api;
    std::unique_ptr<testkit::FakeRealtimeServer> m_realtime;
    std::unique_ptr<testkit::World> m_world;
    std::unique_ptr<testkit::WorldServer> m_server;
    QHash<QString, int> m_counts;
    QString m_baseUrl;
    QString m_origin;
};

} // namespace bench
