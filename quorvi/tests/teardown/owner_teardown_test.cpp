// The main window's owner ends its parts in the reverse of the order it made them in, after the
// pages and controllers; and it can be destroyed while a QR login polls, a file is being saved
// and a dialog waits for its answer: what is still running finds the window gone and ends without
// touching it. Run under the sanitizer build, this also shows that nothing reads freed memory.
#include "../fake_connectivity.h"

#include "overlay/im_smart_dialog.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "desktop/app_desktop.h"
#include "engine/controller_registry.h"
#include "features/login/desktop/pc_login_view.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/fendal_manager.h"
#include "manager/file_download_manager.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "manager/user_info_manager.h"
#include "network/api/user_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_qr_login.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/scoped_timings.h"
#include "testkit/signed_in.h"
#include "util/detached.h"
#include "util/settings.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvi;
using testkit::ApiReply;
using testkit::ApiRequest;

namespace {

const QString kPollPath = QStringLiteral("usercenter/user/pc/login/token");

using testkit::settle;

// Writes "controllers" when it is closed.
class ClosingRecorder : public Controller {
public:
    explicit ClosingRecorder(QStringList *ended) : m_ended(ended) {}

protected:
    void onClose() override { *m_ended << QStringLiteral("controllers"); }

private:
    QStringList *m_ended;
};

TEST(MainWindowOwner, EndsItsPartsInReverseAfterThePagesAndControllers)
{
    QStringList ended;
    auto owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{.connectivity = std::make_unique<FakeConnectivity>()});
    const QStringList made = owner->parts().names();
    // Each part after the ones it uses.
    EXPECT_EQ(made, (QStringList{"window", "toast sink", "host channels", "file opener", "connectivity",
                                 "application lifecycle", "library instances", "error hooks", "window roles",
                                 "chat navigation", "user display data", "desktop", "login", "file downloads",
                                 "self-destruct countdowns", "network watcher", "message managers", "input focus",
                                 "window control", "voice messages"}));
    owner->engine().registry().put<ClosingRecorder>(std::make_unique<ClosingRecorder>(&ended));
    owner->parts().onEnd = [&](const QString &name) { ended << name; };
    owner.reset();

    QStringList expected{QStringLiteral("controllers")};
    for (auto it = made.crbegin(); it != made.crend(); ++it)
        expected << *it;
    EXPECT_EQ(ended, expected);
}

class OwnerTeardownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing in flight ends by itself while the test runs.
        timings->httpTimeoutMs = 60000;
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        realtime.setKeys(pubNub.publishKey, pubNub.subscribeKey, pubNub.cipherKey);
        ASSERT_TRUE(realtime.listen());
        savedOrigin = fendal::Settings::current().pubnubOrigin;
        fendal::Settings::current().pubnubOrigin = realtime.origin();
        login = testkit::FakeQrLogin::install(server, {}, &realtime);
        // The login's poll and the file's download are answered only long after the test.
        server.on(kPollPath, ApiReply::ok(QJsonObject{}).after(600000));
        server.onPrefix(QStringLiteral("files/"),
                        [](const ApiRequest &) { return ApiReply::text("FILE", "application/octet-stream").after(600000); });
    }
    void TearDown() override { fendal::Settings::current().pubnubOrigin = savedOrigin; }

    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    fendal::PubNubConfig pubNub{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QStringLiteral("0123456789abcdef")};
    testkit::FakeRealtimeServer realtime;
    std::shared_ptr<testkit::FakeQrLogin> login;
    QString savedOrigin;
};

