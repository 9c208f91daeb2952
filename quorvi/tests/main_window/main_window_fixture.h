/*
 * Runs the whole main window inside a test: a fake API server and a fake realtime server stand
 * behind a signed-in main instance, while the desktop and the connectivity are fakes handed to
 * MainWindowApp. SetUp builds from the servers upwards, since the instance needs their addresses
 * and a token from the world; TearDown ends the owner first, while the servers still answer. The
 * fake desktop and the fake chat pane can write into one Journal, so a test can check the order of
 * calls across both. Time is a manual clock that tests move with advance().
 */
#pragma once

#include "../fake_connectivity.h"
#include "base/chat_pane_controller.h"
#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "engine/screen_controllers.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/conversations/conversation_controllers.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_page.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "model/child_account_model.h"
#include "model/message_model.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/conversation_rows.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"
#include "testkit/test_env.h"
#include "testkit/world/world.h"
#include "testkit/world/world_server.h"
#include "util/clock.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <memory>

#include "testkit/qstring_printer.h"

namespace mainwindowtest {

using namespace quorvi;
using testkit::World;

// What the desktop was asked, in order.
struct Journal {
    QStringList events;
    void add(const QString &event) { events << event; }
    // Counts whole, exact entries, so an event with a value in it is asked for complete, such as
    // "friendRequests 3".
    qsizetype count(const QString &event) const { return events.count(event); }
};

// Stands in for the desktop: sounds, notifications and window switches do nothing, the counts live
// in observable values, and friend-request counts and window hiding also go into the journal.
class FakeDesktop : public DesktopIntegration {
public:
    explicit FakeDesktop(Journal &journal) : journal(journal) {}
    void playerReceiver() override {}
    void playerSend() override {}
    void showNotification(QString, QString, qint64, std::optional<fendal::ConversationModel>, fendal::MessageModelPtr) override {}
    qint64 totalUnread() const override { return unread.value(); }
    void setupMainAccountTotalUnReadCount(qint64 count) override { unread.set(count); }
    // The child accounts' total is dropped, so totalUnread() holds the main account's count alone.
    void setupChildAccountTotalUnReadCount(qint64) override {}
    // Each call adds an entry, even when the count is the same as before. A test that sets
    // `requests` directly changes the count without an entry.
    void setNewFriendApplyCount(qint64 count) override
    {
        journal.add(QStringLiteral("friendRequests %1").arg(count));
        requests.set(count);
    }
    QCoro::Task<> requestWalletOrderUnreadCount() override { co_return; }
    void logoutHandle() override {}
    // A QCoro task starts running when it is called, so the event is noted even if the caller does
    // not await the task.
    QCoro::Task<> hideCurrentWindow() override
    {
        journal.add(QStringLiteral("hideWindow"));
        co_return;
    }
    void switchToLoginWindow() override {}
    void startAudioPlay(QString, bool, double) override {}
    void stopAudioPlay() override {}
    void showMainWindow() override {}
    Rx<qint64> &mainUnread() override { return unread; }
    Rx<qint64> &newFriendApplyCount() override { return requests; }
    Rx<qint64> &walletUnreadCount() override { return wallet; }

    // Held by reference: the journal must outlive the desktop, which the member order of
    // MainWindowTest ensures.
    Journal &journal;
    // The accessors hand out these very objects, so setting one from a test reaches whatever
    // watches it in the window.
    Rx<qint64> unread{0};
    Rx<qint64> requests{0};
    Rx<qint64> wallet{0};
};

// The chat pane's controller, registered before the pane is made so that the hosted pane uses it:
// records what the frame asks of it.
class FakeChatPane : public PcChatController {
public:
    // Needs a finished owner, since the page context, the timers and the user info come from it.
    // The journal is kept by reference and must outlive the pane.
    FakeChatPane(MainWindowApp &owner, Journal &journal)
        : PcChatController(owner.pageContext(), ChatServices{owner.burningTimers(), owner.userInfo()}), journal(journal)
    {
    }
    void setupChannel(QString channel, QString name, QString target, qint64 time) override
    {
        // Noted before the base class acts, so anything that call adds to the journal comes after
        // this entry.
        journal.add(QStringLiteral("open ") + channel);
        PcChatController::setupChannel(channel, std::move(name), std::move(target), time);
    }
    void closeChat() override
    {
        journal.add(QStringLiteral("closeChat"));
        PcChatController::closeChat();
    }
    Journal &journal;
};

// The world's "now": a fixed afternoon.
inline qint64 worldNowMs() { return QDateTime(QDate(2024, 5, 3), QTime(15, 0)).toMSecsSinceEpoch(); }

// The main window's owner with a fake desktop and a main instance signed in to the stand-in's world
// (served on loopback), its conversation rows stored as a signed-in client holds them.
class MainWindowTest : public ::testing::Test {
protected:
    // Milliseconds times 1000 give microseconds: the clock starts at the same moment that SetUp
    // hands the world as nowMs.
    MainWindowTest() : clock(worldNowMs() * 1000) {}

