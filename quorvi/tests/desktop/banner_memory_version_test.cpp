/*
 * Drives the in-app banner, the memory watchdog and the version check through the owner that the
 * shared fixture builds. The banner and memory tests hold time still with a manual clock, so
 * minutes pass in one step, and then let queued channel answers arrive before they look at the
 * result. The version tests run against the fake API server and await the whole check before they
 * look at the overlay. Value tables cover the pure parts, which are threshold texts, version order
 * and avatar choice.
 */
#include "desktop_fixture.h"

#include "overlay/common_dialog.h"
#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "desktop/app_version_manager.h"
#include "desktop/im_notification_manager.h"
#include "network/api/system_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/storage.h"
#include "util/clock.h"

#include <QJsonObject>
#include <QLabel>
#include <QTest>

namespace desktoptest {
namespace {

// ---- in-app banner ----

class BannerTest : public DesktopTest {
protected:
    // The base must run first, since it creates the owner and engine used here. The voice room
    // route matters as well: on the main page the same notification brings up no banner, as a test
    // below shows.
    void SetUp() override
    {
        DesktopTest::SetUp();
        owner->windowConfig().setupMainWindow();
        engine->router()->offAllNamed(RoutePages::voiceRoom);
    }
    void notify(const QString &title, const QString &body = QStringLiteral("hello"))
    {
        // Neither a conversation row nor a message is given, so title and body are all the banner
        // has to go by.
        desktop->showNotification(title, body, 0, std::nullopt, nullptr);
    }
    // Null means that no banner is up; the tests rely on this to tell when one has gone.
    CustomNotificationView *banner() const { return desktop->banner().currentView(); }

    // Constructed with the fixture, so it is there before SetUp creates the owner and stays until
    // TearDown has destroyed it.
    fendal::ManualClock clock;
};

TEST_F(BannerTest, MessagesOnTheVoiceRoomPageShareOneBannerThatGoesFourSecondsAfterTheLast)
{
    notify(QStringLiteral("first"));
    // A QPointer turns null when the view is deleted, which lets the end of the test tell a
    // deleted view from one that is merely no longer current.
    QPointer<CustomNotificationView> view = banner();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), engine->root());
    // The 20 ms on top put the clock past the end of the slide, so the position read next is the
    // resting one.
    clock.advanceMs(CustomNotificationView::kSlideMs + 20);
    EXPECT_EQ(view->y(), CustomNotificationView::kTop);
    EXPECT_EQ(view->width(), 300);
    EXPECT_EQ(view->x(), (engine->root()->width() - 300) / 2);

    clock.advanceMs(3000);
    notify(QStringLiteral("second"));
    // Some 6 seconds have now passed since the first message, more than a banner's 4. It is still
    // up only because the second message started the time again.
    clock.advanceMs(3000);
    notify(QStringLiteral("third"), QStringLiteral("last body"));
    // Replaced in place: the same view, no new slide-in.
    EXPECT_EQ(banner(), view);
    EXPECT_EQ(view->message().title, QStringLiteral("third"));
    EXPECT_EQ(view->bodyLabel()->text(), QStringLiteral("last body"));
    EXPECT_EQ(view->y(), CustomNotificationView::kTop);

    // 3990 ms after the third message the banner is still up, and 20 ms later, at 4010, it is
    // gone: the two steps enclose the 4 second limit.
    clock.advanceMs(3990);
    EXPECT_EQ(banner(), view);
    clock.advanceMs(20);
    EXPECT_EQ(banner(), nullptr);
    // The banner stops being current at once, but the widget itself is only expected to be gone
    // after the event loop has run.
    settle(5);
    EXPECT_TRUE(view.isNull());

    // The system notifications went out for all three.
    deliver();
    // Sharing one banner does not merge the system notifications: each message makes its own
    // "show" call.
    EXPECT_EQ(calls(QStringLiteral("show")).size(), 3);
}

TEST_F(BannerTest, OtherPagesShowNoBanner)
{
    // Replaces the voice room route set in SetUp. Only the banner depends on the page; the host
    // still gets its call.
    engine->router()->offAllNamed(RoutePages::pcMain);
    notify(QStringLiteral("elsewhere"));
    EXPECT_EQ(banner(), nullptr);
    deliver();
    EXPECT_EQ(calls(QStringLiteral("show")).size(), 1);
}

