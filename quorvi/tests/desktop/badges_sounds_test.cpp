#include "desktop_fixture.h"

#include "exception/im_error.h"
#include "manager/message_manager.h"
#include "network/api/payment_api.h"
#include "storage/login_user_data.h"

#include <QSystemTrayIcon>

namespace desktoptest {
namespace {

qint64 badgeOf(const HostCall &call)
{
    return call.arguments.value(QStringLiteral("platformSpecifics")).toMap().value(QStringLiteral("badgeNumber")).toLongLong();
}

using BadgeTest = DesktopTest;

TEST_F(BadgeTest, EveryCountChangePushesTheTotalToTheBadgeAndTheTrayEvenWhenUnchanged)
{
    WindowConfig &windows = owner->windowConfig();
    windows.setupMainWindow();
    BadgeManager &badges = desktop->badges();

    desktop->setupMainAccountTotalUnReadCount(3);
    desktop->setupChildAccountTotalUnReadCount(2);
    // A child's change moves the total, not the main account's count.
    EXPECT_EQ(badges.mainUnread(), 3);
    EXPECT_EQ(badges.childUnread, 2);
    EXPECT_EQ(desktop->totalUnread(), 5);
    EXPECT_EQ(windows.trayIcon()->toolTip(), QStringLiteral("5"));

    // The same count again still reaches the badge and the tray.
    windows.setTrayTitle(QStringLiteral("stale"));
    desktop->setupMainAccountTotalUnReadCount(3);
    EXPECT_EQ(windows.trayIcon()->toolTip(), QStringLiteral("5"));
    deliver();
    const QList<HostCall> shows = calls(QStringLiteral("show"));
    ASSERT_EQ(shows.size(), 3);
    EXPECT_EQ(badgeOf(shows[0]), 3);
    EXPECT_EQ(badgeOf(shows[1]), 5);
    EXPECT_EQ(badgeOf(shows[2]), 5);
    for (const HostCall &show : shows) {
        // The badge alone: no title or body.
        EXPECT_FALSE(show.arguments.contains(QStringLiteral("title")));
        EXPECT_FALSE(show.arguments.contains(QStringLiteral("body")));
        const qint64 id = show.arguments.value(QStringLiteral("id")).toLongLong();
        EXPECT_GE(id, 0);
        EXPECT_LT(id, 100000000);
    }

    desktop->setNewFriendApplyCount(4);
    EXPECT_EQ(badges.newFriendApplyCount(), 4);
    desktop->logoutHandle();
    EXPECT_EQ(badges.mainUnread(), 0);
    EXPECT_EQ(badges.newFriendApplyCount(), 0);
    EXPECT_EQ(desktop->totalUnread(), 0);
    // The children's total stays until their next refresh.
    EXPECT_EQ(badges.childUnread, 2);
    EXPECT_EQ(windows.trayTitle(), QString());
    EXPECT_EQ(windows.trayIcon()->toolTip(), QString());
    deliver();
    EXPECT_EQ(badgeOf(calls(QStringLiteral("show")).last()), 0);
}

TEST_F(BadgeTest, TheWalletCountKeepsItsLastAnswerOnFailure)
{
    catalogue->setData(fendal::PaymentApi::noReadCountPath, QJsonObject{{"no_read_count", 4}});
    run(desktop->requestWalletOrderUnreadCount());
    EXPECT_TRUE(desktop->badges().walletUnread.has_value());
    EXPECT_EQ(desktop->walletUnreadCount().value(), 4);
    catalogue->setStatus(fendal::PaymentApi::noReadCountPath, 500, QStringLiteral("down"));
    run(desktop->requestWalletOrderUnreadCount());
    EXPECT_TRUE(desktop->badges().walletUnread.has_value());
    EXPECT_EQ(desktop->walletUnreadCount().value(), 4);
    EXPECT_EQ(server.count(fendal::PaymentApi::noReadCountPath), 2);
}

TEST_F(BadgeTest, ANotifiedMessageReachesTheHostCutAndPlainWithTheBadgeNumber)
{
    MessageManager &messages = owner->fendalManager().setupMainMessageManager();
    ASSERT_TRUE(testkit::waitUntil([&] { return !calls(QStringLiteral("show")).isEmpty(); }));
    hostCalls.clear();
    desktop->setupChildAccountTotalUnReadCount(6);

    const QString markup = QStringLiteral("<b>Alice</b> <a href=\"x\">&amp;</a>");
    auto message = fendal::MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                                fendal::MessageFields{.channel = QStringLiteral("c1"),
                                                                      .text = QString(100000, QLatin1Char('x')),
                                                                      .type = 1,
                                                                      .pubTimeServer = 2000,
                                                                      .userID = 42,
                                                                      .status = 1,
                                                                      .userUUID = QStringLiteral("peer-uuid"),
                                                                      .userNickName = markup});
    run(messages.handleNewMessage(message));
    deliver();

