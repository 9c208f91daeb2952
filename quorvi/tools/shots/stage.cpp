#include "shots.h"

#include "../../tests/fake_connectivity.h"

#include "config/fendal.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "im_widgets/network_status_source.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world.h"
#include "testkit/world/world_server.h"
#include "util/clock.h"
#include "util/concurrent_pool.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {
const fendal::PubNubConfig kPubNub{QStringLiteral("pub-c-shots"), QStringLiteral("sub-c-shots"),
                                   QStringLiteral("0123456789abcdef")};

// Turns the end of a coroutine into a flag that an ordinary loop can poll. A QCoro task starts at
// once and goes on after its Task object is dropped, so the callers ignore the returned task; an
// exception is therefore kept in `failure`, as nobody awaits this coroutine to receive it.
QCoro::Task<> awaitTask(QCoro::Task<> task, bool &done, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // Set on both paths, so a task that fails ends the caller's wait at once instead of using up
    // the timeout.
    done = true;
}
} // namespace

QList<QSize> gallerySizes()
{
    return {QSize(1199, 857), QSize(980, 800)};
}

// The clock starts at kNowMs times 1000 while the world's options take kNowMs as it is: the same
// instant in two units. Servers come before whatever needs their addresses, and a server that
// can't listen makes the constructor throw.
Stage::Stage(QSize size, QString locale)
    : m_size(size), m_locale(std::move(locale)), m_clock(std::make_unique<fendal::ManualClock>(kNowMs * 1000))
{
    m_api = std::make_unique<testkit::FakeApiServer>();
    m_api->setKeepRequests(false);
    if (!m_api->start())
        throw std::runtime_error("the stand-in's API server does not listen");
    m_realtime = std::make_unique<testkit::FakeRealtimeServer>();
    m_realtime->setKeys(kPubNub.publishKey, kPubNub.subscribeKey, kPubNub.cipherKey);
    if (!m_realtime->listen())
        throw std::runtime_error("the stand-in's realtime server does not listen");
    // This goes into the current settings, not into the stage, so each new stage has to put its
    // own server's origin here before its application starts.
    fendal::Settings::current().pubnubOrigin = m_realtime->origin();
    // Voice rooms run on the program's own in-process engine: it only needs an application id.
    if (fendal::Settings::current().agoraAppId.isEmpty())
        fendal::Settings::current().agoraAppId = QStringLiteral("stand-in");

    testkit::WorldOptions options;
    options.nowMs = kNowMs;
    options.filesBase = m_api->baseUrl() + QStringLiteral("files/");
    m_world = std::make_unique<testkit::World>(options);
    // With TESSBON_HOME unset the folder is relative to the working directory.
    m_filesFolder = QDir(qEnvironmentVariable("TESSBON_HOME")).filePath(QStringLiteral("stand-in-files"));
    // The phone leaves the code on screen for 3 s, scans at the next poll, confirms at the one after.
    m_server = std::make_unique<testkit::WorldServer>(*m_world, *m_api, m_realtime.get(),
                                                      testkit::WorldServer::Options{3000, m_filesFolder});
    // Handed to the window's owner at its start, which then owns it.
    m_pendingConnectivity = std::make_unique<FakeConnectivity>();
    // A plain pointer kept beside the owning one, because startApp() moves the owner away. It
    // holds only as long as the new owner keeps the object.
    m_connectivity = m_pendingConnectivity.get();
}

// Kept parts go one by one from the last, so a later one can still use an earlier one while it is
// destroyed.
Stage::~Stage()
{
    // The screen's own parts, the window's owner (it still talks to the servers), then the
    // world's servers.
    while (!m_kept.empty())
        m_kept.pop_back();
    m_app.reset();
    // Runs the deferred deletions of the window's objects while the servers and the world still
    // exist.
    settle();
    // The pool of catch-up requests is the process's. A program ends with its window; the gallery
    // starts one window after another, so the requests this one left unanswered must not hold
    // the next one's places.
    fendal::ConcurrentPool::instance().resetForTests();
    // The world server was built on the world and on both other servers, so it goes before them.
    m_server.reset();
    m_realtime.reset();
    m_api.reset();
    m_world.reset();
    settle();
}

testkit::World &Stage::world() const { return *m_world; }
testkit::WorldServer &Stage::worldServer() const { return *m_server; }
testkit::FakeApiServer &Stage::api() const { return *m_api; }