TEST_F(BannerTest, TitlesAreShownAsPlainTextOnOneLine)
{
    // Markup in a title or body must appear letter by letter and load nothing. The line break in
    // the title becomes one space, which keeps the title on a single line.
    notify(QStringLiteral("<b>Bob</b>\n<i>x</i>"), QStringLiteral("<img src=\"http://x/\">"));
    ASSERT_NE(banner(), nullptr);
    EXPECT_EQ(banner()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner()->bodyLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner()->titleLabel()->text(), QStringLiteral("<b>Bob</b> <i>x</i>"));
    EXPECT_EQ(banner()->bodyLabel()->text(), QStringLiteral("<img src=\"http://x/\">"));
}

TEST_F(BannerTest, ATapOpensTheFloatingCallWindowAndTheBannerSlidesOut)
{
    auto call = std::make_unique<FakeCall>();
    // The raw pointer is taken before the registry becomes the owner. Within this test the name
    // hides the fixture's `calls` method.
    FakeCall *calls = call.get();
    engine->registry().put<CallController>(std::move(call));
    // The row carries its avatars as a JSON array inside a string; the banner is expected to turn
    // it into a list of two entries.
    const auto row = [] {
        fendal::ConversationModel r(QStringLiteral("g1"));
        r.avatars = QStringLiteral("[\"http://a/1.png\",\"http://a/2.png\"]");
        return r;
    }();
    desktop->showNotification(QStringLiteral("Team"), QStringLiteral("hi"), 0, row, nullptr);
    ASSERT_NE(banner(), nullptr);
    EXPECT_EQ(banner()->message().avatars, (QStringList{"http://a/1.png", "http://a/2.png"}));
    clock.advanceMs(CustomNotificationView::kSlideMs + 20);

    // The banner is 300 wide, so x = 150 is its middle. The click waits until the slide-in is
    // over.
    QTest::mouseClick(banner(), Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(calls->miniFloats, 1);
    // Still there while it slides out, gone after.
    EXPECT_NE(banner(), nullptr);
    // Runs the clock past the slide-out. Only then is the banner dropped, so that the next message
    // gets a new one.
    clock.advanceMs(CustomNotificationView::kSlideMs + 20);
    EXPECT_EQ(banner(), nullptr);
    // The next message starts a fresh banner.
    notify(QStringLiteral("again"));
    EXPECT_NE(banner(), nullptr);
}

// A row wins over the message: with a row the sender's avatar is not used, even if the row has no
// picture of its own. Without a row the sender's avatar is taken. With neither, the list still
// holds one empty entry and is not itself empty.
TEST(BannerAvatars, SenderRowMembersOrRow)
{
    auto message = fendal::MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                                fendal::MessageFields{.channel = QStringLiteral("c1")});
    message->userAvatar = QStringLiteral("http://sender");
    EXPECT_EQ(NotificationUtil::bannerAvatars(std::nullopt, message), QStringList{"http://sender"});
    EXPECT_EQ(NotificationUtil::bannerAvatars(std::nullopt, nullptr), QStringList{QString()});
    fendal::ConversationModel row(QStringLiteral("c1"));
    EXPECT_EQ(NotificationUtil::bannerAvatars(row, message), QStringList{QString()});
    row.avatar = QStringLiteral("http://row");
    // With no member avatars to show, the row's single avatar is used.
    row.avatars = QString();
    EXPECT_EQ(NotificationUtil::bannerAvatars(row, message), QStringList{"http://row"});
}

// ---- memory watchdog ----

struct ThresholdCase {
    const char *text;
    // Units count in powers of 1024, so "3GB" is 3 × 1073741824 = 3221225472. Values from 2 GiB up
    // do not fit a 32-bit int, hence the 64-bit type.
    qint64 bytes;
};

class ThresholdTable : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(ThresholdTable, TextsAndTheirBytes)
{
    EXPECT_EQ(AppMemoryManager::bytesFor(QString::fromUtf8(GetParam().text)), GetParam().bytes);
}

// "7GB" is not among the known texts and gets the bytes of "2GB", 2147483648, instead of 7 times a
// gigabyte.
INSTANTIATE_TEST_SUITE_P(Table, ThresholdTable,
                         ::testing::Values(ThresholdCase{"100MB", 104857600}, ThresholdCase{"1GB", 1073741824},
                                           ThresholdCase{"2GB", 2147483648}, ThresholdCase{"3GB", 3221225472},
                                           ThresholdCase{"4GB", 4294967296}, ThresholdCase{"5GB", 5368709120},
                                           ThresholdCase{"7GB", 2147483648}, ThresholdCase{"", 2147483648}));