    QList<HostCall> shown;
    for (const HostCall &c : calls(QStringLiteral("show")))
        if (c.arguments.contains(QStringLiteral("title")))
            shown << c;
    ASSERT_EQ(shown.size(), 1);
    // The markup is the title's text as it stands; the body is cut.
    EXPECT_EQ(shown[0].arguments.value(QStringLiteral("title")).toString(), markup);
    const QString body = shown[0].arguments.value(QStringLiteral("body")).toString();
    EXPECT_EQ(body.size(), MessageManager::kBodyMaxChars + 1);
    EXPECT_TRUE(body.endsWith(QChar(0x2026)));
    EXPECT_EQ(badgeOf(shown[0]), 6);
    // The receive sound played with it.
    EXPECT_TRUE(audioJournal.events.contains(QStringLiteral("p1: play sounds/receive_message.mp3")));
}

TEST_F(BadgeTest, TwoNotificationsGetTheirOwnIdsAndTextsAreCutForAnyCaller)
{
    desktop->showNotification(QString(5000, QLatin1Char('t')), QStringLiteral("b1"), 0, std::nullopt, nullptr);
    desktop->showNotification(QStringLiteral("t2"), QStringLiteral("b2"), 0, std::nullopt, nullptr);
    deliver();
    const QList<HostCall> shows = calls(QStringLiteral("show"));
    ASSERT_EQ(shows.size(), 2);
    EXPECT_EQ(shows[0].arguments.value(QStringLiteral("title")).toString().size(), MessageManager::kTitleMaxChars + 1);
    // Random ids: equal only by a one-in-a-hundred-million chance.
    EXPECT_NE(shows[0].arguments.value(QStringLiteral("id")), shows[1].arguments.value(QStringLiteral("id")));
}

TEST_F(BadgeTest, PermissionIsAskedAgainOnlyWhenInitializeAnswersFalse)
{
    run(desktop->notifications().macRequestPermissions());
    EXPECT_EQ(calls(QStringLiteral("initialize")).size(), 1);
    EXPECT_TRUE(calls(QStringLiteral("requestPermissions")).isEmpty());
    const QVariantMap initialize = calls(QStringLiteral("initialize")).first().arguments;
    EXPECT_EQ(initialize.size(), 7);
    EXPECT_TRUE(initialize.value(QStringLiteral("requestCriticalPermission")).toBool());

    permissionGranted = false;
    desktop->notifications().initAppNotification();
    ASSERT_TRUE(testkit::waitUntil([&] { return !calls(QStringLiteral("requestPermissions")).isEmpty(); }));
    EXPECT_EQ(calls(QStringLiteral("requestPermissions")).first().arguments,
              (QVariantMap{{"alert", true}, {"sound", true}, {"badge", true}, {"critical", true}}));

    // Without a host handler the request ends with its failure; nothing else happens.
    messenger.setHandler(NotificationUtil::kChannel, {});
    EXPECT_ANY_THROW(run(desktop->notifications().macRequestPermissions()));
}

// ---- sounds ----

struct SoundCase {
    const char *name;
    bool sendSound;
    bool receiveSound;
    bool calling;
    QStringList expected;
};

class SoundGateTest : public DesktopTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundGateTest, MessageSoundsFollowThePreferencesAndTheCall)
{
    const SoundCase &c = GetParam();
    main().loginUserData().setSendSound(c.sendSound);
    main().loginUserData().setFloatingSound(c.receiveSound);
    main().loginUserData().setFloatingShock(true); // no vibration on a computer: nothing more
    auto call = std::make_unique<FakeCall>();
    call->calling = c.calling;
    engine->registry().put<CallController>(std::move(call));

    desktop->playerSend();
    desktop->playerReceiver();
    EXPECT_EQ(audioJournal.events, c.expected);
}

const QStringList kSendPlayed{"p1: volume 0.3", "p1: lowLatency", "p1: play sounds/send_message.mp3"};
const QStringList kReceivePlayed{"p1: volume 0.3", "p1: lowLatency", "p1: play sounds/receive_message.mp3"};

