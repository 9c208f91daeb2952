/*
 * Checks how a file card in the open chat follows a download, and how video downloads report
 * cancels and failures. File tests either write a value straight into the process-wide
 * FileProgressManager or let the fake server answer, then read the outcome from the card's state
 * and progress. In these tests state 0 is idle, 1 is running and 2 is finished. The message id
 * ties the three sides together: the card listens to the progress kept under that id. A server
 * reply has to be registered before the download that asks for it starts.
 */
#include "chat_actions_fixture.h"

#include "analytics/log_store_manager.h"
#include "features/chat/download/chat_video_download_controller.h"
#include "features/chat/download/down_file_controller.h"
#include "file/file_progress_manager.h"
#include "utils/file_names.h"
#include "file/file_utils.h"

namespace chattest {
namespace {

// The card's controller registered as the card registers it, over the open desktop chat.
class DownloadCardTest : public ActionsTest {
protected:
    // The chat is opened before the card is built, because the tests expect the card to have found
    // `pc` as its chat. Ownership goes to the registry, and the fixture keeps a watching pointer.
    void SetUp() override
    {
        ActionsTest::SetUp();
        // The download folder follows this test's documents folder.
        fendal::FileUtils::resetForTests();
        openPc(kDirect);
        card = engine->registry().put<FileDownloadViewController>(
            std::make_unique<DownFileController>(*engine, *instances, *downloads));
    }

    // A received file message with a fresh id (progress values are kept per id for the process).
    MessageModelPtr file(const QString &url, const QString &name = QStringLiteral("plan.pdf"))
    {
        // Static, so ids do not repeat between tests in one process and no test inherits the
        // progress of an earlier one. The first id is "d0wn" plus nineteen zeros and a 1, 24
        // characters in all, paired with the number 1001.
        static int next = 0;
        const QString id = QStringLiteral("d0wn%1").arg(++next, 20, 10, QLatin1Char('0'));
        return message(id, kPeer, 1000 + next, {.channel = kDirect, .url = url, .fileName = name, .type = 4});
    }
    // Joined without a slash, so the base address has to end in one. The part from "files/" on is
    // the path that server.on() takes.
    QString served(const QString &name) { return server.baseUrl() + QStringLiteral("files/") + name; }
    fendal::FileProgressManager &progress() { return fendal::FileProgressManager::instance(); }
    QStringList popUpTexts() const
    {
        // Searches the whole overlay tree for labels with this object name, so an empty list means
        // that no pop-up is on screen.
        QStringList texts;
        for (QLabel *label : engine->overlay().findChildren<QLabel *>(QStringLiteral("content")))
            texts << label->text();
        return texts;
    }

    // Turns null when the controller is destroyed, which lets a test check that it still exists
    // before reading it.
    QPointer<DownFileController> card;
};

TEST_F(DownloadCardTest, ACardFindsTheChatAndARunningDownloadWithItsProgress)
{
    EXPECT_EQ(card->chatController, pc);
    EXPECT_EQ(DownFileController::find(engine->registry()), card);
    const MessageModelPtr m = file(served(QStringLiteral("a.pdf")));
    // Written before the card is set up: a value between 0 and 1 already on record has to be taken
    // for a running download.
    progress().updateProgress(m->id, 0.4);

    card->setupDownloadState(m);
    EXPECT_EQ(card->downloadState.value(), 1);
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 0.4);

    // No wait follows, so the card has to take over the value within the call. Reaching 1.0 is
    // what moves it from state 1 to state 2.
    progress().updateProgress(m->id, 0.7);
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 0.7);
    progress().updateProgress(m->id, 1.0);
    EXPECT_EQ(card->downloadState.value(), 2);
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 1.0);
}

TEST_F(DownloadCardTest, APressDuringADownloadCancelsIt)
{
    const MessageModelPtr m = file(served(QStringLiteral("b.pdf")));
    progress().updateProgress(m->id, 0.3);
    card->setupDownloadState(m);
    ASSERT_EQ(card->downloadState.value(), 1);

    // The same call that starts a download in state 0 cancels one in state 1. The shared progress
    // has to fall back to 0 as well: a leftover 0.3 would make the next setup show a running
    // download.
    card->startDownFile(m);
    EXPECT_EQ(card->downloadState.value(), 0);
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 0.0);
    EXPECT_DOUBLE_EQ(progress().getProgress(m->id)->value(), 0.0);
}