// Opens the storage and waits for it, then writes the language and country the application will
// start with. A failed opening and a timeout give the same error.
void Stage::storeLanguage()
{
    bool done = false;
    std::exception_ptr failure;
    awaitTask([]() -> QCoro::Task<> { co_await fendal::Storage::getInstance(); }(), done, failure);
    if (!waitUntil([&] { return done; }) || failure)
        throw std::runtime_error("the preferences do not open");
    fendal::LoginUserData account;
    // For "zh_TW" the split is at 2, so the language is "zh" and the country "TW". Without an
    // underscore indexOf() gives -1, left(-1) and mid(0) both return the whole text, and language
    // and country become the same.
    const qsizetype split = m_locale.indexOf(QLatin1Char('_'));
    account.setLanguage(m_locale.left(split));
    account.setCountryCode(m_locale.mid(split + 1));
}

// Writes the main user's account from the world's own records, so what the application shows
// agrees with what the servers answer. It has to run before startApp(). With `signedIn` false no
// token is written, and one already stored is left as it is.
void Stage::storeAccount(bool signedIn)
{
    storeLanguage();
    const qint64 id = testkit::World::mainUserId;
    fendal::LoginUserData account;
    account.setUserId(id);
    account.setUuid(m_world->uuidOf(id));
    account.setChannel(m_world->selfChannel(id));
    account.setNickName(m_world->nickOf(id));
    account.setAvatar(m_world->avatarOf(id));
    // The public number a login stores with the account (the menu and the profile card show it).
    account.setRandomNo(m_world->accountRecord(id).value(QStringLiteral("randomNo")).toString());
    if (signedIn)
        account.setToken(m_world->issueToken(id));
}

// Starts the application on this stage's servers and returns a reference to it; the stage keeps
// the ownership. It works once for each stage, since the connectivity object is given away here.
quorvi::MainWindowApp &Stage::startApp()
{
    quorvi::MainWindowApp::Options options;
    options.server = fendal::ServerConfig{m_api->baseUrl()};
    options.pubNub = kPubNub;
    if (!m_pendingConnectivity)
        throw std::runtime_error("the application was started twice on one stage");
    // The move leaves the pointer null, which is how the check above recognises a second start.
    options.connectivity = std::move(m_pendingConnectivity);
    m_app = std::make_unique<quorvi::MainWindowApp>(std::move(options));
    bool done = false;
    std::exception_ptr failure;
    awaitTask(m_app->run(), done, failure);
    // These 15 s are real time. The manual clock stands still meanwhile, so a part of run() that
    // waited for manual time would end in this error.
    if (!waitUntil([&] { return done; }, 15000))
        throw std::runtime_error("the application did not start");
    if (failure)
        std::rethrow_exception(failure);
    settle();
    return *m_app;
}

// Moves the manual clock by `ms` in frames of 16 ms and lets the event loop run after each, so
// that timers and animations pass through their steps instead of one jump. The last frame is cut
// to fit: 50 ms goes as 16, 16, 16 and 2.
void Stage::advance(int ms)
{
    constexpr int kFrameMs = 16;
    for (int passed = 0; passed < ms; passed += kFrameMs) {
        m_clock->advanceMs(std::min(kFrameMs, ms - passed));
        QCoreApplication::processEvents();
    }
    settle();
}

// Moves manual and real time together: each round advances the clock by `stepMs`, then gives the
// condition up to 50 ms of real time. A limit of 5000 with steps of 100 makes 50 rounds. The
// condition is tested first, so nothing moves if it already holds. `stepMs` must be above 0, or
// the limit is not reached.
bool Stage::advanceUntil(const std::function<bool()> &condition, int maxMs, int stepMs)
{
    for (int passed = 0; !condition(); passed += stepMs) {
        // The manual time is used up, but work done in real time, such as a request over loopback,
        // may still be on its way and gets two more seconds.
        if (passed >= maxMs)
            return waitUntil(condition, 2000);
        advance(stepMs);
        waitUntil(condition, 50);
    }
    return true;
}

// Waits in real time with the event loop running and leaves the manual clock alone. The condition
// is tested before the deadline, so one that already holds succeeds even with a timeout of 0.
bool Stage::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Drives a coroutine to its end from plain code. An exception of the task comes out here as it was
// thrown, while a timeout has its own message. Manual time does not pass during the wait.
void Stage::run(QCoro::Task<> task, int timeoutMs)
{
    bool done = false;
    std::exception_ptr failure;
    awaitTask(std::move(task), done, failure);
    if (!waitUntil([&] { return done; }, timeoutMs))
        throw std::runtime_error("a step of the screen did not end");
    if (failure)
        std::rethrow_exception(failure);
}

