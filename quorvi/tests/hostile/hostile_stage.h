#pragma once

// A signed-in client with a group chat open in its main window, and the stand-in's world on its
// two fake servers with a member of that group who sends what an attacker would: the hostile
// message tests and the benchmark `bench_hostile_messages` use it alike. The tests run the servers
// on their own thread's loop and the library on a manual clock; the benchmark puts the servers on
// a thread of their own (as remote servers are), so that what the main thread does is the
// client's alone, and runs on real time.

#include "../fake_connectivity.h"

#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "message/message_management.h"
#include "model/message_model.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "testkit/fake_api_server.h"
#include "testkit/log_lines.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world.h"
#include "testkit/world/world_server.h"
#include "util/clock.h"
#include "util/concurrent_pool.h"
#include "util/detached.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>

namespace hostile {

// The world's "now" on a manual clock: its history ends here.
inline constexpr qint64 kNowMs = 1'781'690'400'000; // 2026-06-17 10:00 UTC
inline const fendal::PubNubConfig kPubNub{QStringLiteral("pub-c-hostile"), QStringLiteral("sub-c-hostile"),
                                          QStringLiteral("0123456789abcdef")};

// The stand-in's world served by its two fake servers.
struct Servers {
    Servers(const QString &filesFolder, qint64 nowMs)
    {
        api.setKeepRequests(false);
        if (!api.start())
            throw std::runtime_error("the API server does not listen");
        realtime.setKeys(kPubNub.publishKey, kPubNub.subscribeKey, kPubNub.cipherKey);
        if (!realtime.listen())
            throw std::runtime_error("the realtime server does not listen");
        testkit::WorldOptions options;
        options.nowMs = nowMs;
        options.filesBase = api.publicBaseUrl() + QStringLiteral("files/");
        world = std::make_unique<testkit::World>(options);
        server = std::make_unique<testkit::WorldServer>(*world, api, &realtime, testkit::WorldServer::Options{0, filesFolder});
    }
    ~Servers()
    {
        server.reset();
        world.reset();
    }

    testkit::FakeApiServer api;
    testkit::FakeRealtimeServer realtime;
    std::unique_ptr<testkit::World> world;
    std::unique_ptr<testkit::WorldServer> server;
};

// The longest single turn of the main thread's event loop while waiting: what an input event
// that arrives meanwhile may have to wait for. Wall time and the thread's own CPU time.
struct LoopWatch {
    double maxWallMs = 0;
    double maxCpuMs = 0;
    void reset() { maxWallMs = maxCpuMs = 0; }

    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }
    // One turn of the loop, measured.
    void turn()
    {
        QElapsedTimer wall;
        wall.start();
        const double cpu = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        maxWallMs = std::max(maxWallMs, double(wall.nsecsElapsed()) / 1e6);
        maxCpuMs = std::max(maxCpuMs, threadCpuMs() - cpu);
    }
};

class Stage {
public:
    // The group chat the attack goes to ("Big Community 大社区": the user is a member).
    static constexpr qint64 kGroupId = testkit::World::communityGroupId;
    static QString channel() { return testkit::World::groupChannel(kGroupId); }

    // `manualClock`: the library's time moves only while waiting (tests); else real time.
    // `serversOnOwnThread`: the fake servers run on a thread of their own (benchmarks).
    Stage(bool manualClock, bool serversOnOwnThread, const QString &filesFolder)
    {
        // What an earlier stage of the process left in the shared pools goes.
        fendal::ConcurrentPool::instance().resetForTests();
        fendal::ChildAccountStorage::resetForTests();
        if (manualClock)
            m_clock = std::make_unique<fendal::ManualClock>(kNowMs * 1000);
        if (serversOnOwnThread) {
            m_thread = std::make_unique<QThread>();
            m_thread->start();
            m_anchor.moveToThread(m_thread.get());
        }
        // The world's history ends at the library's now: a chat keeps only its recent messages.
        const qint64 nowMs = manualClock ? kNowMs : QDateTime::currentMSecsSinceEpoch();
        onServers([&] { m_servers = new Servers(filesFolder, nowMs); });
        servers([this](Servers &s) {
            m_origin = s.realtime.origin();
            m_apiBaseUrl = s.api.baseUrl();
        });
        fendal::Settings::current().pubnubOrigin = m_origin;
        if (fendal::Settings::current().agoraAppId.isEmpty())
            fendal::Settings::current().agoraAppId = QStringLiteral("stand-in");
    }

    ~Stage()
    {
        m_app.reset();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        onServers([this] {
            delete m_servers;
            m_servers = nullptr;
        });
        if (m_thread) {
            m_thread->quit();
            m_thread->wait();
        }
    }

    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    // Runs `work` with the servers on their thread and waits for it.
    void servers(const std::function<void(Servers &)> &work)
    {
        onServers([&] { work(*m_servers); });
    }