TEST_F(DownloadCardTest, ADownloadEndsInStateTwoAndTheSnackBarWaitsForTheCard)
{
    server.on(QStringLiteral("files/c.pdf"), testkit::ApiReply::text("%PDF-1.4 c", "application/pdf"));
    const MessageModelPtr m = file(served(QStringLiteral("c.pdf")), QStringLiteral("c.pdf"));
    card->setupDownloadState(m);
    EXPECT_EQ(card->downloadState.value(), 0);

    card->startDownFile(m);
    // Checked before events are processed again, so the state has to change inside startDownFile()
    // itself and not when the reply comes.
    EXPECT_EQ(card->downloadState.value(), 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return card->downloadState.value() == 2; }));
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 1.0);
    // The path gets its own wait, as it may be filled in after the state has reached 2. The short
    // settle after it gives an unwanted pop-up time to appear before its absence is checked.
    ASSERT_TRUE(testkit::waitUntil([&] { return !m->localPath().isEmpty(); }));
    testkit::settle(20);
    EXPECT_TRUE(popUpTexts().isEmpty()) << popUpTexts().join('|').toStdString();

    // Opened from the card: the file goes to the system's handler.
    card->openFile(m);
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    EXPECT_EQ(launcher->opened.first(), QUrl::fromLocalFile(m->localPath()));
    madeFiles << m->localPath();
}

TEST_F(DownloadCardTest, WithoutACardTheFinishedDownloadIsAnnounced)
{
    // With no card registered there is nothing on screen to show the result, so the download
    // started directly on the manager has to end in a pop-up.
    engine->registry().remove<FileDownloadViewController>();
    server.on(QStringLiteral("files/d.pdf"), testkit::ApiReply::text("%PDF-1.4 d", "application/pdf"));
    const MessageModelPtr m = file(served(QStringLiteral("d.pdf")), QStringLiteral("d.pdf"));
    downloads->downloadMessageFile(m, main());
    ASSERT_TRUE(testkit::waitUntil([&] { return !popUpTexts().isEmpty(); }));
    // The name shown isolated from the text around it.
    EXPECT_EQ(popUpTexts().first(), shownFileName(QStringLiteral("d.pdf")) + QLatin1Char(' ') + tr("Download_successful"));
    madeFiles << m->localPath();
}

// The name becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
struct StuckCase {
    const char *name;
    bool withUrl;
};