// Waits for the realtime link, then for the missed messages, then for the conversation list to
// reload. It needs a started application with a main account.
void Stage::awaitCatchUp()
{
    fendal::Fendal *main = m_app ? m_app->fendalManager().main() : nullptr;
    if (!main)
        throw std::runtime_error("no account to catch up");
    const auto linked = [main] { return main->connectionStatus().value() == fendal::IMConnectionStatus::connected; };
    if (!advanceUntil(linked, 15000, 250))
        throw std::runtime_error("the realtime link did not come up");
    // Every channel's pages come over loopback and into the encrypted store in real time: a
    // loaded machine takes a while.
    QDeadlineTimer deadline(60000);
    // The limit here is real time, because the work is. Each round moves the manual clock by 100
    // ms and then waits up to 100 ms more, ending early once the status is completed.
    while (main->messageReceivedStatus().value() != fendal::IMMessageReceivedStatus::completed) {
        if (deadline.hasExpired())
            throw std::runtime_error("the catch-up did not end (" + std::to_string(fendal::ConcurrentPool::instance().runningCount())
                                     + " of its requests running)");
        advance(100);
        waitUntil([main] { return main->messageReceivedStatus().value() == fendal::IMMessageReceivedStatus::completed; }, 100);
    }
    // The conversation list reloads at most every 500 ms.
    advance(800);
}

// Repeats the pass because handling one event can post others, and a deleted object can queue more
// deletions. Deferred deletions are sent explicitly, as processEvents() called outside a running
// event loop does not deliver them.
void Stage::settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Starts signed in, puts the fixture's messages into the main account's store, and only then opens
// the chat, so that it finds them there.
quorvi::PcChatController &openStoredChat(Stage &stage, const QString &channel, const QString &target, const QString &name)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    if (app.engine().router()->currentRoute() != quorvi::RoutePages::pcMain)
        throw std::runtime_error("the main window is not shown");
    const testkit::ChatFixture fixture(stage.world());
    stage.run(fixture.storeInto(*app.fendalManager().main()));
    app.chats().gotoChatRoom(channel, name, target);
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat)
        throw std::runtime_error("the chat tab shows no chat");
    // A channel that starts with "chsn" may be empty, so for it the wait ends at once.
    if (!stage.waitUntil([&] { return !chat->messageList.isEmpty() || channel.startsWith(QLatin1String("chsn")); }))
        throw std::runtime_error("the chat shows no messages");
    // The conversation list beside the chat as it stands once caught up.
    stage.awaitCatchUp();
    // The stand-in's realtime link comes up on its own time: the pictures show it up.
    quorvi::CheckNetwork &network = app.checkNetwork();
    network.networkStatus().set(quorvi::NetworkStatus::connected);
    network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
    stage.settle();
    return *chat;
}

// Like openStoredChat(), but the channel and its name come from the fixture, the chat must hold
// more than ten messages before it counts as loaded, and the window gets the stage's size.
quorvi::PcChatController &openEveryKindInMainWindow(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    const testkit::ChatFixture fixture(stage.world());
    testkit::await(fixture.storeInto(*app.fendalManager().main()));
    const QString channel = fixture.everyKindChannel();
    app.chats().gotoChatRoom(channel, fixture.conversation(channel).name.value_or(QString()),
                             QString::number(testkit::World::productGroupId));
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat)
        throw std::runtime_error("the chat tab shows no chat");
    if (!stage.waitUntil([&] { return chat->messageList.size() > 10; }))
        throw std::runtime_error("the chat shows no messages");
    stage.awaitCatchUp();
    quorvi::CheckNetwork &network = app.checkNetwork();
    network.networkStatus().set(quorvi::NetworkStatus::connected);
    network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
    stage.app()->window()->resize(stage.size());
    stage.settle();
    return *chat;
}

// Sends a press and a release for each QChar, so the field handles the text as typed input, which
// setText() would not do. A character outside the basic plane is two QChars and goes as two
// presses.
void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &release);
    }
}

// The point is in the widget's own coordinates, its centre if none is given. The events go
// straight to this widget, so a child lying under the point does not receive them.
void click(QWidget *widget, std::optional<QPointF> at)
{
    if (!widget)
        throw std::runtime_error("nothing to click");
    const QPointF point = at.value_or(QRectF(widget->rect()).center());
    QMouseEvent press(QEvent::MouseButtonPress, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(widget, &press);
    // Qt's buttons() gives the state after the event, hence the left button for the press and none
    // for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget->mapToGlobal(point), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(widget, &release);
}

} // namespace shots
