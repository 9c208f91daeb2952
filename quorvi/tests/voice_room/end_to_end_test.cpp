// The main window's start-up registers the call manager over the engine it was given; an invitation
// published on the realtime service reaches it.
#include "../fake_connectivity.h"
#include "voice_fixture.h"

#include "storage/storage.h"

using namespace voicetest;

namespace {

// Names the stored account and, with "gc" in front, the channel group its realtime subscription
// uses.
const QString kStoredUuid = QStringLiteral("stored-uuid");

// Starts a whole MainWindowApp against local fakes and does not build on VoiceTest, because here
// the window itself has to create and register the call manager.
class VoiceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timings->httpTimeoutMs = 3000;
        timings->httpRetryDelayMs = 50;
        ASSERT_TRUE(server.start());
        catalogue = std::make_unique<testkit::FakeApiCatalogue>(server);
        // The same keys go to the window through its options; both sides need them to agree on the
        // messages.
        realtime.setKeys(pubNub.publishKey, pubNub.subscribeKey, pubNub.cipherKey);
        ASSERT_TRUE(realtime.listen());
        // The settings are shared by the whole process, so the old values are kept here and put
        // back in TearDown(), or later tests would connect to this test's server.
        savedOrigin = fendal::Settings::current().pubnubOrigin;
        fendal::Settings::current().pubnubOrigin = realtime.origin();
        savedAppId = fendal::Settings::current().agoraAppId;
        fendal::Settings::current().agoraAppId = QStringLiteral("test-app");
    }

    void TearDown() override
    {
        testkit::settle(50);
        // The window goes first, while the fake servers still run, with a pause on both sides for
        // pending work. The storage is cleared after that, when the window can no longer write to
        // it.
        app.reset();
        testkit::settle(50);
        try {
            // A failure to clear is swallowed, so that the settings below are restored in any
            // case.
            testkit::await(fendal::ChildAccountStorage::clearAll());
        } catch (...) {
        }
        fendal::ChildAccountStorage::resetForTests();
        fendal::Settings::current().pubnubOrigin = savedOrigin;
        fendal::Settings::current().agoraAppId = savedAppId;
    }

    testkit::ScopedTimings timings;
    testkit::FakeApiServer server;
    std::unique_ptr<testkit::FakeApiCatalogue> catalogue;
    fendal::PubNubConfig pubNub{QStringLiteral("pub-c-test"), QStringLiteral("sub-c-test"), QStringLiteral("0123456789abcdef")};
    testkit::FakeRealtimeServer realtime;
    QString savedOrigin;
    QString savedAppId;
    Journal journal;
    // Declared last and so destroyed first, before the servers and the journal that it uses.
    std::unique_ptr<MainWindowApp> app;
};

} // namespace

TEST_F(VoiceEndToEndTest, AnInvitationPublishedOnTheRealtimeServiceRingsThroughTheStartedWindow)
{
    // The storage has to be ready before the account is filled in. The account object is never
    // passed to the window, which finds the login through what the setters stored.
    testkit::await(fendal::Storage::getInstance());
    fendal::LoginUserData account;
    account.setUserId(kMainUserId);
    account.setUuid(kStoredUuid);
    account.setChannel(kOwnChannel);
    account.setNickName(QStringLiteral("Tester"));
    account.setLanguage(QStringLiteral("en"));
    account.setCountryCode(QStringLiteral("US"));
    account.setToken(QStringLiteral("stored-token"));
    // Puts the room's channel into the account's group before the window subscribes, so that a
    // message on kRoom is delivered to it.
    realtime.addChannelsToGroup(QStringLiteral("gc") + kStoredUuid, {kRoom});
    catalogue->setData(VoiceCallApi::roomUserListPath, userList({roomUser(kPeerId, 5)}));

    MainWindowApp::Options options;
    options.connectivity = std::make_unique<FakeConnectivity>();
    options.desktop = std::make_unique<FakeDesktop>(journal);
    options.server = fendal::ServerConfig{server.baseUrl()};
    options.pubNub = pubNub;
    auto recording = std::make_unique<testkit::RecordingRtcEngine>();
    // Taken before the engine is moved into the options. The window owns the engine from then on,
    // so the pointer is good for as long as the app lives.
    testkit::RecordingRtcEngine *rtc = recording.get();
    options.rtcEngine = std::move(recording);
    app = std::make_unique<MainWindowApp>(std::move(options));
    testkit::await(app->run());

    VoiceCallManager *call = app->voiceCallManager();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(VoiceCallManager::of(app->engine().registry()), call);
    RecordingViews views(journal);
    call->setViews(&views);
    // An open long poll shows that the window has subscribed; publishing earlier could lose the
    // invitation.
    ASSERT_TRUE(testkit::waitUntil([&] { return realtime.waitingLongPolls() > 0; }));

    // The message in its wire form: the extra is JSON inside a string, and "sbt" 1 marks an
    // invitation. "p" is the time in units of 100 ns, hence milliseconds times 10000; with the
    // present time the invitation stays under the 60-second limit.
    const QJsonObject invite{
        {"txt", kRoom},
        {"ei", QStringLiteral(R"({"engineChannel":"c-room","isGroup":false})")},
        {"md", QJsonObject{{"v", 1}, {"t", "MSG_VOICE_CALL"}, {"sbt", 1}, {"s", 1}, {"p", fendal::Clock::nowMs() * 10000},
                           {"uid", kPeerId}, {"uuid", QStringLiteral("peer-uuid")}, {"unn", QStringLiteral("Peer")}}}};
    realtime.publishAs(QStringLiteral("peer-uuid"), kRoom, invite);
    ASSERT_TRUE(testkit::waitUntil([&] { return views.invite.has_value(); })) << journal.events.join(' ').toStdString();
    EXPECT_EQ(call->roomState().channel, kRoom);
    EXPECT_EQ(views.invite->nickName, QStringLiteral("Peer"));

    // Answered: the engine the window was given carries the call.
    views.invite->onAnswer();
    ASSERT_TRUE(testkit::waitUntil([&] { return !rtc->joined().isEmpty(); }));
    EXPECT_EQ(rtc->joined().first().channelId, kRoom);
}
