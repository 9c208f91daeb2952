/*
 * Checks uploads and downloads of one signed-in instance against a fake HTTP server, down to the
 * form fields, headers and files left on disk. Small uploads go through a queue that runs three at
 * a time; big ones go through a process-wide pool that cuts files into chunks, handles one file
 * after another and answers through a callback. Downloads collect in a .tmp file beside a
 * .resume.json and take their final name only when complete. As the pool outlives each test, it
 * must be idle before the instance is destroyed. The later tests cover file names, refused
 * addresses and the path recorded on a message.
 */
#include "file_test_fixture.h"

#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "exception/im_error.h"
#include "file/download_manager.h"
#include "file/file_progress_manager.h"
#include "file/file_service.h"
#include "file/upload_files_pool.h"
#include "file/upload_queue.h"
#include "util/safe_path.h"
#include "network/api/file_api.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "user/user_service.h"
#include "util/clock.h"
#include "util/safe_path.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace fendal;
using testkit::ApiReply;
using testkit::ApiRequest;

namespace {

// Bytes that depend on their position, so a lost, doubled or misplaced piece shows in a
// comparison. The i / 251 term keeps the content from repeating after 256 bytes: byte 0 is 0, but
// byte 256 is (1792 + 1) & 0xff = 1.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// The first part of that name wins. The marker keeps a field that was not sent apart from one sent
// empty.
QString field(const ApiRequest &request, const QString &name)
{
    for (const auto &part : request.formParts())
        if (part.name == name)
            return QString::fromUtf8(part.body);
    return QStringLiteral("<absent>");
}

// Unlike field(), this gives empty bytes both for a missing file part and for an empty one.
QByteArray filePart(const ApiRequest &request)
{
    for (const auto &part : request.formParts())
        if (part.name == QLatin1String("file"))
            return part.body;
    return {};
}

// One signed-in instance against the fake API server.
class FileServiceTest : public FileTestFixture {
protected:
    // The base fixture comes first, and the server must be started before its base address goes
    // into the instance. The user data is filled in by hand in place of a login.
    void SetUp() override
    {
        FileTestFixture::SetUp();
        ASSERT_TRUE(api.start());
        instance = testkit::await(Fendal::initialize({}, PubNubConfig{}, ServerConfig{api.baseUrl()}));
        auto &user = instance->loginUserData();
        user.setUserId(1001);
        user.setUuid(QStringLiteral("me-uuid"));
        user.setChannel(QStringLiteral("chsfme"));
        user.setToken(QStringLiteral("token"));
        testkit::await(FileUtils::setup());
    }
    void TearDown() override
    {
        // The pool is shared by the whole process, so an upload still under way would reach into
        // the next test and use a file service that is gone.
        ASSERT_TRUE(testkit::waitUntil([] { return !UploadFilesPool::instance().isBusy(); }));
        instance.reset();
        // Lets events left over from the instance run while the fixture's folders are still there.
        QCoreApplication::processEvents();
        FileTestFixture::TearDown();
    }
    FileService &files() { return instance->file(); }
    QString local(const QString &name, const QByteArray &bytes)
    {
        const QString path = fileFolderPath() + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }
    QString url(const QString &name) const { return api.baseUrl() + QStringLiteral("files/") + name; }
    QString cachePath(const QString &name) const { return FileUtils::getDownloadPathByUrl(url(name)); }