    // A member of the group who is no owner or manager: the sender of everything hostile.
    qint64 peer() const { return m_peer; }

    // Stores the main account as a login leaves it, starts the main window's owner (which signs
    // in, connects to the realtime service and catches up) and opens the group's chat with its
    // messages shown.
    quorvi::PcChatController &start()
    {
        finish([]() -> QCoro::Task<> { co_await fendal::Storage::getInstance(); }());
        const qint64 me = testkit::World::mainUserId;
        QString token, groupName;
        fendal::LoginUserData account;
        servers([&](Servers &s) {
            const testkit::World &w = *s.world;
            token = s.world->issueToken(me);
            account.setUserId(me);
            account.setUuid(w.uuidOf(me));
            account.setChannel(w.selfChannel(me));
            account.setNickName(w.nickOf(me));
            groupName = w.groupFor(me, kGroupId, false).value(QStringLiteral("name")).toString();
            for (const qint64 member : w.participants(channel())) {
                if (member != me && w.memberType(kGroupId, member) == 2) {
                    m_peer = member;
                    break;
                }
            }
        });
        account.setToken(token);
        if (!m_peer)
            throw std::runtime_error("the group has no ordinary member to send from");

        quorvi::MainWindowApp::Options options;
        options.server = fendal::ServerConfig{m_apiBaseUrl};
        options.pubNub = kPubNub;
        options.connectivity = std::make_unique<FakeConnectivity>();
        m_app = std::make_unique<quorvi::MainWindowApp>(std::move(options));
        finish(m_app->run(), 30000);
        if (m_app->engine().router()->currentRoute() != quorvi::RoutePages::pcMain)
            throw std::runtime_error("the main window is not shown");
        m_app->window()->resize(1199, 857);
        m_app->window()->show();
        // Opened once the first catch-up is over, as a user finds the chat after signing in.
        fendal::MessageManagement &receiving = instance().messageManagement();
        waitUntil([&] { return !receiving.isLoading() && receiving.loadingChannels().isEmpty(); }, 90000);
        m_app->chats().gotoChatRoom(channel(), groupName, QString::number(kGroupId));
        if (!chat())
            throw std::runtime_error("the chat tab shows no chat");
        if (!waitUntil([&] { return chat() && !chat()->messageList.isEmpty(); }, 90000)) {
            throw std::runtime_error(QStringLiteral("the chat shows no messages: chat %1 on %2")
                                         .arg(chat() ? QStringLiteral("open") : QStringLiteral("closed"), chat() ? chat()->channel : QString())
                                         .toStdString());
        }
        return *chat();
    }

    // Runs `task` to its end while the loop turns; its failure is thrown here.
    void finish(QCoro::Task<> task, int timeoutMs = 20000)
    {
        bool done = false;
        std::exception_ptr failure;
        fendal::runDetached(
            [](QCoro::Task<> t, bool *finished, std::exception_ptr *error) -> QCoro::Task<> {
                try {
                    co_await std::move(t);
                } catch (...) {
                    *error = std::current_exception();
                }
                *finished = true;
            }(std::move(task), &done, &failure));
        if (!waitUntil([&] { return done; }, timeoutMs))
            throw std::runtime_error("a task did not finish in time");
        if (failure)
            std::rethrow_exception(failure);
    }

    quorvi::MainWindowApp &app() const { return *m_app; }
    fendal::Fendal &instance() const { return *m_app->fendalManager().main(); }
    quorvi::PcChatController *chat() const { return quorvi::PcChatController::find(m_app->engine().registry()); }
    // Whether the open chat lists the message with this time token.
    bool chatHolds(qint64 token) const
    {
        quorvi::PcChatController *open = chat();
        if (!open)
            return false;
        for (const fendal::MessageModelPtr &m : open->messageList.value()) {
            if (m->pubTimeServer == token)
                return true;
        }
        return false;
    }

