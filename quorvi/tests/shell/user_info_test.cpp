/*
 * Exercises the window owner's user cache and its file download manager against the shell
 * fixture's fake server. The cache tests put models in directly or through the server's account
 * lookup and read them back by uuid. The save tests replace two hooks of the download manager, the
 * save dialog and the file source, with coroutines that read the fixture's fields when they run,
 * so a test scripts an outcome by changing those fields before it starts the save. A save is
 * judged by the bytes at the chosen path, the toast on show and the list of running downloads,
 * which has to be empty again once the save ends.
 */
#include "shell_fixture.h"

#include "base/overlay/overlay_host.h"
#include "exception/im_error.h"
#include "base/overlay/toast.h"
#include "manager/file_download_manager.h"
#include "manager/user_info_manager.h"
#include "network/api/user_api.h"
#include "testkit/fake_file_store.h"
#include "util/clock_timer.h"
#include "utils/file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace shelltest {
namespace {

using fendal::MessageModel;
using fendal::MessageModelPtr;

TEST_F(ShellTest, TheUserCacheKeepsDisplayFieldsByUuid)
{
    UserInfoManager &cache = owner->userInfo();
    int told = 0;
    cache.users.subscribe(engine, [&](const auto &) { ++told; });

    fendal::UserModel nobody;
    nobody.nickName = QStringLiteral("no uuid");
    // A model with a nickname but no uuid has no key to be stored under, so the cache has to stay
    // empty.
    cache.updateUserInfo(nobody);
    EXPECT_EQ(cache.users.size(), 0);

    fendal::UserModel bob;
    bob.userId = 5;
    bob.userUUid = QStringLiteral("u-bob");
    bob.nickName = QStringLiteral("Bob");
    bob.randomNo = QStringLiteral("555");
    bob.remark = QStringLiteral("Bobby");
    bob.avatar = QStringLiteral("https://a/b.png");
    // friendType and channel are filled in so that their absence from the stored copy shows they
    // were dropped, not merely never given.
    bob.friendType = 1;
    bob.channel = QStringLiteral("ch-5");
    cache.updateUserInfo(bob);
    const fendal::UserModel stored = cache.users.value(QStringLiteral("u-bob"));
    EXPECT_EQ(stored.nickName, QStringLiteral("Bob"));
    EXPECT_EQ(stored.remark, QStringLiteral("Bobby"));
    EXPECT_EQ(stored.randomNo, QStringLiteral("555"));
    EXPECT_EQ(stored.avatar, QStringLiteral("https://a/b.png"));
    EXPECT_FALSE(stored.friendType.has_value()); // only the display fields
    EXPECT_FALSE(stored.channel.has_value());

    fendal::GroupMemberModel carol;
    carol.userUUid = QStringLiteral("u-carol");
    carol.nickName = QStringLiteral("Carol");
    // A group member carries the remark as friendRemark; it has to come back as the cached user's
    // remark.
    carol.friendRemark = QStringLiteral("C");
    fendal::GroupMemberModel anonymous; // stored under the empty text
    // Bob's update has already notified, so the count starts again and measures the batch alone.
    told = 0;
    // Unlike updateUserInfo, the batch does not skip a member without a uuid: two members go in
    // and two notifications come out.
    cache.updateByGroupMembers({carol, anonymous});
    EXPECT_EQ(told, 2);
    EXPECT_EQ(cache.users.value(QStringLiteral("u-carol")).remark, QStringLiteral("C"));
    EXPECT_TRUE(cache.users.contains(QString()));
}

// An empty uuid and a uuid already in the cache must cause no request; an unknown one is looked up
// on the server and lands in the cache.
TEST_F(ShellTest, CheckUserInfoFetchesOnlyUsersNotCachedYet)
{
    // The fake user is built from id 9 and is expected under uuid-9, the key asked for at the end.
    catalogue->setData(fendal::UserApi::accountFindPath,
                       QJsonObject{{"friend", testkit::FakeApiCatalogue::user(9, QStringLiteral("Dan"))}});
    server.clearRequests();
    owner->userInfo().checkUserInfo(QString(), main());
    fendal::UserModel known;
    known.userUUid = QStringLiteral("u-known");
    owner->userInfo().updateUserInfo(known);
    owner->userInfo().checkUserInfo(QStringLiteral("u-known"), main());
    // A request would arrive only through the event loop, so it gets time to do so before its
    // absence is checked.
    settle(50);
    EXPECT_EQ(server.count(fendal::UserApi::accountFindPath), 0);

    owner->userInfo().checkUserInfo(QStringLiteral("uuid-9"), main());
    // The lookup ends some time after the call returns, so the cache is polled until the entry is
    // there.
    ASSERT_TRUE(testkit::waitUntil([&] { return owner->userInfo().users.contains(QStringLiteral("uuid-9")); }));
    EXPECT_EQ(owner->userInfo().users.value(QStringLiteral("uuid-9")).nickName, QStringLiteral("Dan"));
}

// Save-as with a scripted dialog and file source.
class SaveAsTest : public ShellTest {
protected:
    // The base set-up runs first because the hooks are installed on the owner's download manager.
    // Both hooks capture this and read the fields at call time, so a test can still change them
    // after set-up.
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        downloaded = folder.filePath(QStringLiteral("cache-report.pdf"));
        writeFile(downloaded, "PDF-CONTENT");
        chosen = folder.filePath(QStringLiteral("chosen/report.pdf"));
        // Only the folder is made; the chosen file does not exist until a test or a save writes
        // it.
        QDir().mkpath(folder.filePath(QStringLiteral("chosen")));
        files().setSaveDialog([this](QString title, QString proposed, QString) -> QCoro::Task<QString> {
            // Kept as title|proposed, so one comparison checks both.
            asked << title + QLatin1Char('|') + proposed;
            co_return QString(answer); // a copy: the task takes what it returns

        });
        // The captured this lives in the lambda object and not in the coroutine's frame, so that
        // object has to stay alive while a fetch is suspended.
        files().setFileSource([this](MessageModelPtr, fendal::Fendal &, std::function<void(double)> progress)
                                  -> QCoro::Task<QString> {
            // Counted before the wait and before a failure, so a fetch that is still running or
            // later throws is included.
            ++fetches;
            co_await fendal::sleepMs(delayMs);
            if (fail)
                throw fendal::IMError(9998, QStringLiteral("cancelled download"));
            // The callback may be empty, and calling an empty std::function throws.
            if (progress)
                progress(1.0);
            co_return QString(source);
        });
        answer = chosen;
        source = downloaded;
    }
    // Returns void because a fatal assertion needs that; a failure is recorded, but the calling
    // test goes on. Opening with WriteOnly drops the old content, and the file closes when f
    // leaves scope.
    static void writeFile(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A file that cannot be opened reads as empty bytes, the same as an empty file, so tests for
    // absence use QFile::exists instead.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Messages built here share the id and the server time 4242. The running downloads are listed
    // by that time, so a test that needs a distinct download changes pubTimeServer.
    MessageModelPtr fileMessage(const QString &name = QStringLiteral("report.pdf"))
    {
        return MessageModel::create(QStringLiteral("0123456789abcdef01234567"),
                                    fendal::MessageFields{.channel = QStringLiteral("c1"), .fileName = name, .type = 4,
                                                          .pubTimeServer = 4242});
    }
    FileDownloadManager &files() { return owner->fileDownloads(); }
    // Empty when no toast is on show or when it is of another type, since the cast gives null in
    // both cases.
    QString toast() const
    {
        auto *shown = qobject_cast<TextToast *>(engine->overlay().toasts().current());
        return shown ? shown->text() : QString();
    }

    QTemporaryDir folder;
    QString downloaded;
    QString chosen;
    // What the scripted dialog returns; an empty text is a cancelled dialog.
    QString answer;
    // The path the scripted source hands back as the downloaded file; it need not exist.
    QString source;
    QStringList asked;
    int fetches = 0;
    int delayMs = 0;
    bool fail = false;
};

TEST_F(SaveAsTest, CopiesToTheChosenPath)
{
    // With old content in place the test covers an overwrite: the bytes read back must be the new
    // ones.
    writeFile(chosen, "OLD");
    run(files().messageFileSaveToOther(fileMessage(QStringLiteral("../../x/report.pdf")), main()));
    // The sender's name is offered only as its base name.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save|report.pdf")});
    EXPECT_EQ(readFile(chosen), QByteArray("PDF-CONTENT"));
    EXPECT_EQ(toast(), QStringLiteral("Saved successfully"));
    EXPECT_TRUE(files().downloadingMessageFile().isEmpty());
    // Nothing else was written beside it.
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("chosen"))).entryList(QDir::Files), QStringList{"report.pdf"});
}