    // The order matters: the catalogue refers to the server, and the instance comes last so that
    // it would be destroyed before both.
    testkit::FakeApiServer api;
    testkit::FakeApiCatalogue catalogue{api};
    std::unique_ptr<Fendal> instance;
};

// --- single-request uploads -----------------------------------------------------------------

// Lets a test end queued jobs one by one.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Four jobs that wait at their gates: three fill the places and the fourth has to wait until one
// of them ends. Job 1 ends by throwing, which shows that its place is freed and that the error
// reaches its own task alone.
TEST(UploadQueueTest, RunsThreeAtATimeAndStartsTheNextInOrderWhenOneEnds)
{
    UploadQueue queue;
    QList<int> started;
    std::vector<std::unique_ptr<Gate>> gates;
    std::vector<std::optional<QCoro::Task<UploadFileModel>>> results(4);
    for (int i = 0; i < 4; ++i) {
        gates.push_back(std::make_unique<Gate>());
        // The vector owns the gates through pointers, so this address stays valid while the vector
        // grows.
        Gate *gate = gates.back().get();
        // After the wait the coroutine still reads i from the closure, so the queue has to keep
        // the job object alive until its coroutine has ended.
        results[i].emplace(queue.enqueue([i, gate, &started](CancelHandlePtr) -> QCoro::Task<UploadFileModel> {
            started << i;
            co_await qCoro(gate, &Gate::opened);
            if (i == 1)
                throw IMError(7, QStringLiteral("refused"));
            UploadFileModel m;
            m.fileUrl = QString::number(i);
            co_return m;
        }));
    }
    EXPECT_EQ(started, (QList<int>{0, 1, 2}));
    EXPECT_EQ(queue.running(), 3);
    EXPECT_EQ(queue.waiting(), 1);

    gates[1]->open(); // a failure frees its place too
    // Job 3 must be waiting at its gate before that gate is opened below: a signal sent with
    // nobody listening is lost, and its task would never end.
    ASSERT_TRUE(testkit::waitUntil([&] { return started.size() == 4; }));
    EXPECT_EQ(started.last(), 3);
    EXPECT_THROW(testkit::await(std::move(*results[1])), IMError);
    for (int i : {0, 2, 3})
        gates[i]->open();
    for (int i : {0, 2, 3})
        EXPECT_EQ(testkit::await(std::move(*results[i])).fileUrl, QString::number(i));
    EXPECT_EQ(queue.running(), 0);
}

// The server's reply becomes the result, while the request must carry the unchanged bytes and the
// lowercase hexadecimal MD5 of the whole file.
TEST_F(FileServiceTest, AnUploadSendsTheFileWithItsDigestAndReportsProgressUpToOne)
{
    const QByteArray bytes = pattern(300000);
    const QString path = local(QStringLiteral("photo.jpg"), bytes);
    api.on(FileApi::uploadImagePath, ApiReply::ok(QJsonObject{{"fileUrl", "https://f/p.jpg"}, {"fileSize", 300000},
                                                              {"smfileUrl", "https://f/s.jpg"}, {"fileUrlSize", QJsonObject{}}}));
    QList<double> fractions;
    const UploadFileModel model = testkit::await(
        files().uploadFile(QStringLiteral("chsfme"), path, QString(), [&](double f) { fractions << f; }));
    EXPECT_EQ(model.fileUrl, QStringLiteral("https://f/p.jpg"));
    EXPECT_EQ(model.fileSize, 300000);
    EXPECT_EQ(model.smfileUrl, QStringLiteral("https://f/s.jpg"));
    // The reply held an empty size object, which counts the same as none.
    EXPECT_TRUE(model.fileUrlSize.isEmpty());

    const ApiRequest sent = api.requests(FileApi::uploadImagePath).first();
    EXPECT_EQ(field(sent, "userId"), QStringLiteral("1001"));
    EXPECT_EQ(field(sent, "channelName"), QStringLiteral("chsfme"));
    EXPECT_EQ(field(sent, "check_code"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(filePart(sent), bytes);
    for (const auto &part : sent.formParts()) {
        if (part.name == QLatin1String("file")) {
            // Only the last part of the local path is sent as the name, not the folder.
            EXPECT_EQ(part.fileName, QStringLiteral("photo.jpg"));
        }
    }
    ASSERT_FALSE(fractions.isEmpty());
    // Progress must end at exactly 1 and never go over it, though the form around the file makes
    // the request larger than the file itself.
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    for (double f : fractions)
        EXPECT_LE(f, 1.0);
}

// The failure is thrown to the caller and names the file. It has to come before any request, and
// the queue must not keep a place taken for it.
TEST_F(FileServiceTest, AFileThatCannotBeOpenedFailsAtOnceWithoutAnyRequest)
{
    const QString missing = fileFolderPath() + QStringLiteral("/gone.jpg");
    try {
        testkit::await(files().uploadFile(QStringLiteral("chsfme"), missing, QString()));
        FAIL() << "no failure";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message.contains(QStringLiteral("gone.jpg"))) << e.message.toStdString();
    }
    EXPECT_EQ(api.count(FileApi::uploadImagePath), 0);
    EXPECT_EQ(files().queue().running(), 0);
}

// A refusal by the server, unlike a file that cannot be opened, is not thrown: the caller gets a
// model marked as an error, without a size.
TEST_F(FileServiceTest, ARefusedUploadGivesTheErrorValue)
{
    api.on(FileApi::uploadImagePath, ApiReply::status(3, QStringLiteral("too big")));
    const UploadFileModel model =
        testkit::await(files().uploadFile(QStringLiteral("chsfme"), local(QStringLiteral("a.png"), "png"), QString()));
    EXPECT_TRUE(model.isError());
    EXPECT_FALSE(model.fileSize.has_value());
}

// An empty object and the number 3 are both read as no sizes, while the object with w stays.
// Writing gives null for missing values and {} for missing sizes. A size sent as the text "12" is
// refused with an exception, not converted.
TEST(UploadFileModelTest, KeepsOnlyNonEmptySizeObjectsAndWritesEveryKeyInOrder)
{
    const UploadFileModel m = UploadFileModel::fromJson(
        QJsonObject{{"fileUrl", "u"}, {"fileUrlSize", QJsonObject{}}, {"vmUrlSize", 3}, {"smallBigUrlSize", QJsonObject{{"w", 1}}}});
    EXPECT_TRUE(m.fileUrlSize.isEmpty());
    EXPECT_TRUE(m.vmUrlSize.isEmpty());
    EXPECT_EQ(m.smallBigUrlSize.value("w").toInt(), 1);
    EXPECT_EQ(m.toJsonText(), QByteArray(R"({"fileUrl":"u","fileSize":null,"vmUrl":null,"smfileUrl":null,"smallBigUrl":null,)"
                                         R"("fileUrlSize":{},"smallBigUrlSize":{"w":1},"vmUrlSize":{}})"));
    EXPECT_THROW(UploadFileModel::fromJson(QJsonObject{{"fileSize", "12"}}), JsonTypeError);
    EXPECT_TRUE(UploadFileModel::error().isError());
}

// --- chunked uploads --------------------------------------------------------------------------

struct ChunkCase {
    qint64 size;
    // Indexed by chunk number, not by order of arrival. The final request is not listed.
    QList<int> chunkSizes;
};

class ChunkedUploadTest : public FileServiceTest, public ::testing::WithParamInterface<ChunkCase> {
protected:
    // A message whose recorded local path is the file to upload. Leaving out the file name is a
    // case of its own.
    MessageModelPtr fileMessage(const QString &path, std::optional<QString> fileName)
    {
        MessageFields f;
        f.channel = QStringLiteral("c1");
        f.fileName = fileName;
        // Counts on across the tests of one process and is padded to 24 digits, so the first id is
        // 23 zeros and a 1. Progress is looked up by message id, so ids must not repeat between
        // uploads.
        static int next = 0;
        MessageModelPtr m = MessageModel::create(QStringLiteral("%1").arg(++next, 24, 10, QLatin1Char('0')), std::move(f));
        m->recordedLocalPath = path;
        return m;
    }
    // What the pool's callback delivered. The call count is kept because an upload must be
    // answered exactly once, neither never nor twice.
    struct Outcome {
        int calls = 0;
        UploadFileModel result;
        QJsonObject ext;
    };
    // The callback writes to out by reference, so the outcome must live until the upload was
    // answered; the tests wait for that before they return. Type 4 goes to the big-video address,
    // the default 3 to the big-file one. Without a service the instance's own is used, and the
    // pool tells by the service whose upload it is.
    void put(const MessageModelPtr &m, Outcome &out, int type = 3, FileService *service = nullptr)
    {
        UploadFilesPool::instance().putUploadFiles(
            QStringLiteral("c1"), type, m, service ? service : &files(),
            [&out](QString, MessageModelPtr, UploadFileModel result, QJsonObject ext) -> QCoro::Task<> {
                ++out.calls;
                out.result = result;
                out.ext = ext;
                co_return;
            },
            QJsonObject{{"phonePath", "p"}});
    }
};

// Puts the received chunks together again and compares them with the file, for the sizes listed
// below. The file's address comes only with the reply to the final request, so a result taken from
// a chunk's reply would lack it.
TEST_P(ChunkedUploadTest, CutsTheFileIntoChunksSentTwoAtATimeThenTheFinalRequest)
{
    const ChunkCase c = GetParam();
    const QByteArray bytes = pattern(c.size);
    const QString path = local(QStringLiteral("clip.final.mp4"), bytes);
    api.on(FileApi::uploadBigVideoPath, [](const ApiRequest &r) {
        return field(r, "chunk_final") == QLatin1String("true") ? ApiReply::ok(QJsonObject{{"fileUrl", "https://f/v.mp4"}, {"vmUrl", "https://f/v.jpg"}})
                                                                : ApiReply::ok();
    });
    Outcome out;
    put(fileMessage(path, QStringLiteral("clip.final.mp4")), out, 4);
    ASSERT_TRUE(testkit::waitUntil([&] { return out.calls == 1; }, 60000));
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.result.fileUrl, QStringLiteral("https://f/v.mp4"));
    EXPECT_EQ(out.ext.value("phonePath").toString(), QStringLiteral("p"));

    const auto requests = api.requests(FileApi::uploadBigVideoPath);
    // One request for each chunk and one to finish. An empty file sends the final request alone.
    ASSERT_EQ(requests.size(), c.chunkSizes.size() + 1);
    // Two chunks travel at once and may arrive in either order, so each is put at its number times
    // the chunk size. Chunk 2 of the largest case is one byte at offset 10485760.
    QByteArray joined(c.size, 0);
    QString fileId;
    for (int n = 0; n < c.chunkSizes.size(); ++n) {
        const ApiRequest &r = requests[n];
        QStringList names;
        for (const auto &part : r.formParts())
            names << part.name;
        EXPECT_EQ(names, (QStringList{"userId", "channelName", "fileType", "chunk_number", "file_id", "file"}));
        EXPECT_EQ(field(r, "fileType"), QStringLiteral("4"));
        const int number = field(r, "chunk_number").toInt();
        const QByteArray part = filePart(r);
        ASSERT_EQ(part.size(), c.chunkSizes[number]);
        joined.replace(number * UploadFilesPool::chunkBytes, part.size(), part);
        fileId = field(r, "file_id");
    }
    EXPECT_EQ(joined, bytes);
    // The final request may go out only when all chunks are answered, so it must be the last one
    // received.
    const ApiRequest &final = requests.last();
    EXPECT_EQ(field(final, "chunk_final"), QStringLiteral("true"));
    EXPECT_EQ(filePart(final), QByteArray());
    // The id is digits and the last ending of the name: clip.final.mp4 gives .mp4, not .final.mp4.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.mp4$")).match(field(final, "file_id")).hasMatch());
    // Without chunks there is no earlier id to compare with. Otherwise chunks and final request
    // must share one id, as it is what joins them.
    if (!c.chunkSizes.isEmpty()) {
        EXPECT_EQ(fileId, field(final, "file_id"));
    }
}

// The sizes sit on the edges of the 5242880-byte chunk: nothing, one byte, exactly two chunks with
// no empty third, and one byte more, which needs a third.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkedUploadTest,
                         ::testing::Values(ChunkCase{0, {}}, ChunkCase{1, {1}}, ChunkCase{10485760, {5242880, 5242880}},
                                           ChunkCase{10485761, {5242880, 5242880, 1}}));