TEST_F(OwnerTeardownTest, DestroyedWhileALoginADownloadAndADialogAreInFlight)
{
    auto owner = std::make_unique<MainWindowApp>(MainWindowApp::Options{
        .connectivity = std::make_unique<FakeConnectivity>(), .server = fendal::ServerConfig{server.baseUrl()}, .pubNub = pubNub});
    testkit::await(owner->run());
    ASSERT_TRUE(owner->isStarted());
    ASSERT_EQ(owner->engine().router()->currentRoute(), RoutePages::pcLogin);
    // The login window's code is shown and its first poll waits for the server.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(kPollPath) == 1; }));

    // A save-as whose download waits for the server.
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("saved.bin"));
    owner->fileDownloads().setSaveDialog([chosen](QString, QString, QString) -> QCoro::Task<QString> { co_return chosen; });
    auto message = fendal::MessageModel::create(
        QStringLiteral("0123456789abcdef01234567"),
        fendal::MessageFields{.channel = QStringLiteral("c1"), .fileName = QStringLiteral("slow.bin"), .type = 4,
                              .pubTimeServer = 4242});
    message->url = server.baseUrl() + QStringLiteral("files/slow.bin");
    fendal::runDetached(owner->fileDownloads().messageFileSaveToOther(message, *owner->fendalManager().main()), nullptr,
                        QStringLiteral("save-as in flight"));
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(QStringLiteral("files/slow.bin")) == 1; }));

    // A dialog someone waits on, and the memory warning with its buttons bound to the watchdog.
    bool answered = false;
    auto awaiting = [](OverlayHost &overlay, bool *answered) -> QCoro::Task<> {
        // Named before it is awaited: GCC 12 destroys temporaries inside a co_await expression twice.
        auto shown = ImSmartDialog::show(overlay, new QLabel(QStringLiteral("still open")));
        co_await std::move(shown);
        *answered = true;
    };
    fendal::runDetached(awaiting(owner->engine().overlay(), &answered), nullptr, QStringLiteral("dialog in flight"));
    owner->appDesktop()->memory().showMemoryWarning();
    settle(20);
    ASSERT_FALSE(answered);

    owner.reset();
    // Replies and deferred deletions that were pending reach nothing of the window; the dialog's
    // waiter is answered.
    settle(200);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(QFile::exists(chosen));
}

// The window's cache of user names goes before the accounts: a lookup it started that ends
// afterwards, its answer stored by the account, writes nothing into the gone cache.
TEST_F(OwnerTeardownTest, AUserLookupEndingAfterTheWindowsCacheWritesNothing)
{
    server.on(fendal::UserApi::accountFindPath,
              ApiReply::ok(QJsonObject{{QStringLiteral("friend"), testkit::FakeApiCatalogue::user(3001, QStringLiteral("Late"))}}).after(100));
    std::unique_ptr<fendal::Fendal> account = testkit::signedInInstance({}, {.apiBaseUrl = server.baseUrl()});
    auto cache = std::make_unique<UserInfoManager>();
    cache->checkUserInfo(QStringLiteral("uuid-3001"), *account);
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(fendal::UserApi::accountFindPath) == 1; }));
    cache.reset();
    // The answer arrives, is stored, and the lookup ends.
    ASSERT_TRUE(testkit::waitUntil([&] {
        return testkit::await(account->stores().userDatabase().queryUser(std::nullopt, QStringLiteral("uuid-3001"))).has_value();
    }));
    settle(50);
}

} // namespace

namespace {

// A dialog's content that closes another dialog of the layer as it goes (as the club's
// send-to-all dialog closes its emoji panel).
class ClosesAnotherAsItGoes : public QWidget {
public:
    explicit ClosesAnotherAsItGoes(QPointer<quorvi::OverlayDialog> *other) : m_other(other) {}
    ~ClosesAnotherAsItGoes() override
    {
        if (*m_other)
            (*m_other)->close();
    }

private:
    QPointer<quorvi::OverlayDialog> *m_other;
};

} // namespace

TEST(OverlayTeardownTest, ADialogClosingAnotherAsTheLayerGoesFindsTheLayerWhole)
{
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    auto *host = new quorvi::OverlayHost(window.get());
    QPointer<quorvi::OverlayDialog> panel;
    bool panelDismissed = false;
    host->showDialog(new ClosesAnotherAsItGoes(&panel));
    panel = host->showDialog(new QLabel(QStringLiteral("panel")),
                             quorvi::DialogOptions{.onDismiss = [&panelDismissed] { panelDismissed = true; }});
    ASSERT_FALSE(panel.isNull());
    window.reset();
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(panelDismissed);
}