class MemoryTest : public DesktopTest {
protected:
    // Storage has to be ready before a test reads or writes the threshold. The two hooks replace
    // starting a process and leaving this one, so that a restart is only recorded and the test run
    // goes on.
    void SetUp() override
    {
        DesktopTest::SetUp();
        run(fendal::Storage::getInstance());
        owner->windowConfig().setupMainWindow();
        memory().startDetached = [this](const QString &program, const QStringList &arguments) {
            started << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            return startSucceeds;
        };
        memory().exitProcess = [this](int code) { exits << code; };
    }
    AppMemoryManager &memory() { return desktop->memory(); }
    // The channel must be named here, because `calls` looks at the notification channel by
    // default.
    int checks() const { return int(calls(QStringLiteral("getAppMemory"), AppDesktop::kAppChannel).size()); }
    // Moves the clock and lets the checks' channel answers arrive.
    void advance(qint64 ms)
    {
        // A check that falls due sends a channel call whose answer comes through the event loop.
        // Without the second step the count and the dialog could lag behind the clock.
        clock.advanceMs(ms);
        deliver();
    }
    // Null if no warning is open, and also if the open dialog holds some other kind of content.
    CustomAlertBox *warningBox() const
    {
        OverlayDialog *dialog = desktop->memory().warningDialog();
        return dialog ? qobject_cast<CustomAlertBox *>(dialog->content()) : nullptr;
    }
    static void tap(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    fendal::ManualClock clock;
    QStringList started;
    QList<int> exits;
    // Read at each start, so a test can change it halfway through.
    bool startSucceeds = true;
};

// Five checks run, ten minutes apart, each with a different answer from the host. The first three
// must stay silent, the fourth opens the warning and the fifth must not add another.
TEST_F(MemoryTest, ChecksEveryTenMinutesAndWarnsOnlyAboveTheThreshold)
{
    fendal::Storage::putString(AppMemoryManager::kThresholdKey, QStringLiteral("1GB"));
    memory().start();
    EXPECT_EQ(memory().currentThreshold(), QStringLiteral("1GB"));
    EXPECT_EQ(memory().thresholdBytes, 1073741824);

    memoryAnswer = qint64(1073741824); // exactly at the threshold
    // 599 s and then 1 s: nothing is asked until the full 600 s are over.
    advance(599'000);
    EXPECT_EQ(checks(), 0);
    advance(1'000);
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(warningBox(), nullptr);

    // An invalid variant makes the fixture answer with an error. The next one is valid but holds
    // null, so it arrives as a success without a value. The count shows that checking goes on
    // after both.
    memoryAnswer = QVariant(); // a failing call ends that check only
    advance(600'000);
    EXPECT_EQ(checks(), 2);
    memoryAnswer = QVariant::fromValue(nullptr); // no answer counts as 0
    advance(600'000);
    EXPECT_EQ(warningBox(), nullptr);

    // One byte above the threshold of 1073741824 is enough, while the equal value earlier was not.
    memoryAnswer = qint64(1073741825);
    advance(600'000);
    EXPECT_EQ(checks(), 4);
    CustomAlertBox *box = warningBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(memory().isWarningShown);
    EXPECT_EQ(box->cancelText(), QStringLiteral("Restart"));
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel *label : box->findChildren<QLabel *>())
            out << label->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Prompt")));
    EXPECT_TRUE(texts.contains(QStringLiteral("High memory usage. Please restart the app.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Remind me in 5 minutes")));
    // A tap outside does not close it.
    EXPECT_FALSE(desktop->memory().warningDialog()->options().clickMaskDismiss);

    // While it is open the next check shows no second one.
    advance(600'000);
    EXPECT_EQ(engine->overlay().dialogs().size(), 1);
}

TEST_F(MemoryTest, RemindLaterChecksEveryFiveMinutesAndWarnsNoSoonerThanThat)
{
    memory().start();
    // 3 GiB, or 3221225472 bytes, stays the answer throughout, so only the timing decides when a
    // warning appears.
    memoryAnswer = qint64(3) * 1073741824;
    advance(600'000);
    ASSERT_NE(warningBox(), nullptr);
    tap(warningBox()->secondButton());
    EXPECT_FALSE(memory().isWarningShown);
    // The shorter interval also has to shorten the minimum gap between warnings; otherwise the one
    // expected after 300 s would be held back.
    EXPECT_EQ(memory().checkIntervalSeconds, 300);
    const int before = checks();

    // 299 s bring no new check and the next second does, so the five minutes count from the tap.
    advance(299'000);
    EXPECT_EQ(checks(), before);
    EXPECT_EQ(warningBox(), nullptr);
    advance(1'000);
    EXPECT_EQ(checks(), before + 1);
    ASSERT_NE(warningBox(), nullptr);
    // The five minutes stay for the rest of the process.
    tap(warningBox()->secondButton());
    advance(300'000);
    EXPECT_EQ(checks(), before + 2);
    EXPECT_NE(warningBox(), nullptr);
}

// Calls the warning directly, without a check or a running timer. At 599 s after the last one it
// is refused, at exactly 600 s it is shown, so the limit itself already counts as over.
TEST_F(MemoryTest, AWarningWithinThePeriodOfTheLastIsNotShown)
{
    memory().lastWarningTime = fendal::Clock::now().addSecs(-599);
    memory().showMemoryWarning();
    EXPECT_EQ(warningBox(), nullptr);
    memory().lastWarningTime = fendal::Clock::now().addSecs(-600);
    memory().showMemoryWarning();
    EXPECT_NE(warningBox(), nullptr);
}

TEST_F(MemoryTest, ChoosingALowerThresholdChecksAtOnceAndIsStored)
{
    memory().start();
    // 200 MiB is 209715200 bytes, above the 104857600 of "100MB". The clock is not moved, so the
    // single check must come from the change itself.
    memoryAnswer = qint64(200) * 1048576;
    run(memory().changeMemoryThreshold(QStringLiteral("100MB")));
    EXPECT_EQ(fendal::Storage::getString(AppMemoryManager::kThresholdKey), QStringLiteral("100MB"));
    EXPECT_EQ(checks(), 1);
    EXPECT_NE(warningBox(), nullptr);

    // A text the table does not know watches at 2 GiB and is shown as given.
    run(memory().changeMemoryThreshold(QStringLiteral("7GB")));
    EXPECT_EQ(memory().thresholdBytes, 2147483648);
    EXPECT_EQ(memory().currentThreshold(), QStringLiteral("7GB"));
}

// The box's first button is the restart. The quit follows asynchronously, so the test waits for an
// exit code before it compares the recorded start.
TEST_F(MemoryTest, RestartStartsThisProgramAgainThenQuits)
{
    memory().showMemoryWarning();
    ASSERT_NE(warningBox(), nullptr);
    tap(warningBox()->firstButton());
    EXPECT_FALSE(memory().isWarningShown);
    ASSERT_TRUE(testkit::waitUntil([&] { return !exits.isEmpty(); }));
    // The first argument is the program's own name and is cut off, as the path already stands for
    // it. Without further arguments both texts end in the joining space and still match.
    EXPECT_EQ(started, QStringList{QCoreApplication::applicationFilePath() + QLatin1Char(' ') +
                                   QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))});
    EXPECT_EQ(exits, QList<int>{0});

    // A start that fails leaves the application running.
    startSucceeds = false;
    exits.clear();
    run(memory().restartApp());
    EXPECT_TRUE(exits.isEmpty());
}

// ---- version check ----

struct VersionCase {
    const char *a;
    const char *b;
    int order; // sign of compare(a, b)
};

class SemanticVersionTable : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SemanticVersionTable, ComparesByPrecedence)
{
    // Both texts must parse before they are dereferenced, hence the assertion that ends the test
    // otherwise.
    const auto a = SemanticVersion::parse(QString::fromUtf8(GetParam().a));
    const auto b = SemanticVersion::parse(QString::fromUtf8(GetParam().b));
    ASSERT_TRUE(a && b);
    const int c = SemanticVersion::compare(*a, *b);
    // Reduces the result to -1, 0 or 1, since only its sign is compared. Swapping the operands
    // must give the opposite sign.
    EXPECT_EQ((c > 0) - (c < 0), GetParam().order);
    const int reverse = SemanticVersion::compare(*b, *a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -GetParam().order);
}

// Numbers compare as numbers, so 10 comes after 9 and rc.2 before rc.10. A release ranks above its
// own pre-release, a word above a number and a longer pre-release above its own prefix. Build data
// does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, SemanticVersionTable,
    ::testing::Values(VersionCase{"1.2.10", "1.2.9", 1}, VersionCase{"1.2.9", "1.2.9", 0},
                      VersionCase{"2.0.0", "1.99.99", 1}, VersionCase{"1.3.0", "1.2.99", 1},
                      VersionCase{"1.0.0", "1.0.0-rc.1", 1}, VersionCase{"1.0.0-rc.2", "1.0.0-rc.10", -1},
                      VersionCase{"1.0.0-alpha", "1.0.0-1", 1}, VersionCase{"1.0.0-alpha.1", "1.0.0-alpha", 1},
                      VersionCase{"1.0.0+build.5", "1.0.0+build.6", 0}, VersionCase{"0.0.0", "0.1.0", -1}));

TEST(SemanticVersion, OnlyFullVersionsParse)
{
    // Missing or surplus parts, a leading "v" or space, letters in place of numbers and a dash
    // with nothing behind it are all refused. The text is added to the failure message, as the
    // loop would not show which one failed.
    for (const char *bad : {"1.2", "1", "", "v1.2.3", "1.2.3.4", "1.2.x", "1.2.3-", "a.b.c", " 1.2.3"})
        EXPECT_FALSE(SemanticVersion::parse(QString::fromUtf8(bad)).has_value()) << bad;
    const auto v = SemanticVersion::parse(QStringLiteral("10.20.30-beta.2+exp.sha"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->major, 10);
    EXPECT_EQ(v->preRelease, (QStringList{"beta", "2"}));
    EXPECT_EQ(v->build, QStringLiteral("exp.sha"));
}

// Fills in the one method the test has no use for; what is known about a new version is kept by
// the base class.
class FakeSettingsPage : public SettingsPageController {
public:
    void refreshUserInfo() override {}
};

struct VersionCheckCase {
    const char *name;
    QJsonValue serverVersion; // undefined: no "app_version" in the record
    bool settingsOpen;
    bool newer;
};

// The desktop fixture takes no parameters, so the table's values come in through the second base.
class VersionCheckTest : public DesktopTest, public ::testing::WithParamInterface<VersionCheckCase> {};

TEST_P(VersionCheckTest, ANewerServerVersionShowsTheDialogAndMarksTheSettings)
{
    const VersionCheckCase &c = GetParam();
    // The application version belongs to the whole process. It is put back right after the check,
    // before any expectation, so that other tests do not see 1.2.9.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.9"));
    // The same key appears twice: the outer "app_version" holds the record, and the one inside it
    // holds the version text.
    QJsonObject record{{"id", 3}, {"is_must_update", 1}, {"download_url", "https://dl.example/t"}};
    if (!c.serverVersion.isUndefined())
        record.insert(QStringLiteral("app_version"), c.serverVersion);
    catalogue->setData(fendal::SystemApi::appVersionPath, QJsonObject{{"app_version", record}});
    FakeSettingsPage *settings = nullptr;
    if (c.settingsOpen) {
        auto page = std::make_unique<FakeSettingsPage>();
        // The registry takes the page over, so the pointer for the later checks is taken first. It
        // stays null in the case without a settings page.
        settings = page.get();
        engine->registry().put<SettingsPageController>(std::move(page));
    }

    run(AppVersionManager::getAppVersionInfo(*engine, owner->fendalManager(), owner->fileUtil()));
    QCoreApplication::setApplicationVersion(savedVersion);

    EXPECT_EQ(engine->overlay().isShowing(QStringLiteral("new_version")), c.newer);
    if (settings) {
        EXPECT_EQ(settings->hasNewVersion(), c.newer);
        EXPECT_EQ(settings->newVersion(), c.newer ? c.serverVersion.toString() : QString());
    }
    const QList<testkit::ApiRequest> asked = server.requests(fendal::SystemApi::appVersionPath);
    ASSERT_EQ(asked.size(), 1);
}

// "1.3" would be the higher version, but it is not a full three-part one and so counts as no news.
// The names become part of the test names, where only letters and digits are allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionCheckTest,
    ::testing::Values(VersionCheckCase{"Newer", "1.2.10", true, true},
                      VersionCheckCase{"NewerWithoutSettingsPage", "1.2.10", false, true},
                      VersionCheckCase{"Older", "1.2.8", true, false}, VersionCheckCase{"Equal", "1.2.9", true, false},
                      VersionCheckCase{"NoVersion", QJsonValue(QJsonValue::Undefined), true, false},
                      VersionCheckCase{"NotSemantic", "1.3", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Needs no parameters, so it uses the desktop fixture directly. A status of 500 must end the check
// quietly.
TEST_F(DesktopTest, AFailedVersionRequestShowsNothing)
{
    catalogue->setStatus(fendal::SystemApi::appVersionPath, 500, QStringLiteral("down"));
    run(AppVersionManager::getAppVersionInfo(*engine, owner->fendalManager(), owner->fileUtil()));
    EXPECT_FALSE(engine->overlay().isShowing(QStringLiteral("new_version")));
}

} // namespace
} // namespace desktoptest