    // A message of the peer on the chat as the server makes it: `type` with the text and mention
    // list given.
    QJsonObject message(int type, const QString &text, const QString &usersInfos = {})
    {
        QJsonObject m;
        servers([&](Servers &s) { m = s.world->newMessage(channel(), m_peer, type); });
        m.insert(QStringLiteral("txt"), text);
        if (!usersInfos.isEmpty())
            m.insert(QStringLiteral("us"), usersInfos);
        return m;
    }
    // Sends it as the server does: kept in the history and published, unless the service refuses
    // it (32 KiB and more). The stored time token.
    qint64 sendLive(const QJsonObject &m)
    {
        tick();
        qint64 token = 0;
        servers([&](Servers &s) {
            const QList<QJsonObject> stored = s.server->deliver({{testkit::World::Announcement::Kind::message, channel(), m_peer, m}});
            token = stored.isEmpty() ? 0 : stored.first().value(QStringLiteral("_p")).toInteger();
        });
        return token;
    }
    // Keeps it in the history only: the catch-up brings it.
    qint64 sendQuietly(const QJsonObject &m)
    {
        tick();
        qint64 token = 0;
        servers([&](Servers &s) { token = s.world->storeMessage(m).value(QStringLiteral("_p")).toInteger(); });
        return token;
    }
    // `count` new text messages of the peer, each pinned by the peer; the pin notices delivered
    // live when `announce`. The number of pins the chat had before.
    int pinMany(int count, bool announce)
    {
        constexpr int kTextMessage = 1;
        int before = 0;
        servers([&](Servers &s) {
            before = int(s.world->pins(channel(), 0).size());
            testkit::World::Announcements notices;
            for (int i = 0; i < count; ++i) {
                QJsonObject m = s.world->newMessage(channel(), m_peer, kTextMessage);
                m.insert(QStringLiteral("txt"), QStringLiteral("pinned %1").arg(i));
                const qint64 token = s.world->storeMessage(m).value(QStringLiteral("_p")).toInteger();
                notices << s.world->pin(m_peer, channel(), token, true);
            }
            if (announce)
                s.server->deliver(notices);
        });
        return before;
    }
    // `count` reactions of the peer to the message with time token `target`: published when
    // `live`, else kept in the history for the catch-up.
    void reactMany(qint64 target, int count, bool live)
    {
        constexpr int kReactionMessage = 16;
        servers([&](Servers &s) {
            testkit::World::Announcements reactions;
            for (int i = 0; i < count; ++i) {
                QJsonObject m = s.world->newMessage(channel(), m_peer, kReactionMessage);
                m.insert(QStringLiteral("txt"), QStringLiteral("\U0001F600"));
                m.insert(QStringLiteral("rt"), QString::number(target));
                if (live)
                    reactions.append({testkit::World::Announcement::Kind::message, channel(), m_peer, m});
                else
                    s.world->storeMessage(m);
            }
            if (!reactions.isEmpty())
                s.server->deliver(reactions);
        });
    }
    // How many reactions the open chat shows on the message with time token `target`; -1 when
    // the chat does not hold it.
    qsizetype reactionsOf(qint64 target)
    {
        for (const fendal::MessageModelPtr &m : chat()->messageList.value()) {
            if (m->pubTimeServer == target)
                return m->emojiReplies ? qsizetype(m->emojiReplies->size()) : 0;
        }
        return -1;
    }
    // Starts the client's catch-up, as a restored connection does.
    void catchUp()
    {
        fendal::runDetached(instance().messageManagement().loadOfflineMessage(), &instance(), QStringLiteral("hostile catch-up"));
    }

    // The stored message of the chat with this time token, if any.
    fendal::MessageModelPtr stored(qint64 token)
    {
        fendal::MessageModelPtr found;
        finish([](fendal::Fendal *f, qint64 t, fendal::MessageModelPtr *out) -> QCoro::Task<> {
            auto reading = f->stores().messageDatabase().selectMessageWithTimeToken(channel(), {t});
            const QList<fendal::MessageModelPtr> list = co_await reading;
            *out = list.value(0);
        }(&instance(), token, &found));
        return found;
    }

    // Runs the event loop (moving a manual clock on a frame at a time) until `condition` holds,
    // at most `timeoutMs` of real time; every turn of the loop is measured.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            watch.turn();
            if (m_clock)
                m_clock->advanceMs(16);
        }
        return true;
    }
    // Lets the loop run for `ms` of the library's time (real time on a real clock).
    void runFor(int ms)
    {
        if (m_clock) {
            for (int passed = 0; passed < ms; passed += 16) {
                watch.turn();
                m_clock->advanceMs(16);
            }
            return;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            watch.turn();
    }

    LoopWatch watch;

private:
    // The world and the realtime service each hand out tokens from the clock: on a clock that
    // stands still, two sends would get the same one.
    void tick()
    {
        if (m_clock)
            m_clock->advanceMs(1);
    }

    void onServers(const std::function<void()> &call)
    {
        if (m_thread)
            QMetaObject::invokeMethod(&m_anchor, call, Qt::BlockingQueuedConnection);
        else
            call();
    }

    std::unique_ptr<fendal::ManualClock> m_clock;
    std::unique_ptr<QThread> m_thread;
    QObject m_anchor;
    Servers *m_servers = nullptr;
    QString m_origin;
    QString m_apiBaseUrl;
    qint64 m_peer = 0;
    std::unique_ptr<quorvi::MainWindowApp> m_app;
};

} // namespace hostile