INSTANTIATE_TEST_SUITE_P(
    Table, SoundGateTest,
    ::testing::Values(SoundCase{"BothOn", true, true, false, kSendPlayed + kReceivePlayed},
                      SoundCase{"SendOff", false, true, false, kReceivePlayed},
                      SoundCase{"ReceiveOff", true, false, false, kSendPlayed},
                      SoundCase{"InACall", true, true, true, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DesktopTest, MessageSoundsNeedTheMainInstance)
{
    MainWindowApp bare({.messenger = &messenger, .audio = std::make_unique<FakeAudioOutput>(audioJournal)});
    try {
        bare.appDesktop()->playerSend();
        FAIL() << "played without a main instance";
    } catch (const fendal::Exception &e) {
        EXPECT_EQ(e.message, QStringLiteral("UserService is not initialized"));
    }
}

TEST_F(DesktopTest, TheRingLoopsUntilStoppedAndOneShotsGoWhenTheyEnd)
{
    VoiceCallRingUtil &ring = desktop->callRing();
    ring.startAudioPlay(QStringLiteral("sounds/video_chat_tip_sender.mp3"), true, 0.8);
    ring.stopAudioPlay();
    EXPECT_EQ(audioJournal.events, (QStringList{"p1: mediaPlayer", "p1: stop", "p1: volume 0.8", "p1: loop",
                                                "p1: play sounds/video_chat_tip_sender.mp3", "p1: stop"}));
    audioJournal.events.clear();

    ring.startAudioPlay(QStringLiteral("sounds/hang_up.mp3"));
    ring.startAudioPlay(QStringLiteral("sounds/user_join.wav"), false, 0.5);
    EXPECT_EQ(ring.oneShotCount(), 2);
    // One-shots run once on players of their own; the volume is not applied to them.
    EXPECT_EQ(audioJournal.events, (QStringList{"p2: lowLatency", "p2: once", "p2: play sounds/hang_up.mp3",
                                                "p3: lowLatency", "p3: once", "p3: play sounds/user_join.wav"}));
    audio->made[1]->report(AudioPlayer::State::completed);
    deliver();
    EXPECT_EQ(ring.oneShotCount(), 1);
    EXPECT_TRUE(audioJournal.events.contains(QStringLiteral("p2: disposed")));
    // The ring player is not a one-shot: it stays.
    EXPECT_FALSE(audioJournal.events.contains(QStringLiteral("p1: disposed")));
}

TEST_F(DesktopTest, AFilePlaybackReportsToItsCallbacksUntilItEnds)
{
    SoundService &sounds = desktop->sounds();
    QStringList first;
    sounds.playAudioWithCallback(QStringLiteral("/tmp/a.m4a"),
                                 {.onPlaying = [&] { first << "playing"; },
                                  .onCompleted = [&] { first << "completed"; },
                                  .onPosition = [&](qint64 ms) { first << QString::number(ms); }});
    FakePlayer *player = audio->made.first();
    player->report(AudioPlayer::State::playing);
    player->reportPosition(250);
    player->report(AudioPlayer::State::completed);
    player->reportPosition(300); // after the end: nobody listens
    EXPECT_EQ(first, (QStringList{"playing", "250", "completed"}));

    // A new playback drops the previous one's callbacks; a message sound shares the player.
    QStringList second;
    sounds.playAudioWithCallback(QStringLiteral("/tmp/b.m4a"), {.onStopped = [&] { second << "stopped"; }});
    sounds.playAssetsAudio(MessageRingUtil::kReceiveSound);
    sounds.stopPlayAudio();
    player->report(AudioPlayer::State::stopped);
    EXPECT_EQ(second, QStringList{"stopped"});
    EXPECT_EQ(audio->made.size(), 1);
    EXPECT_TRUE(sounds.getPlaybackStatusReady());
}

TEST(QtAudioOutput, SoundNamesPlayTheGeneratedResources)
{
    for (const char *name : {"send_message", "receive_message", "video_chat_tip_sender", "hang_up"}) {
        const QString resource = QtAudioOutput::resourceFor(QStringLiteral("sounds/%1.mp3").arg(QLatin1String(name)));
        EXPECT_EQ(resource, QStringLiteral(":/assets/sounds/%1.wav").arg(QLatin1String(name)));
        EXPECT_TRUE(QFile::exists(resource)) << resource.toStdString();
    }
    EXPECT_TRUE(QFile::exists(QtAudioOutput::resourceFor(QStringLiteral("sounds/user_join.wav"))));
}

} // namespace
} // namespace desktoptest
