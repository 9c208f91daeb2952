/*
 * Builds a complete main window owner for desktop tests and puts fakes at its edges. Calls to the
 * host are recorded in one list and answered from fields the test can set, audio commands go into
 * a journal, and API requests reach a local fake server. SetUp puts the fakes in place before it
 * creates the owner, and TearDown destroys the owner while they still exist. Tests act on the
 * owner, let the event loop run and then read the records.
 */
#pragma once

#include "channel/method_channel.h"
#include "config/fendal.h"
#include "desktop/app_desktop.h"
#include "desktop/audio_output.h"
#include "desktop/window_config.h"
#include "engine/screen_controllers.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

#include "testkit/qstring_printer.h"

namespace desktoptest {

using namespace quorvi;

// What the audio players were told, in order, each line naming its player ("shared: play …").
struct AudioJournal {
    QStringList events;
    // Counts the players made so far; the output takes the number in each player's name from it.
    int players = 0;
};

// Turns each command into a line of the journal and plays nothing. The journal is held by
// reference and must outlive the player, since even the destructor writes to it.
class FakePlayer : public AudioPlayer {
public:
    FakePlayer(AudioJournal &journal, QString name) : m_journal(journal), m_name(std::move(name)) {}
    ~FakePlayer() override { add(QStringLiteral("disposed")); }

    void setVolume(double volume) override { add(QStringLiteral("volume ") + QString::number(volume)); }
    void setMode(Mode mode) override
    {
        add(mode == Mode::lowLatency ? QStringLiteral("lowLatency") : QStringLiteral("mediaPlayer"));
    }
    void setReleaseMode(ReleaseMode mode) override
    {
        add(mode == ReleaseMode::loop ? QStringLiteral("loop") : QStringLiteral("once"));
    }
    void playAsset(const QString &assetPath) override { add(QStringLiteral("play ") + assetPath); }
    void playFile(const QString &filePath) override { add(QStringLiteral("file ") + filePath); }
    void stop() override { add(QStringLiteral("stop")); }