// 6 MiB makes chunk 0 of 5 MiB and chunk 1 of 1 MiB, and the server refuses number 1. The second
// file's 10 bytes are chunk 0 only, so it passes the same server.
TEST_F(ChunkedUploadTest, AFailedChunkEndsTheFileWithTheErrorAndTheNextFileStarts)
{
    const QString first = local(QStringLiteral("a.bin"), pattern(6 * 1048576));
    const QString second = local(QStringLiteral("b.bin"), pattern(10));
    api.on(FileApi::uploadBigFilePath, [](const ApiRequest &r) {
        if (field(r, "chunk_number") == QLatin1String("1"))
            return ApiReply::status(5, QStringLiteral("no"));
        return field(r, "chunk_final") == QLatin1String("true") ? ApiReply::ok(QJsonObject{{"fileUrl", "https://f/b"}}) : ApiReply::ok();
    });
    Outcome a, b;
    put(fileMessage(first, QStringLiteral("a.bin")), a);
    put(fileMessage(second, QStringLiteral("b.bin")), b);
    ASSERT_TRUE(testkit::waitUntil([&] { return a.calls && b.calls; }, 60000));
    EXPECT_TRUE(a.result.isError());
    EXPECT_EQ(b.result.fileUrl, QStringLiteral("https://f/b"));
    int finals = 0;
    for (const auto &r : api.requests(FileApi::uploadBigFilePath))
        finals += field(r, "chunk_final") == QLatin1String("true");
    // The single final request is the second file's. A failed file must not be finished, or the
    // server would join an incomplete one.
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

// The message has no file name either. The error comes through the callback, not as an exception,
// since the pool answers there.
TEST_F(ChunkedUploadTest, AnUnreadableFileIsAnsweredWithTheErrorWithoutARequest)
{
    Outcome out;
    put(fileMessage(fileFolderPath() + QStringLiteral("/missing.bin"), std::nullopt), out);
    ASSERT_TRUE(testkit::waitUntil([&] { return out.calls == 1; }));
    EXPECT_TRUE(out.result.isError());
    EXPECT_EQ(api.count(FileApi::uploadBigFilePath), 0);
}

// One file is being sent and one is waiting when the instance is destroyed. Both callers must
// still get their answer, and it has to be the error.
TEST_F(ChunkedUploadTest, FilesOfAnAccountThatGoesAwayAreStillAnsweredOnce)
{
    // The delayed reply keeps the first file under way at the moment the instance goes.
    api.on(FileApi::uploadBigFilePath, ApiReply::ok().after(200));
    Outcome running, waiting;
    put(fileMessage(local(QStringLiteral("r.bin"), pattern(100)), QStringLiteral("r.bin")), running);
    put(fileMessage(local(QStringLiteral("w.bin"), pattern(100)), QStringLiteral("w.bin")), waiting);
    ASSERT_TRUE(testkit::waitUntil([&] { return api.count(FileApi::uploadBigFilePath) == 1; }));
    instance.reset();
    ASSERT_TRUE(testkit::waitUntil([&] { return running.calls && waiting.calls; }));
    ASSERT_TRUE(testkit::waitUntil([] { return !UploadFilesPool::instance().isBusy(); }));
    // Further turns of the event loop, so that a second answer to either file would be counted.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(running.calls, 1);
    EXPECT_EQ(waiting.calls, 1);
    EXPECT_TRUE(running.result.isError());
    EXPECT_TRUE(waiting.result.isError());
}

// Dropping one service's uploads answers its callers inside the call itself, both for the file
// under way and for the waiting one, and leaves another service's upload in line.
TEST_F(ChunkedUploadTest, AnAccountsDroppedUploadsAreAnsweredAtOnceAndSendNothingMore)
{
    // 11 MiB: chunks 0 and 1, then chunk 2, then the final request.
    const QString ours = local(QStringLiteral("a.bin"), pattern(11 * 1048576));
    const QString oursToo = local(QStringLiteral("b.bin"), pattern(10));
    const QString theirs = local(QStringLiteral("c.bin"), pattern(10));
    api.on(FileApi::uploadBigFilePath, [](const ApiRequest &r) {
        return field(r, "chunk_final") == QLatin1String("true") ? ApiReply::ok(QJsonObject{{"fileUrl", "https://f/" + field(r, "channelName")}})
                                                                : ApiReply::ok();
    });
    // Another account's uploads: a file service of their own.
    FileService other(*instance, instance->fileApi(), instance->loginUserData(), instance->stores());
    Outcome a, b, c;
    put(fileMessage(ours, QStringLiteral("a.bin")), a);
    put(fileMessage(theirs, QStringLiteral("c.bin")), c, 3, &other);
    put(fileMessage(oursToo, QStringLiteral("b.bin")), b);

    UploadFilesPool::instance().dropUploadsOf(&files());
    // Checked without running the event loop in between, which shows that the answers were not put
    // off.
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_TRUE(a.result.isError());
    EXPECT_TRUE(b.result.isError());
    // Only the other service's file is left waiting; the two dropped ones are not counted.
    EXPECT_EQ(UploadFilesPool::instance().waitingCount(), 1);

    // The other account's file goes once the first group, already on its way, has ended.
    ASSERT_TRUE(testkit::waitUntil([&] { return c.calls == 1; }, 60000));
    EXPECT_FALSE(c.result.isError());
    ASSERT_TRUE(testkit::waitUntil([] { return !UploadFilesPool::instance().isBusy(); }));
    // Each request is noted as ending, chunk number and final flag, without the time in the id:
    // chunk 0 gives bin:0<absent>, a final request bin:<absent>true. The first two entries are the
    // dropped file's first group, the last two the other file's chunk and finish, so chunk 2 and
    // the final request of the dropped file never went out.
    QStringList sent;
    for (const auto &r : api.requests(FileApi::uploadBigFilePath))
        sent << field(r, "file_id").section(QLatin1Char('.'), 1) + QLatin1Char(':') + field(r, "chunk_number") + field(r, "chunk_final");
    EXPECT_EQ(sent, (QStringList{"bin:0<absent>", "bin:1<absent>", "bin:0<absent>", "bin:<absent>true"}));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

// The upload itself runs in real time, but the removal of its progress waits on the manual clock,
// so the 500 ms can be checked to the millisecond: still there after 499, gone after one more.
TEST_F(ChunkedUploadTest, ProgressNeverPassesOneAndGoesHalfASecondAfterTheEnd)
{
    ManualClock clock;
    const QString path = local(QStringLiteral("p.bin"), pattern(3 * 1048576));
    MessageModelPtr m = fileMessage(path, QStringLiteral("p.bin"));
    // Asked for before the upload starts, so the subscription sees the progress from the
    // beginning. The pool must report on this same value, found by the message id.
    auto value = FileProgressManager::instance().getProgress(m->id);
    QList<double> seen;
    value->subscribe(value.get(), [&](const double &v) { seen << v; });
    Outcome out;
    put(m, out);
    ASSERT_TRUE(testkit::waitUntil([&] { return out.calls == 1; }, 60000));
    ASSERT_FALSE(seen.isEmpty());
    for (double v : seen)
        EXPECT_LE(v, 1.0);
    EXPECT_DOUBLE_EQ(value->value(), 1.0);
    clock.advanceMs(499);
    EXPECT_TRUE(FileProgressManager::instance().contains(m->id));
    clock.advanceMs(1);
    EXPECT_FALSE(FileProgressManager::instance().contains(m->id));
    EXPECT_DOUBLE_EQ(value->value(), 1.0); // holders keep the last value

    // Stopping an unknown id does nothing and must not leave an entry behind.
    FileProgressManager::instance().stopProgress(QStringLiteral("unknown"));
    EXPECT_FALSE(FileProgressManager::instance().contains(QStringLiteral("unknown")));
}

// The manual clock stands still, so the time in the id equals stamp. A name without a dot is its
// own ending, README giving .README, and a missing name gives the text null.
TEST(UploadFileDataTest, TheFileIdEndsWithTheNamesEnding)
{
    ManualClock clock;
    const auto make = [](std::optional<QString> name) {
        MessageFields f;
        f.fileName = name;
        return UploadFileData(QStringLiteral("c"), 3, MessageModel::create(QStringLiteral("x"), f), nullptr, {}, {});
    };
    const QString stamp = QString::number(Clock::nowMs());
    EXPECT_EQ(make(QStringLiteral("clip.final.mp4")).fileId(), stamp + QStringLiteral(".mp4"));
    EXPECT_EQ(make(QStringLiteral("README")).fileId(), stamp + QStringLiteral(".README"));
    EXPECT_EQ(make(std::nullopt).fileId(), stamp + QStringLiteral(".null"));
}

// --- downloads ---------------------------------------------------------------------------------

// Serves one stored file with Range and If-Range as a plain HTTP server would.
struct ServedFile {
    // The quotes belong to the tag's value and come back in If-Range. With ignoreRange the server
    // acts like one that knows no ranges and sends the whole file with status 200.
    QByteArray bytes;
    QString etag = QStringLiteral("\"v1\"");
    QString lastModified = QStringLiteral("Tue, 15 Dec 2026 10:00:00 GMT");
    bool ignoreRange = false;

    ApiReply answer(const ApiRequest &r) const
    {
        ApiReply reply = ApiReply::text(bytes, "application/octet-stream");
        reply.headers = {{"ETag", etag.toUtf8()}, {"Last-Modified", lastModified.toUtf8()}};
        const auto range = r.header(QStringLiteral("Range"));
        const auto ifRange = r.header(QStringLiteral("If-Range"));
        // A range counts only while the validator still matches the tag or the date. Otherwise the
        // whole file is sent, since the start the client holds may belong to another content.
        if (!range || ignoreRange || (ifRange && *ifRange != etag && *ifRange != lastModified))
            return reply;
        // Reads open-ended ranges only: "bytes=1000-" loses its first six characters and the
        // closing dash, which leaves 1000.
        const qint64 from = range->mid(6).chopped(1).toLongLong();
        // A start at the very end is refused too: from 100 of a 100-byte file there is nothing
        // left to send.
        if (from >= bytes.size()) {
            ApiReply refused = ApiReply::text({}, "text/plain", 416);
            return refused;
        }
        reply.httpStatus = 206;
        reply.body = bytes.mid(from);
        // The end is the last position, not the length: the rest of 5000 bytes from 1000 is "bytes
        // 1000-4999/5000".
        reply.headers.append({"Content-Range", QStringLiteral("bytes %1-%2/%3").arg(from).arg(bytes.size() - 1).arg(bytes.size()).toUtf8()});
        return reply;
    }
};

class DownloadTest : public FileServiceTest {
protected:
    void serve(const QString &name, const ServedFile &file)
    {
        // The handler keeps its own copy, so changing the file after this call has no effect on
        // the replies.
        api.on(QStringLiteral("files/") + name, [file](const ApiRequest &r) { return file.answer(r); });
    }
    // Puts on disk what an interrupted download leaves: the bytes so far and, unless resumeJson is
    // empty, the validators needed to ask for the rest.
    void leavePartial(const QString &name, const QByteArray &bytes, const QByteArray &resumeJson)
    {
        writeFile(cachePath(name) + QStringLiteral(".tmp"), bytes);
        if (!resumeJson.isEmpty())
            writeFile(cachePath(name) + QStringLiteral(".resume.json"), resumeJson);
    }
    // A file message of channel "c1" with its server token, stored as received.
    MessageModelPtr storedFileMessage(const QString &address, qint64 token, const QString &id)
    {
        MessageFields f;
        f.url = address;
        f.channel = QStringLiteral("c1");
        f.type = 4;
        f.pubTimeServer = token;
        // An entry that was there before, so the tests can see whether recording a path keeps the
        // other entries.
        f.extraInfo = QStringLiteral(R"({"width":3})");
        MessageModelPtr m = MessageModel::create(id, f);
        testkit::await(instance->stores().messageDatabase().save(m));
        return m;
    }
    // True only if both work files are gone; one left over would be taken up by the next attempt.
    bool workFilesGone(const QString &name) const
    {
        return !QFileInfo::exists(cachePath(name) + QStringLiteral(".tmp"))
            && !QFileInfo::exists(cachePath(name) + QStringLiteral(".resume.json"));
    }
};

// With 1000 of 5000 bytes on disk the request asks for the rest, and the first progress must
// already be at least 1000 / 5000 = 0.2. The complete content shows that the new bytes were added
// behind the old ones.
TEST_F(DownloadTest, AResumeAsksForTheRestWithTheEtagAndReportsProgressFromTheOffset)
{
    ServedFile file{pattern(5000)};
    serve("doc.pdf", file);
    leavePartial("doc.pdf", file.bytes.left(1000), R"({"etag":"\"v1\"","lastModified":null})");
    QList<double> fractions;
    const QString path = testkit::await(files().downloadFile(url("doc.pdf"), [&](double f) { fractions << f; }));
    EXPECT_EQ(path, cachePath("doc.pdf"));
    EXPECT_EQ(readFile(path), file.bytes);
    const ApiRequest r = api.requests(QStringLiteral("files/doc.pdf")).first();
    EXPECT_EQ(r.method, QStringLiteral("GET"));
    EXPECT_EQ(r.header("Range"), QStringLiteral("bytes=1000-"));
    EXPECT_EQ(r.header("If-Range"), QStringLiteral("\"v1\""));
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_GE(fractions.first(), 0.2);
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(workFilesGone("doc.pdf"));

    // Once in the cache, no request and no progress.
    fractions.clear();
    EXPECT_EQ(testkit::await(files().downloadFile(url("doc.pdf"), [&](double f) { fractions << f; })), path);
    EXPECT_EQ(api.count(QStringLiteral("files/doc.pdf")), 1);
    EXPECT_TRUE(fractions.isEmpty());
}

// The saved tag is null, so If-Range has to carry the saved date in its place.
TEST_F(DownloadTest, WithoutAnEtagTheDateValidatesTheResume)
{
    ServedFile file{pattern(3000)};
    serve("a.zip", file);
    leavePartial("a.zip", file.bytes.left(10), R"({"etag":null,"lastModified":"Tue, 15 Dec 2026 10:00:00 GMT"})");
    testkit::await(files().downloadFile(url("a.zip")));
    EXPECT_EQ(api.requests(QStringLiteral("files/a.zip")).first().header("If-Range"), file.lastModified);
}

// The bytes on disk are all x and belong to other content. As the reply is the whole file, they
// must be thrown away; adding to them would give 5000 bytes instead of 4000.
TEST_F(DownloadTest, AWholeReplyToAResumeStartsAgainFromTheBeginning)
{
    ServedFile file{pattern(4000)};
    file.ignoreRange = true;
    serve("b.bin", file);
    leavePartial("b.bin", QByteArray(1000, 'x'), R"({"etag":"old","lastModified":null})");
    const QString path = testkit::await(files().downloadFile(url("b.bin")));
    EXPECT_EQ(readFile(path), file.bytes);
    EXPECT_TRUE(workFilesGone("b.bin"));
}

// All 100 bytes are already on disk, so the request starts at 100 and gets status 416. The work
// files must go, or each new attempt would ask for the same range and fail again.
TEST_F(DownloadTest, RangeNotSatisfiableCleansUp)
{
    serve("c.bin", ServedFile{pattern(100)});
    leavePartial("c.bin", pattern(100), R"({"etag":"\"v1\"","lastModified":null})");
    try {
        testkit::await(files().downloadFile(url("c.bin")));
        FAIL();
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, -1);
        EXPECT_EQ(e.message, QStringLiteral("Range Not Satisfiable"));
    }
    EXPECT_TRUE(workFilesGone("c.bin"));
    EXPECT_FALSE(QFileInfo::exists(cachePath("c.bin")));
}