class StuckCardTest : public DownloadCardTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(StuckCardTest, ReturnsToStateZero)
{
    // Registered in both cases, but used only by the one with an address, which goes 0, 1 and back
    // to 0 when the 404 arrives.
    server.on(QStringLiteral("files/missing.pdf"), testkit::ApiReply::text("gone", "text/plain", 404));
    const MessageModelPtr m = file(GetParam().withUrl ? served(QStringLiteral("missing.pdf")) : QString());
    card->setupDownloadState(m);
    card->startDownFile(m);
    if (GetParam().withUrl) {
        EXPECT_EQ(card->downloadState.value(), 1);
        ASSERT_TRUE(testkit::waitUntil([&] { return card->downloadState.value() == 0; }));
    } else {
        // Without an address the refusal comes within the call, so nothing is awaited. Comparing
        // the whole list also rules out a second pop-up.
        EXPECT_EQ(popUpTexts(), QStringList{QStringLiteral("无效的文件")});
        EXPECT_EQ(card->downloadState.value(), 0);
    }
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StuckCardTest,
                         ::testing::Values(StuckCase{"noAddress", false}, StuckCase{"failedDownload", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DownloadCardTest, ABurningFileOpenedFromTheCardStartsItsCountdownFirst)
{
    fendal::ManualClock clock;
    const MessageModelPtr m = file(served(QStringLiteral("e.pdf")));
    m->isBurn = 1;
    testkit::await(main().stores().messageDatabase().save(m));
    // The file is already on disk, so openFile() needs no download and no reply is registered for
    // this address.
    m->recordedLocalPath = ownFile(QStringLiteral("e.pdf"), "%PDF-1.4 e");
    bool countingWhenOpened = false;
    // The countdown is sampled at the moment of the hand-over. A check after the call could not
    // tell whether it began before or after the file was opened.
    launcher->onOpen = [&](const QUrl &) {
        countingWhenOpened = timers->isCounting(*m);
        return true;
    };
    card->openFile(m);
    ASSERT_TRUE(testkit::waitUntil([&] { return !launcher->opened.isEmpty(); }));
    EXPECT_TRUE(countingWhenOpened);
    // The test does not advance the manual clock, so no second has been used up.
    EXPECT_EQ(m->burnSecondsLeft().value(), 7);
}

TEST_F(DownloadCardTest, ClosingTheCardStopsListeningButNotTheDownload)
{
    const MessageModelPtr m = file(served(QStringLiteral("f.pdf")));
    progress().updateProgress(m->id, 0.2);
    card->setupDownloadState(m);
    engine->registry().remove<FileDownloadViewController>();
    // This update comes after the removal. The shared progress takes 0.9, while the card has to
    // stay at the 0.2 it last heard.
    progress().updateProgress(m->id, 0.9);
    ASSERT_TRUE(card);
    EXPECT_DOUBLE_EQ(card->downloadProgress.value(), 0.2);
}

// --- videos ---

class VideoDownloadTest : public ActionsTest {
protected:
    QString log() { return testkit::await(fendal::LogStoreManager::instance().findLog()); }
};

TEST_F(VideoDownloadTest, ACancelIsQuietAFailureIsToldAndTheLogHoldsNoQuery)
{
    ChatVideoDownloadController videos(*engine);
    // The delayed reply keeps the request open long enough for the cancel to land in the middle of
    // it.
    server.on(QStringLiteral("files/v.mp4"), testkit::ApiReply::text("video bytes", "video/mp4").after(2000));
    const QString signedUrl = server.baseUrl() + QStringLiteral("files/v.mp4?Signature=SECRET42&Expires=9");
    auto m = MessageModel::create(QStringLiteral("0000000000000000000v1de0"),
                                  fendal::MessageFields{.channel = kDirect, .url = signedUrl, .type = 3});
    auto downloading = videos.downLoad(m, main());
    // Waits until the server has seen the request, so that the cancel meets a running transfer and
    // not one yet to start.
    ASSERT_TRUE(testkit::waitUntil([&] { return server.count(QStringLiteral("files/v.mp4")) == 1; }));
    videos.cancelDownload(m, main());
    // The cancelled task still has to finish, otherwise this wait would not succeed.
    testkit::await(std::move(downloading));
    testkit::settle(20);
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join('|').toStdString();

    server.on(QStringLiteral("files/broken.mp4"), testkit::ApiReply::text("gone", "text/plain", 404));
    auto broken = MessageModel::create(QStringLiteral("0000000000000000000b40c3"),
                                       fendal::MessageFields{.channel = kDirect, .url = server.baseUrl() + QStringLiteral("files/broken.mp4"), .type = 3});
    testkit::await(videos.downLoad(broken, main()));
    EXPECT_TRUE(toasts().contains(tr("video") + tr("Download_failed"))) << toasts().join('|').toStdString();

    // Polled, since log lines may be written after the call that caused them. The cancel comes
    // after the start, so once its line is there the start line can be checked in the same text.
    ASSERT_TRUE(testkit::waitUntil([&] { return log().contains(QStringLiteral("ChatVideoDownloadController 取消下载 url: ")); }));
    const QString text = log();
    EXPECT_TRUE(text.contains(QStringLiteral("ChatVideoDownloadController 开始下载 url: ") + server.baseUrl() + QStringLiteral("files/v.mp4")));
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET42"))) << text.toStdString();
}

TEST(VideoDownloadLog, AddressesLoseQueryFragmentAndUserInfo)
{
    // Three parts have to go here: "u:p@" before the host, "?sig=1" and "#t". An empty address
    // stays empty.
    EXPECT_EQ(ChatVideoDownloadController::loggedUrl(QStringLiteral("https://u:p@cdn.invalid/a.mp4?sig=1#t")),
              QStringLiteral("https://cdn.invalid/a.mp4"));
    EXPECT_EQ(ChatVideoDownloadController::loggedUrl(QString()), QString());
}

} // namespace
} // namespace chattest