    // These two let a test speak for the player: nothing here reports a state or position on its
    // own.
    void report(State state) { emit stateChanged(state); }
    void reportPosition(qint64 ms) { emit positionChanged(ms); }

private:
    void add(const QString &event) { m_journal.events << m_name + QStringLiteral(": ") + event; }
    AudioJournal &m_journal;
    QString m_name;
};

// Players are named p1, p2, … in the order they are made.
class FakeAudioOutput : public AudioOutput {
public:
    explicit FakeAudioOutput(AudioJournal &journal) : m_journal(journal) {}
    std::unique_ptr<AudioPlayer> createPlayer() override
    {
        // The count is raised before it is used, so the first player is "p1".
        auto player = std::make_unique<FakePlayer>(m_journal, QStringLiteral("p%1").arg(++m_journal.players));
        // The caller owns the player; this list only points to it, and an entry must not be used
        // once its player has been destroyed.
        made << player.get();
        return player;
    }
    QList<FakePlayer *> made;

private:
    AudioJournal &m_journal;
};

// One call as the host received it. Arguments that are not a map are stored as an empty one.
struct HostCall {
    QString channel;
    QString method;
    QVariantMap arguments;
};

// A call controller that does nothing by itself. Tests set `calling` to choose its state and read
// `miniFloats` to see how often the small window was asked for.
class FakeCall : public CallController {
public:
    bool isCalling() const override { return calling; }
    QCoro::Task<> requestLeaveRoom() override { co_return; }
    void onHangUpCall() override {}
    void getUserList() override {}
    void handleMessage(fendal::MessageModelPtr, bool) override {}
    void changeToMiniFloat() override { ++miniFloats; }
    void joinFromChat(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override {}
    QCoro::Task<> callOut(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override { co_return; }
    bool calling = false;
    int miniFloats = 0;
    bool isGroup() const override { return false; }
    qint64 groupId() const override { return 0; }
    QStringList userListUuids() const override { return {}; }
};

inline constexpr qint64 kMainUserId = 1001;
inline const QString kMainUuid = QStringLiteral("main-uuid");

// The main window's owner with the desktop's own integration, a signed-in main instance
// against the fake API server, fake audio, and the host's two channels answered by the test.
class DesktopTest : public ::testing::Test {
protected:
    // The order matters: the server must run before its address is handed to the signed-in
    // instance, and the channels need their handlers before the owner exists, so that calls made
    // during its start are answered.
    void SetUp() override
    {
        // Short limits keep a test with a failing or silent server from waiting long.
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        for (const QString &channel : {AppDesktop::kAppChannel, NotificationUtil::kChannel}) {
            // The channel name is captured by value, because the loop variable is gone when the
            // handler runs. The answers are read through `this` at the time of the call, so a test
            // can change them later.
            messenger.setHandler(channel, [this, channel](const QString &method, const QVariant &arguments, MethodReply reply) {
                hostCalls << HostCall{channel, method, arguments.toMap()};
                // An invalid variant stands for a host that cannot answer; other values, null
                // included, are sent as a success.
                if (method == QStringLiteral("getAppMemory"))
                    reply(memoryAnswer.isValid() ? MethodResult::success(memoryAnswer)
                                                 : MethodResult::error(QStringLiteral("unavailable")));
                else if (method == QStringLiteral("initialize"))
                    reply(MethodResult::success(permissionGranted));
                else
                    reply(MethodResult::success(true));
            });
        }
        auto audioOutput = std::make_unique<FakeAudioOutput>(audioJournal);
        // Keeps a plain pointer, as the next statement moves the output into the owner.
        audio = audioOutput.get();
        owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{.messenger = &messenger, .audio = std::move(audioOutput)});
        engine = &owner->engine();
        engine->translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
        // Replaces the real quit, which would otherwise reach the test process.
        owner->windowConfig().quitApplication = [] {};
        desktop = owner->appDesktop();
        owner->fendalManager().setMain(testkit::signedInInstance(
            {.userId = kMainUserId, .uuid = kMainUuid, .token = QStringLiteral("main-token"), .nickName = QStringLiteral("Me")},
            {.apiBaseUrl = server.baseUrl()}));
    }

    // Lets pending answers arrive while the owner still exists, and runs the loop once more
    // afterwards for what its destruction left queued. The engine belongs to the owner, so its
    // pointer is cleared first.
    void TearDown() override
    {
        settle(20);
        engine = nullptr;
        owner.reset();
        settle(20);
    }

    // Valid only while a main instance is set, which SetUp does last.
    fendal::Fendal &main() const { return *owner->fendalManager().main(); }

    // The calls the host received on `channel` with `method`.
    QList<HostCall> calls(const QString &method, const QString &channel = NotificationUtil::kChannel) const
    {
        QList<HostCall> out;
        for (const HostCall &c : hostCalls)
            if (c.method == method && c.channel == channel)
                out << c;
        return out;
    }

    static void settle(int ms) { testkit::settle(ms); }
    // Lets the channel's queued calls and answers arrive.
    static void deliver() { settle(5); }

    template<typename T>
    static T run(QCoro::Task<T> &&task)
    {
        // Blocks the test until the task is done and hands on its result.
        return testkit::await(std::move(task));
    }

    // Members are destroyed from the last to the first, so the owner goes before the journal, the
    // messenger and the server it was given.
    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    ChannelMessenger messenger;
    QList<HostCall> hostCalls;
    QVariant memoryAnswer = qint64(0);
    bool permissionGranted = true;
    AudioJournal audioJournal;
    FakeAudioOutput *audio = nullptr;
    std::unique_ptr<MainWindowApp> owner;
    // The owner's window.
    AppEngine *engine = nullptr;
    AppDesktop *desktop = nullptr;
};

} // namespace desktoptest