// The total comes from Content-Range, 2000, while the body ends after 1000 bytes. The HTTP request
// as such succeeds, so only this comparison keeps half a file out of the cache.
TEST_F(DownloadTest, ALengthBelowTheTotalFailsWithBothLengthsAndCleansUp)
{
    api.on(QStringLiteral("files/d.bin"), [](const ApiRequest &) {
        ApiReply reply = ApiReply::text(QByteArray(1000, 'd'), "application/octet-stream", 206);
        reply.headers = {{"Content-Range", "bytes 0-999/2000"}};
        return reply;
    });
    try {
        testkit::await(files().downloadFile(url("d.bin")));
        FAIL();
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, -1);
        EXPECT_EQ(e.message, QStringLiteral("Download incomplete: expected=2000 actual=1000"));
    }
    EXPECT_TRUE(workFilesGone("d.bin"));
}

// A 503 says nothing against the bytes already held, so they stay for a later resume. The
// comparison also shows that the reply's text was not written behind them.
TEST_F(DownloadTest, AServerFailureKeepsTheWorkFilesForTheNextAttempt)
{
    api.on(QStringLiteral("files/e.bin"), ApiReply::text("busy", "text/plain", 503));
    leavePartial("e.bin", pattern(50), R"({"etag":"x","lastModified":null})");
    try {
        testkit::await(files().downloadFile(url("e.bin")));
        FAIL();
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, 4);
    }
    EXPECT_EQ(readFile(cachePath("e.bin") + ".tmp"), pattern(50));
}