    void SetUp() override
    {
        // Shortened before any instance exists, so a request that fails is retried after 50 ms.
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        ASSERT_TRUE(api.start());
        // The server gets the same keys that every instance made here receives through `pubNub`,
        // so both ends agree.
        realtime.setKeys(pubNub.publishKey, pubNub.subscribeKey, pubNub.cipherKey);
        ASSERT_TRUE(realtime.listen());
        // The origin is a setting shared beyond this fixture, so the old value is kept for
        // TearDown to put back.
        savedOrigin = fendal::Settings::current().pubnubOrigin;
        fendal::Settings::current().pubnubOrigin = realtime.origin();
        // File links point below the API server's own address, so the server must be started
        // before the world is made.
        world = std::make_unique<World>(testkit::WorldOptions{.nowMs = worldNowMs(), .filesBase = api.baseUrl() + QStringLiteral("files/")});
        server = std::make_unique<testkit::WorldServer>(*world, api, nullptr,
                                                        testkit::WorldServer::Options{0, testkit::home() + QStringLiteral("/server")});
        auto fake = std::make_unique<FakeDesktop>(journal);
        // The plain pointer is taken before the move below gives the fake to the owner; it stays
        // valid until owner.reset().
        desktop = fake.get();
        owner = std::make_unique<MainWindowApp>(
            MainWindowApp::Options{.connectivity = std::make_unique<FakeConnectivity>(), .desktop = std::move(fake)});
        owner->engine().translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
        // The manager takes one main instance and throws on a second, so a test must not call
        // setMain() again.
        instances().setMain(signedIn(World::mainUserId));
        // Online, as after a login: the device's network and the realtime link are up.
        main().connectionStatus().set(fendal::IMConnectionStatus::connected);
        // Started only when the main instance is in place and connected, so that its status is
        // there to be mirrored.
        owner->checkNetwork().start();
        testkit::settle(10);
    }

    void TearDown() override
    {
        // Requests the page started (its own data, the friend requests) finish against the world
        // first: the user service does not survive its instance's end in the middle of one.
        testkit::settle(150);
        // The owner takes the fake desktop with it, so `desktop` must not be used after this.
        owner.reset();
        testkit::settle(20);
        // Ended after the queued work above has run, and while the world and the API server it was
        // built on still exist.
        server.reset();
        fendal::Settings::current().pubnubOrigin = savedOrigin;
    }

    // The uuid and the token come from the world, so the server behind it knows the account. The
    // caller owns the new instance.
    std::unique_ptr<fendal::Fendal> signedIn(qint64 account)
    {
        return testkit::signedInInstance({.userId = account, .uuid = world->uuidOf(account), .token = world->issueToken(account),
                                          .randomUid = std::nullopt, .nickName = world->nickOf(account)},
                                         {.apiBaseUrl = api.baseUrl(), .pubNubConfig = pubNub});
    }

    // A child account's instance, with stores of its own.
    std::unique_ptr<fendal::Fendal> childInstance(qint64 account)
    {
        fendal::ChildAccountModel child;
        child.userId = account;
        child.userUUid = world->uuidOf(account);
        child.nickName = world->nickOf(account);
        child.token = world->issueToken(account);
        return testkit::await(fendal::Fendal::initialize({}, pubNub, fendal::ServerConfig{api.baseUrl()}, child));
    }

    FendalManager &instances() const { return owner->fendalManager(); }
    fendal::Fendal &main() const { return *instances().main(); }
    ControllerRegistry &registry() const { return owner->engine().registry(); }
    ChatNavigation &chats() const { return owner->chats(); }
    const Translations &texts() const { return owner->engine().translations(); }

    // The account's conversation rows as the world gives them.
    QList<fendal::ConversationModel> worldRows(qint64 account) const { return testkit::worldConversationRows(*world, account); }

    // Waits for each row before the next, so all rows are in this instance's own database on
    // return. Call it before openMain() if the page should find them at its start.
    void store(fendal::Fendal &instance, const QList<fendal::ConversationModel> &rows)
    {
        for (const fendal::ConversationModel &row : rows)
            testkit::await(instance.stores().conversationDatabase().save(row));
    }

    // The world's two child accounts, as the child-account store lists them.
    QList<fendal::ChildAccountModel> children() const { return testkit::worldChildAccounts(*world); }

    // Opens the main page through its route.
    PcMainPage *openMain()
    {
        owner->engine().router()->offAllNamed(RoutePages::pcMain);
        // The cast gives null when the route did not end on the main page, so callers check the
        // result.
        auto *page = qobject_cast<PcMainPage *>(owner->engine().router()->currentPage());
        owner->window()->resize(1199, 857);
        owner->window()->show();
        testkit::settle(20);
        return page;
    }

    PcMainController *controller() const { return registry().find<PcMainController>(); }
    PcConversationController *conversations() const { return registry().find<PcConversationController>(); }

    // Lets the clock run `ms` (throttles, animations, button periods) and queued work finish.
    void advance(qint64 ms)
    {
        // Only the manual clock jumps by `ms`; settle() then gives the event loop a short time to
        // deliver what became due.
        clock.advanceMs(ms);
        testkit::settle(10);
    }

    // Members are destroyed in reverse order: the owner before the journal its fakes write to, the
    // server before the world, and the clock last. Keep this order when adding members.
    fendal::ManualClock clock;
    testkit::ScopedTimings timings;
    testkit::FakeApiServer api;
    testkit::FakeRealtimeServer realtime;
    fendal::PubNubConfig pubNub{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QStringLiteral("0123456789abcdef")};
    QString savedOrigin;
    std::unique_ptr<World> world;
    std::unique_ptr<testkit::WorldServer> server;
    Journal journal;
    FakeDesktop *desktop = nullptr;
    std::unique_ptr<MainWindowApp> owner;
};

} // namespace mainwindowtest
