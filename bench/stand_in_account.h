#pragma once

#include "world_host.h"

#include "config/fendal.h"
#include "conversation/conversation_service.h"
#include "message/message_management.h"
#include "network/api/conversation_api.h"
#include "network/api_timestamp_manager.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "util/settings.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

namespace bench {

// Runs the event loop as a program's does (it sleeps until something happens) until `done` holds,
// looked at every 20 ms; false after `timeoutMs`.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    bool reached = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            reached = true;
            loop.quit();
        }
    });
    check.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return reached;
}

// The world's main account on a fresh install: a documents folder of its own holding only the
// stored login, as the program finds it after a QR login. start() makes the instance as the
// program does, which resumes the login (stores, realtime connection, catch-up).
class StandInAccount {
public:
    explicit StandInAccount(WorldHost &host) : m_host(host)
    {
        qputenv("TESSBON_HOME", m_home.path().toUtf8());
        fendal::Storage::resetForTests();
        testkit::await(fendal::Storage::getInstance());
        QString token;
        QString uuid;
        host.run([&](testkit::World &world) {
            token = world.issueToken(testkit::World::mainUserId);
            uuid = world.uuidOf(testkit::World::mainUserId);
        });
        fendal::LoginUserData account;
        account.setUserId(testkit::World::mainUserId);
        account.setUuid(uuid);
        account.setToken(token);
        fendal::Settings::current().pubnubOrigin = host.realtimeOrigin();
    }
    ~StandInAccount()
    {
        if (m_instance) {
            // Signed out, so that nothing of this login goes on after it.
            m_instance->loginUserData().setToken(QString());
            testkit::destroyInstance(m_instance);
        }
        fendal::Storage::resetForTests();
    }
    StandInAccount(const StandInAccount &) = delete;
    StandInAccount &operator=(const StandInAccount &) = delete;

    fendal::Fendal &start()
    {
        m_instance = testkit::await(fendal::Fendal::initialize(
            {}, fendal::PubNubConfig{WorldHost::kPublishKey, WorldHost::kSubscribeKey, WorldHost::kCipherKey},
            fendal::ServerConfig{m_host.apiBaseUrl()}));
        return *m_instance;
    }
    fendal::Fendal &instance() { return *m_instance; }

    // Whether the first sync has ended: the channel states listed and their sync time saved,
    // every listed channel caught up, and no channel's name being fetched.
    bool firstSyncEnded()
    {
        fendal::MessageManagement &mm = m_instance->messageManagement();
        return !mm.isLoading() && mm.loadingChannels().isEmpty() && mm.channelsDue() == 0
            && m_instance->conversation().channelInfoFetchesInFlight() == 0
            && testkit::await(fendal::ApiTimestampManager::getTimestamp(fendal::ConversationApi::channelStatePath, m_instance.get()));
    }
    // Runs the event loop until the first sync has ended (looked at every 20 ms); false after `timeoutMs`.
    bool waitForFirstSync(int timeoutMs) { return runUntil([this] { return firstSyncEnded(); }, timeoutMs); }

private:
    WorldHost &m_host;
    QTemporaryDir m_home;
    std::unique_ptr<fendal::Fendal> m_instance;
};

} // namespace bench