// Cancels from inside the first progress report, while most of the 64 MiB is still to come. The
// downloading flag and the progress must be back to false and 0 as soon as the cancel call
// returns, before the task has ended.
TEST_F(DownloadTest, CancellingWhileTheBodyArrivesGives9998AndKeepsWhatArrived)
{
    api.on(QStringLiteral("files/big.bin"), ApiReply::streamed(64 * 1048576));
    MessageFields f;
    f.url = url("big.bin");
    f.channel = QStringLiteral("c1");
    MessageModelPtr m = MessageModel::create(QStringLiteral("00000000000000000000beef"), f);
    // Reports may still come after the cancel, and the checks belong to the first one only.
    bool cancelled = false;
    auto task = files().downloadMessageFile(m, [&](double) {
        if (!cancelled) {
            cancelled = true;
            files().cancelDownloadMessageFile(m);
            EXPECT_FALSE(m->isDownloading().value());
            EXPECT_DOUBLE_EQ(FileProgressManager::instance().getProgress(m->id)->value(), 0.0);
        }
    });
    try {
        testkit::await(std::move(task));
        FAIL();
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, 9998);
        EXPECT_EQ(e.message, QStringLiteral("Download cancelled"));
    }
    // The .tmp file stays so that a later attempt can resume, and nothing may stand under the
    // final name, where it would count as a finished download.
    EXPECT_TRUE(QFileInfo::exists(cachePath("big.bin") + ".tmp"));
    EXPECT_FALSE(QFileInfo::exists(cachePath("big.bin")));
}

