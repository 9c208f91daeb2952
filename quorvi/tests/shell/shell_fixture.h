/*
 * Builds a signed-in shell for tests: fake API and realtime servers, a MainWindowApp with a
 * recording desktop, and a logged-in main instance. The fakes all write short texts into one
 * shared Journal, so a single list shows both what was asked and in which order, even across
 * different fakes. ShellTest starts the servers and redirects the settings before it creates the
 * owner, and undoes this after the owner is gone. It registers no screen controllers; a test puts
 * the fakes it needs into the engine's registry, mostly after SetUp().
 */
#pragma once

#include "base/chat_pane_controller.h"
#include "config/fendal.h"
#include "engine/screen_controllers.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "i18n/translations.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "storage/child_account_storage.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <memory>

#include "testkit/qstring_printer.h"

namespace shelltest {

using namespace quorvi;

// Everything the desktop was asked to do, in order, as short texts ("receive", "notify", …).
struct Journal {
    QStringList events;
    void add(const QString &event) { events << event; }
    // Compares whole texts, so entries that carry arguments, such as "avatar " plus an address,
    // are counted by their full text and not by the leading word.
    qsizetype count(const QString &event) const { return events.count(event); }
};

// The arguments of one showNotification() call, except the message itself. An empty row means that
// the caller passed none.
struct Notification {
    QString title;
    QString body;
    qint64 badge = 0;
    std::optional<fendal::ConversationModel> row;
};

// Records each request and also keeps the last reported counts, so a test can check a value as
// well as the order of events.
class FakeDesktop : public DesktopIntegration {
public:
    explicit FakeDesktop(Journal &journal) : journal(journal) {}

    void playerReceiver() override { journal.add(QStringLiteral("receive")); }
    void playerSend() override { journal.add(QStringLiteral("send")); }
    void showNotification(QString title, QString body, qint64 badgeNumber, std::optional<fendal::ConversationModel> row,
                          fendal::MessageModelPtr) override
    {
        journal.add(QStringLiteral("notify"));
        notifications << Notification{title, body, badgeNumber, row};
    }
    // A count not yet reported adds 0: 4 for the main account and none for the children gives 4.
    qint64 totalUnread() const override { return reportedMainUnread.value_or(0) + childUnread.value_or(0); }
    void setupMainAccountTotalUnReadCount(qint64 count) override
    {
        journal.add(QStringLiteral("mainUnread"));
        // Stored before the observable is set, so code run by that set already sees the new total.
        reportedMainUnread = count;
        mainUnreadBadge.set(count);
    }
    void setupChildAccountTotalUnReadCount(qint64 count) override
    {
        journal.add(QStringLiteral("childUnread"));
        childUnread = count;
    }
    void setNewFriendApplyCount(qint64 count) override
    {
        journal.add(QStringLiteral("friendRequests"));
        reportedFriendApplyCount = count;
        friendApplyBadge.set(count);
    }
    // Has no suspension point, so the task is finished when the call returns and its caller goes
    // on without waiting.
    QCoro::Task<> requestWalletOrderUnreadCount() override
    {
        journal.add(QStringLiteral("wallet"));
        co_return;
    }
    void logoutHandle() override { journal.add(QStringLiteral("badgesCleared")); }
    QCoro::Task<> hideCurrentWindow() override
    {
        journal.add(QStringLiteral("hideWindow"));
        co_return;
    }
    void switchToLoginWindow() override { journal.add(QStringLiteral("loginWindow")); }
    void showMainWindow() override { journal.add(QStringLiteral("showWindow")); }
    void startAudioPlay(QString assetPath, bool isLoop, double volume) override
    {
        // Gives for example "play a.mp3 loop 0.5", or "play a.mp3 0.5" when the sound is not
        // repeated.
        journal.add(QStringLiteral("play %1%2 %3").arg(assetPath, isLoop ? QStringLiteral(" loop") : QString()).arg(volume));
    }
    void stopAudioPlay() override { journal.add(QStringLiteral("stopRing")); }
    Rx<qint64> &mainUnread() override { return mainUnreadBadge; }
    Rx<qint64> &newFriendApplyCount() override { return friendApplyBadge; }
    Rx<qint64> &walletUnreadCount() override { return walletBadge; }