TEST_F(SaveAsTest, CancellingDoesNothing)
{
    answer.clear();
    run(files().messageFileSaveToOther(fileMessage(), main()));
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(toast(), QString());
    EXPECT_FALSE(QFile::exists(chosen));
}

TEST_F(SaveAsTest, ASecondSaveOfTheSameMessageWhileTheFirstRunsIsRefused)
{
    // Long enough for the second save to begin while the first is still inside the file source.
    delayMs = 100;
    MessageModelPtr message = fileMessage();
    // Started but not awaited: the task runs up to its first suspension at once, so the message's
    // time is already listed on the next line.
    auto first = files().messageFileSaveToOther(message, main());
    ASSERT_EQ(files().downloadingMessageFile(), QList<qint64>{4242});
    // Ends while the first save is still waiting: it is refused with a toast and never reaches the
    // source, so fetches stays at 1.
    run(files().messageFileSaveToOther(message, main()));
    EXPECT_EQ(toast(), QStringLiteral("Downloading..."));
    EXPECT_EQ(fetches, 1);
    run(std::move(first));
    EXPECT_EQ(readFile(chosen), QByteArray("PDF-CONTENT"));
    EXPECT_TRUE(files().downloadingMessageFile().isEmpty());
}

struct SaveFailure {
    const char *name;
    bool missingFile;
    bool failingSource;
};