TEST_F(DownloadTest, TheProgressIsFullOnlyOnceTheFileIsRecordedOnTheMessage)
{
    // A view offers to open the file as soon as the progress is full: its path must be there.
    serve("r.bin", ServedFile{pattern(300000)});
    MessageModelPtr m = storedFileMessage(url("r.bin"), 50, QStringLiteral("00000000000000000000f00d"));
    QStringList pathsWhenFull;
    QObject ctx;
    // Notes the message's path at the very moment the progress becomes full. The list must hold
    // the path exactly once: an empty entry would mean the progress ran ahead, a second one that
    // full was told twice.
    FileProgressManager::instance().getProgress(m->id)->subscribe(&ctx, [&](const double &value) {
        if (value >= 1.0)
            pathsWhenFull << m->localPath();
    });
    const QString path = testkit::await(files().downloadMessageFile(m));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(pathsWhenFull, QStringList{path});
}

// Follows the path into the live message and into the database row, and checks that width, which
// was there before, is kept beside it.
TEST_F(DownloadTest, AMessagesFileIsStoredAsItsLocalPath)
{
    serve("m.jpg", ServedFile{pattern(700)});
    MessageModelPtr m = storedFileMessage(url("m.jpg"), 50, QStringLiteral("00000000000000000000cafe"));
    const QString path = testkit::await(files().downloadMessageFile(m));
    EXPECT_EQ(m->extraInfoMap().value("localPath").toString(), path);
    EXPECT_EQ(m->extraInfoMap().value("width").toInt(), 3);
    EXPECT_FALSE(m->isDownloading().value());
    // Read back by channel and server token, so this is the stored row and not the object changed
    // above.
    const auto stored = testkit::await(instance->stores().messageDatabase().selectMessageWithTimeToken(QStringLiteral("c1"), {50}));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->extraInfoMap().value("localPath").toString(), path);
    // Recorded as the message's own file: asked again, no request.
    EXPECT_EQ(stored.first()->localPath(), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(testkit::await(files().downloadMessageFile(stored.first())), QFileInfo(path).canonicalFilePath());
    EXPECT_EQ(api.count(QStringLiteral("files/m.jpg")), 1);

    // A message without an address has nothing to fetch and gives an empty path, not an exception.
    MessageModelPtr none = MessageModel::create(QStringLiteral("00000000000000000000d00d"), MessageFields{});
    EXPECT_EQ(testkit::await(files().downloadMessageFile(none)), QString());
}