    // Refers to the fixture's journal, which has to outlive this object.
    Journal &journal;
    QList<Notification> notifications;
    // Absent until the first report, which lets a test tell "not reported yet" from a reported 0.
    std::optional<qint64> reportedMainUnread;
    std::optional<qint64> childUnread;
    std::optional<qint64> reportedFriendApplyCount;
    Rx<qint64> mainUnreadBadge{0};
    Rx<qint64> friendApplyBadge{0};
    Rx<qint64> walletBadge{0};
};

// Whether a room is joined is fixed by the constructor; requestLeaveRoom() and onHangUpCall()
// record their call and leave the flag as it is.
class FakeCall : public CallController {
public:
    explicit FakeCall(Journal &journal, bool calling = false) : journal(journal), calling(calling) {}
    bool isCalling() const override { return calling; }
    QCoro::Task<> requestLeaveRoom() override
    {
        journal.add(QStringLiteral("leaveRoom"));
        co_return;
    }
    void onHangUpCall() override { journal.add(QStringLiteral("hangUp")); }
    void getUserList() override { journal.add(QStringLiteral("roomUsers")); }
    void handleMessage(fendal::MessageModelPtr, bool fromMain) override
    {
        // The text shows which account the message was said to come from.
        journal.add(fromMain ? QStringLiteral("callMessage") : QStringLiteral("childCallMessage"));
    }
    void changeToMiniFloat() override { journal.add(QStringLiteral("miniFloat")); }
    void joinFromChat(QString channel, QString, qint64, bool, std::optional<fendal::UserModel>) override
    {
        journal.add(QStringLiteral("joinFromChat ") + channel);
    }
    QCoro::Task<> callOut(QString, QString, qint64, bool, std::optional<fendal::UserModel>) override
    {
        journal.add(QStringLiteral("callOut"));
        co_return;
    }
    Journal &journal;
    bool calling;
    bool isGroup() const override { return false; }
    qint64 groupId() const override { return 0; }
    QStringList userListUuids() const override { return {}; }
};

class FakeChatPane : public ChatPaneController {
public:
    FakeChatPane(Journal &journal, const PageContext &pages) : ChatPaneController(pages), journal(journal) {}
    void setupChannel(QString channel, QString, QString targetId, qint64 targetMsgPubTime) override
    {
        // The unnamed second argument is left out: channel c1, target 5 and time 100 give
        // "setupChannel c1 5 100".
        journal.add(QStringLiteral("setupChannel ") + channel + QLatin1Char(' ') + targetId + QLatin1Char(' ') +
                    QString::number(targetMsgPubTime));
    }
    void focusInput() override { journal.add(QStringLiteral("focusInput")); }
    void getPinList() override { journal.add(QStringLiteral("pinList")); }
    QString currentChannelId() const override { return channel; }
    void requestVoiceUserList() override { journal.add(QStringLiteral("voiceUsers")); }
    // What currentChannelId() returns. The parameter of setupChannel() hides it, so opening a
    // channel does not change it; it stays empty until a test assigns it.
    QString channel;
    void setVoiceCallPermission(bool allowed) override
    {
        journal.add(QStringLiteral("voicePermission ") + (allowed ? QStringLiteral("1") : QStringLiteral("0")));
    }
    Journal &journal;
};

class FakeMainWindow : public MainWindowController {
public:
    explicit FakeMainWindow(Journal &journal) : journal(journal) {}
    // The tab is recorded by its number in the enum.
    void setCurrentTab(PcMainTabIndex tab) override { journal.add(QStringLiteral("tab %1").arg(int(tab))); }
    void setMyAvatar(QString avatar) override { journal.add(QStringLiteral("avatar ") + avatar); }
    Journal &journal;
};

class FakeContacts : public ContactListController {
public:
    explicit FakeContacts(Journal &journal) : journal(journal) {}
    void loadData() override { journal.add(QStringLiteral("contactsReload")); }
    Journal &journal;
};

inline constexpr qint64 kMainUserId = 1001;
inline const QString kMainUuid = QStringLiteral("main-uuid");

// The main window's owner with a recording desktop and a signed-in main instance talking to the
// fake API server; a fake realtime server takes the resumed logins of child instances.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        // Must be running before the main instance is created further down with its base URL.
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        // The same keys go to the instance through pubNub below, so both ends agree on them.
        realtime.setKeys(pubNub.publishKey, pubNub.subscribeKey, pubNub.cipherKey);
        realtime.listen();
        // The origin is a shared setting that outlasts the test, so the old value is kept for
        // TearDown(). It is replaced before any instance exists.
        savedOrigin = fendal::Settings::current().pubnubOrigin;
        fendal::Settings::current().pubnubOrigin = realtime.origin();

        auto fake = std::make_unique<FakeDesktop>(journal);
        // Taken before the move hands the object to the owner; the pointer is valid as long as the
        // owner is.
        desktop = fake.get();
        owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{.desktop = std::move(fake)});
        engine = &owner->engine();
        // Fixes the language, so texts do not depend on the machine that runs the tests.
        engine->translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
        manager()->setMain(testkit::signedInInstance(
            {.userId = kMainUserId, .uuid = kMainUuid, .token = QStringLiteral("main-token"), .nickName = QStringLiteral("Me")},
            {.apiBaseUrl = server.baseUrl(), .pubNubConfig = pubNub}));
    }

    void TearDown() override
    {
        // Lets work still under way finish while the owner it may refer to exists.
        settle(50);
        try {
            // Removes stored children, so the next test starts with an empty list.
            testkit::await(fendal::ChildAccountStorage::clearAll());
        } catch (...) {
            // A test that took the store away.
        }
        engine = nullptr;
        owner.reset();
        // Lets events queued during the destruction run before the store is reset.
        settle(50);
        fendal::ChildAccountStorage::resetForTests();
        fendal::Settings::current().pubnubOrigin = savedOrigin;
    }

    // Both accessors go through the owner, so they are unusable once a test has reset it; main()
    // also needs the instance that SetUp() sets.
    FendalManager *manager() const { return &owner->fendalManager(); }
    fendal::Fendal &main() const { return *manager()->main(); }

    // Lets queued work run for `ms` of real time (loopback replies, queued events).
    static void settle(int ms) { testkit::settle(ms); }

    // Waits for the task and returns its result, or throws what the task threw, which the
    // EXPECT_THROW checks rely on. A task held in a variable has to be moved in.
    template<typename T>
    static T run(QCoro::Task<T> &&task)
    {
        return testkit::await(std::move(task));
    }

    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    fendal::PubNubConfig pubNub{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QStringLiteral("0123456789abcdef")};
    testkit::FakeRealtimeServer realtime;
    QString savedOrigin;
    // Declared before the owner, so it is destroyed after it and the fakes' references stay valid
    // to the end.
    Journal journal;
    FakeDesktop *desktop = nullptr;
    std::unique_ptr<MainWindowApp> owner;
    // The owner's window.
    AppEngine *engine = nullptr;
};

} // namespace shelltest