class SaveFailureTest : public SaveAsTest, public ::testing::WithParamInterface<SaveFailure> {};

TEST_P(SaveFailureTest, ReportsTheFileNameAndLeavesTheChosenPathAlone)
{
    writeFile(chosen, "OLD");
    // Here the fetch itself succeeds, and the save fails over the path it returned.
    if (GetParam().missingFile)
        source = folder.filePath(QStringLiteral("gone.pdf"));
    fail = GetParam().failingSource;
    run(files().messageFileSaveToOther(fileMessage(), main()));
    EXPECT_EQ(toast(), shownFileName(QStringLiteral("report.pdf")) + QStringLiteral(" Couldn't save"));
    // The failed save must neither empty nor replace the file that was there.
    EXPECT_EQ(readFile(chosen), QByteArray("OLD"));
    EXPECT_TRUE(files().downloadingMessageFile().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailureTest,
                         ::testing::Values(SaveFailure{"FileMissingAfterDownload", true, false},
                                           SaveFailure{"DownloadFailed", false, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SaveAsTest, TheAccountsFileServiceDownloadsWhatIsSaved)
{
    // The server holds the file; an engine without a replaced source asks the account's file service.
    const auto store = testkit::FakeFileStore::install(server, folder.filePath(QStringLiteral("server")));
    writeFile(store->folder() + QStringLiteral("/report-1.pdf"), "SERVED-PDF");
    MessageModelPtr message = fileMessage();
    message->url = server.baseUrl() + QStringLiteral("files/report-1.pdf");
    MainWindowApp other;
    other.engine().translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    other.fileDownloads().setSaveDialog([this](QString, QString, QString) -> QCoro::Task<QString> { co_return QString(chosen); });
    run(other.fileDownloads().messageFileSaveToOther(message, main()));
    EXPECT_EQ(readFile(chosen), QByteArray("SERVED-PDF"));

    // A message whose file the server does not have: nothing is written.
    const QString missing = folder.filePath(QStringLiteral("chosen/missing.pdf"));
    other.fileDownloads().setSaveDialog([missing](QString, QString, QString) -> QCoro::Task<QString> { co_return QString(missing); });
    MessageModelPtr gone = fileMessage(QStringLiteral("gone.pdf"));
    // Another time than 4242, so this message counts as a different download from the one just
    // saved.
    gone->pubTimeServer = 4343;
    gone->url = server.baseUrl() + QStringLiteral("files/gone.pdf");
    run(other.fileDownloads().messageFileSaveToOther(gone, main()));
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(SaveAsTest, APlainDownloadTellsItsEndUnlessTheDownloadViewIsOpen)
{
    files().downloadMessageFile(fileMessage(), main());
    ASSERT_TRUE(testkit::waitUntil([&] { return engine->overlay().dialogs().size() == 1; }));

    // The first download's dialog is cleared, so the empty list at the end speaks for the second
    // download alone.
    engine->overlay().dismiss({.force = true});
    // The registered controller is what makes the download view count as open.
    engine->registry().put<FileDownloadViewController>(std::make_unique<FileDownloadViewController>());
    files().downloadMessageFile(fileMessage(), main());
    // fetches rises when a fetch begins, so 2 does not yet mean the download has ended; the settle
    // below gives it time to end and a dialog time to appear.
    ASSERT_TRUE(testkit::waitUntil([&] { return fetches == 2; }));
    settle(30);
    EXPECT_TRUE(engine->overlay().dialogs().isEmpty());
}

} // namespace
} // namespace shelltest