TEST_F(DownloadTest, AnAddressThatIsNotHttpIsRefusedAndNothingIsRecorded)
{
    // A file of this installation that a sender would like handed back as "its" download.
    const QString mine = local(QStringLiteral("contract.pdf"), "contract");
    // Other schemes, a bare path and a bare name, but also near misses: httpx only begins like
    // http, and the last two have the right scheme without a host.
    for (const QString &address : {QStringLiteral("file://") + mine, QStringLiteral("FILE:") + mine, mine,
                                   QStringLiteral("contract.pdf"), QStringLiteral("ftp://example.invalid/contract.pdf"),
                                   QStringLiteral("httpx://example.invalid/contract.pdf"), QStringLiteral("http:") + mine,
                                   QStringLiteral("https:///contract.pdf")}) {
        SCOPED_TRACE(address.toStdString());
        // The same id and token in each round, so the message replaces the one before and exactly
        // one row is expected below.
        MessageModelPtr m = storedFileMessage(address, 60, QStringLiteral("00000000000000000000f11e"));
        try {
            testkit::await(files().downloadMessageFile(m));
            // Unlike FAIL, this does not leave the test, so the remaining addresses are still
            // tried.
            ADD_FAILURE() << "refused address was downloaded";
        } catch (const IMError &e) {
            EXPECT_EQ(e.code, -1);
            EXPECT_EQ(e.message, QStringLiteral("Only http and https addresses can be downloaded"));
        }
        EXPECT_FALSE(m->isDownloading().value());
        // The refusal must come before anything is recorded: no path on the message here, none in
        // its stored row below.
        EXPECT_EQ(m->extraInfo, QStringLiteral(R"({"width":3})"));
        const auto stored = testkit::await(instance->stores().messageDatabase().selectMessageWithTimeToken(QStringLiteral("c1"), {60}));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_FALSE(stored.first()->extraInfoMap().contains(QStringLiteral("localPath")));
        // Save-as refuses it the same way: nothing is copied out.
        EXPECT_THROW(testkit::await(files().pcDownloadFileToDownloadDir(address, QStringLiteral("out.pdf"), outsideDir())),
                     IMError);
    }
    EXPECT_FALSE(QFileInfo::exists(outside(QStringLiteral("out.pdf"))));
    EXPECT_EQ(readFile(mine), QByteArray("contract"));
    // The scheme is read in any case.
    EXPECT_TRUE(DownloadManager::isDownloadAddress(QStringLiteral("HTTPS://example.invalid/a.pdf")));
}

// Both are started before either is awaited. The second has to wait for the first and then find
// the file in the cache, which is why the server sees one request; two at once would write to the
// same .tmp file.
TEST_F(DownloadTest, TwoDownloadsOfOneAddressTakeTurnsAndShareTheResult)
{
    serve("same.bin", ServedFile{pattern(200000)});
    auto first = files().downloadFile(url("same.bin"));
    auto second = files().downloadFile(url("same.bin"));
    const QString a = testkit::await(std::move(first));
    EXPECT_EQ(testkit::await(std::move(second)), a);
    EXPECT_EQ(readFile(a), pattern(200000));
    EXPECT_EQ(api.count(QStringLiteral("files/same.bin")), 1);
}

// The cached name is made from the whole address, so files with the same last part do not meet.
// Both downloads run side by side, each with its own request, and the file already in the folder
// stays as it was.
TEST_F(DownloadTest, AddressesEndingInTheSameNameAreTwoFilesEachWithItsOwnBytes)
{
    // A file of that name in the file folder already (another conversation's, an older download).
    const QString earlier = local(QStringLiteral("contract.pdf"), "someone else's contract");
    serve("contract.pdf", ServedFile{"first contract"});
    api.on(QStringLiteral("elsewhere/contract.pdf"), [](const ApiRequest &r) { return ServedFile{"second contract"}.answer(r); });
    const QString elsewhere = api.baseUrl() + QStringLiteral("elsewhere/contract.pdf");

    auto one = files().downloadFile(url("contract.pdf"));
    auto two = files().downloadFile(elsewhere);
    const QString first = testkit::await(std::move(one));
    const QString second = testkit::await(std::move(two));
    EXPECT_NE(first, second);
    EXPECT_NE(first, earlier);
    EXPECT_NE(second, earlier);
    EXPECT_EQ(readFile(first), QByteArray("first contract"));
    EXPECT_EQ(readFile(second), QByteArray("second contract"));
    EXPECT_EQ(readFile(earlier), QByteArray("someone else's contract"));
    EXPECT_EQ(api.count(QStringLiteral("files/contract.pdf")), 1);
    EXPECT_EQ(api.count(QStringLiteral("elsewhere/contract.pdf")), 1);
    // The shown name is kept at the end of the cached one, behind the part that tells the
    // addresses apart.
    EXPECT_TRUE(first.endsWith(QStringLiteral("-contract.pdf")));

    // An address elsewhere that merely ends in that name is fetched, not answered by a file of that name.
    api.on(QStringLiteral("any/contract.pdf"), ApiReply::text("busy", "text/plain", 503));
    EXPECT_THROW(testkit::await(files().downloadFile(api.baseUrl() + QStringLiteral("any/contract.pdf"))), IMError);
    EXPECT_EQ(api.count(QStringLiteral("any/contract.pdf")), 1);

    // Saved elsewhere, the download takes the name its address shows, not its digest name.
    const QString copy = testkit::await(files().pcDownloadFileToDownloadDir(elsewhere, QString(), outsideDir()));
    EXPECT_EQ(copy, outside(QStringLiteral("contract.pdf")));
    EXPECT_EQ(readFile(copy), QByteArray("second contract"));
}

// A name already taken gets a number before its ending, and the existing file keeps its content.
TEST_F(DownloadTest, SavingIntoAFolderNeverReplacesAFileNorLeavesTheFolder)
{
    serve("r.txt", ServedFile{"report"});
    const QString folder = outside(QStringLiteral("saved"));
    QDir().mkpath(folder);
    writeFile(folder + QStringLiteral("/report.txt"), "mine");
    const QString copy = testkit::await(files().pcDownloadFileToDownloadDir(url("r.txt"), QStringLiteral("report.txt"), folder));
    EXPECT_EQ(copy, folder + QStringLiteral("/report (1).txt"));
    EXPECT_EQ(readFile(folder + QStringLiteral("/report.txt")), QByteArray("mine"));
    EXPECT_EQ(readFile(copy), QByteArray("report"));

    // Of the wanted name only the last part is used, so the steps upwards are dropped and the file
    // lands in the chosen folder.
    const QString escaped = testkit::await(files().specifyPathDownload(url("r.txt"), folder, QStringLiteral("../../evil.txt")));
    EXPECT_EQ(escaped, folder + QStringLiteral("/evil.txt"));
    // report.txt and report (1).txt exist by now, so 2 is the first free number.
    EXPECT_EQ(FileService::uniquePathIn(folder, QStringLiteral("report.txt")), folder + QStringLiteral("/report (2).txt"));
}

TEST_F(DownloadTest, SpoofedAndOverlongNamesAreSavedWithoutDirectionControlsAndWithinTheFileSystem)
{
    serve("s.bin", ServedFile{"payload"});
    const QString folder = outside(QStringLiteral("saved-names"));
    QDir().mkpath(folder);

    // U+202E turns the direction of the text after it, so a viewer would see the name end in
    // something like pdf although it ends in .exe. With the character removed, the real ending
    // shows.
    const QString spoofed = testkit::await(files().pcDownloadFileToDownloadDir(url("s.bin"), QStringLiteral("invoice\u202Efdp.exe"), folder));
    EXPECT_EQ(spoofed, folder + QStringLiteral("/invoicefdp.exe"));
    EXPECT_EQ(readFile(spoofed), QByteArray("payload"));

    // 300 bytes: saved, shortened to 255 with its extension; a second copy still fits.
    const QString name = QString(296, QLatin1Char('n')) + QStringLiteral(".pdf");
    const QString first = testkit::await(files().pcDownloadFileToDownloadDir(url("s.bin"), name, folder));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QFileInfo(first).fileName().toUtf8().size(), kMaxFileNameBytes);
    EXPECT_TRUE(first.endsWith(QStringLiteral(".pdf")));
    EXPECT_EQ(readFile(first), QByteArray("payload"));
    const QString second = testkit::await(files().pcDownloadFileToDownloadDir(url("s.bin"), name, folder));
    EXPECT_NE(second, first);
    // The added " (1)" takes four more bytes, so the stem has to be cut further for the second
    // copy. Adding the number to the already shortened name would pass the limit.
    EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), kMaxFileNameBytes);
    EXPECT_TRUE(second.endsWith(QStringLiteral(" (1).pdf")));
    EXPECT_EQ(readFile(second), QByteArray("payload"));
}

} // namespace

#include "file_service_test.moc"
