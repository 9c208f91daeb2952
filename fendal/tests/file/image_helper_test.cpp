/*
 * Checks the image helper on real files: recompressing pictures to a byte target, reading sizes
 * and bytes, caching downloads and placing video thumbnails. The tests put their sources in the
 * fixture's folders, run the coroutines to completion with testkit::await, then inspect the
 * returned value and the disk. The helper's instance and its thumbnail maker are shared by the
 * whole process, so a test that changes them relies on TearDown or a guard to put them back.
 * Network tests talk to a loopback HTTP server that counts requests, and the tests that decode
 * video skip themselves without the ffmpeg backend.
 */
#include "file/image_helper.h"
#include "file_test_fixture.h"
#include "file/network_image_cache.h"

#include "exception/im_error.h"
#include "testkit/await.h"
#include "util/clock.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace fendal;

namespace {

// Pixels of pure noise: JPEG cannot make them small.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so the encoded sizes the tests depend on
    // do not vary between runs.
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        // RGB32 keeps one 32-bit value per pixel, so a row can be indexed by x directly. The top
        // byte is set to 0xff and only the lower 24 bits are random.
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    return image;
}

// Encodes in memory at the format's default quality. The buffer writes straight into bytes, and it
// must be open before save() is handed the device.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Sets an empty maker when the scope ends, even if an ASSERT_ returns early or an exception leaves
// the test. Without it a later test would call a lambda that may refer to a dead local variable.
struct ThumbnailMakerGuard {
    ~ThumbnailMakerGuard() { ImageHelper::setThumbnailMaker({}); }
};

} // namespace

// ---- compression ----------------------------------------------------------------------------

class CompressTest : public FileTestFixture {
protected:
    void TearDown() override
    {
        // The target belongs to the shared instance, so a tiny value set by one test would make
        // later compressions fail. 10485760 is 10 * 1024 * 1024 bytes.
        ImageHelper::instance().compressTargetBytes = 10485760;
        FileTestFixture::TearDown();
    }
};

// The 95 in the file name proves that the first attempt was accepted under the default target. The
// expected height follows from the width: 2400 / 1920 = 1.25, and 1400 / 1.25 = 1120.
TEST_F(CompressTest, FirstQualityThatFitsIsReturnedShrunkToTheMinimumSize)
{
    const QString src = outside(QStringLiteral("big.png"));
    ASSERT_TRUE(noise(2400, 1400).save(src));
    const auto out = testkit::await(ImageHelper::instance().compressImageUntilSize(src));
    // Stops here on null, because the lines below dereference the optional.
    ASSERT_TRUE(out);
    EXPECT_EQ(QFileInfo(*out).absolutePath(), tempDir());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^compressed_95-\\w{6}\\.jpg$")).match(QFileInfo(*out).fileName()).hasMatch())
        << out->toStdString();
    QImageReader reader(*out);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // 2400 x 1400 shrinks by 2400 / 1920 (the smaller of the two ratios).
    EXPECT_EQ(reader.size(), QSize(1920, 1120));
}

// With a target that cannot be met, the helper tries 95, 85 and so on down to 15, then returns
// null. The nine rejected files stay in the folder, which is how the test can see each attempt.
TEST_F(CompressTest, GivesUpAfterQuality15)
{
    const QString src = outside(QStringLiteral("noise.png"));
    ASSERT_TRUE(noise(300, 200).save(src));
    ImageHelper::instance().compressTargetBytes = 1000; // no quality gets noise this small
    EXPECT_FALSE(testkit::await(ImageHelper::instance().compressImageUntilSize(src)));
    // Sorting by name equals sorting by quality here, since all the numbers have two digits: the
    // first entry is 15 and the last is 95.
    const QFileInfoList tried = QDir(tempDir()).entryInfoList({QStringLiteral("compressed_*.jpg")}, QDir::Files, QDir::Name);
    QStringList qualities;
    // Takes the quality out of the name: "compressed_15-abc123.jpg" becomes "15-abc123.jpg" after
    // the first underscore, then "15" before the dash. An underscore in the random part does no
    // harm.
    for (const QFileInfo &file : tried)
        qualities.append(file.fileName().section(QLatin1Char('_'), 1).section(QLatin1Char('-'), 0, 0));
    EXPECT_EQ(qualities, QStringList({QStringLiteral("15"), QStringLiteral("25"), QStringLiteral("35"), QStringLiteral("45"),
                                      QStringLiteral("55"), QStringLiteral("65"), QStringLiteral("75"), QStringLiteral("85"),
                                      QStringLiteral("95")}));
    // Smaller qualities do make smaller files: the attempts were real.
    ASSERT_EQ(tried.size(), 9);
    EXPECT_LT(tried.first().size(), tried.last().size());
}

TEST_F(CompressTest, SmallerTargetStopsAtALowerQuality)
{
    const QString src = outside(QStringLiteral("noise.png"));
    ASSERT_TRUE(noise(300, 200).save(src));
    // Reads the PNG back so that the reference is encoded from the same decoded pixels the helper
    // will see.
    const QImage decoded(src);
    QByteArray at55;
    {
        QBuffer b(&at55);
        b.open(QIODevice::WriteOnly);
        decoded.save(&b, "jpeg", 55);
    }
    // The target is exactly the size at quality 55, so the test also pins the limit as inclusive:
    // a file equal to the target fits. It relies on a 300 x 200 picture being encoded without
    // scaling.
    ImageHelper::instance().compressTargetBytes = at55.size();
    const auto out = testkit::await(ImageHelper::instance().compressImageUntilSize(src));
    ASSERT_TRUE(out);
    EXPECT_TRUE(QFileInfo(*out).fileName().startsWith(QStringLiteral("compressed_55-"))) << out->toStdString();
}

// The compressed pictures are the user's own: a folder only they can read, fresh files that no one
// can name in advance, and a link planted where the old fixed name was is never written through.
TEST_F(CompressTest, WritesOnlyFreshFilesInAPrivateFolder)
{
    const QString src = outside(QStringLiteral("big.png"));
    ASSERT_TRUE(noise(300, 200).save(src));
    const QString victim = outside(QStringLiteral("victim.txt"));
    writeFile(victim, "precious");
    // The folder must exist before a link can be planted in it. It gets the process's default
    // permissions here, so the permission check further down also covers a folder the helper did
    // not create itself.
    QDir().mkpath(tempDir());
    ASSERT_TRUE(QFile::link(victim, tempDir() + QStringLiteral("/compressed_95.jpg")));
    ASSERT_TRUE(QFile::link(victim, sharedTempDir() + QStringLiteral("/compressed_95.jpg")));

    const auto first = testkit::await(ImageHelper::instance().compressImageUntilSize(src));
    const auto second = testkit::await(ImageHelper::instance().compressImageUntilSize(src));
    ASSERT_TRUE(first && second);
    // The same source compressed twice must give two files, so the second call cannot overwrite
    // the first result.
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(QFileInfo(*first).isSymLink());
    EXPECT_EQ(readFile(victim), QByteArray("precious"));
    // Masks out everything but the group and other bits; what remains must be empty. The owner's
    // bits are not checked.
    EXPECT_EQ(QFile::permissions(tempDir()) & kOthersAndGroup, QFileDevice::Permissions());
    EXPECT_EQ(QFile::permissions(*first) & kOthersAndGroup, QFileDevice::Permissions());
    // The planted link is the sole entry, so nothing was written directly into the shared folder.
    // QDir::System makes the listing include broken links and special files too.
    EXPECT_EQ(QDir(sharedTempDir()).entryList(QDir::Files | QDir::System), QStringList({QStringLiteral("compressed_95.jpg")}));
}

TEST_F(CompressTest, LinkInPlaceOfThePrivateFolderGivesNull)
{
    const QString src = outside(QStringLiteral("big.png"));
    ASSERT_TRUE(noise(300, 200).save(src));
    // The private folder must not exist yet, because QFile::link fails when the name is taken.
    ASSERT_TRUE(QFile::link(outsideDir(), tempDir()));
    EXPECT_FALSE(testkit::await(ImageHelper::instance().compressImageUntilSize(src)));
    // Null alone would not be enough: this shows that no picture was written through the link into
    // its target.
    EXPECT_EQ(QDir(outsideDir()).entryList({QStringLiteral("compressed_*")}, QDir::Files), QStringList());
}

// A file that cannot be decoded and a file that does not exist end the same way, in null and not
// in an exception.
TEST_F(CompressTest, UndecodablePictureGivesNull)
{
    const QString src = outside(QStringLiteral("broken.jpg"));
    writeFile(src, "not a picture");
    EXPECT_FALSE(testkit::await(ImageHelper::instance().compressImageUntilSize(src)));
    EXPECT_FALSE(testkit::await(ImageHelper::instance().compressImageUntilSize(outside(QStringLiteral("missing.jpg")))));
}

// ---- sizes and bytes ------------------------------------------------------------------------

TEST_F(FileTestFixture, LocalPictureSizeAndBytes)
{
    const QString src = outside(QStringLiteral("p.png"));
    ASSERT_TRUE(noise(64, 48).save(src));
    EXPECT_EQ(testkit::await(ImageHelper::instance().getImageSize(src)), std::optional<QSizeF>(QSizeF(64, 48)));
    // An empty path is answered with null, as is one in getImageData below.
    EXPECT_FALSE(testkit::await(ImageHelper::instance().getImageSize(QString())));

    const QString broken = outside(QStringLiteral("b.png"));
    writeFile(broken, "nope");
    // The two size calls differ on failure: getImageSize turns it into null, while
    // getAsyncImageSize lets the exception through.
    EXPECT_FALSE(testkit::await(ImageHelper::instance().getImageSize(broken)));
    EXPECT_THROW(testkit::await(ImageHelper::instance().getAsyncImageSize(broken)), Exception);

    // The data is the encoded file as it lies on disk, not the decoded pixels, so its length
    // equals the file size.
    EXPECT_EQ(testkit::await(ImageHelper::getImageData(src))->size(), QFileInfo(src).size());
    EXPECT_FALSE(testkit::await(ImageHelper::getImageData(outside(QStringLiteral("none.png")))));
    EXPECT_FALSE(testkit::await(ImageHelper::getImageData(QString())));
}

TEST_F(FileTestFixture, BytesToFileInTheFileFolderNamedByTheLocalTime)
{
    // The clock is set in microseconds, hence milliseconds * 1000. QDateTime without a zone means
    // local time, so the expected name holds in whatever zone the test runs.
    ManualClock clock(QDateTime(QDate(2024, 6, 25), QTime(10, 1, 2)).toMSecsSinceEpoch() * 1000);
    EXPECT_EQ(ImageHelper::_generateDefaultFileName(), QStringLiteral("image_20240625_100102.png"));
    const QString first = testkit::await(ImageHelper::uint8ListToFile(QByteArray("one")));
    EXPECT_EQ(first, testkit::home() + QStringLiteral("/file/image_20240625_100102.png"));
    // Twice within one second: the later picture replaces the earlier.
    EXPECT_EQ(testkit::await(ImageHelper::uint8ListToFile(QByteArray("two"))), first);
    EXPECT_EQ(readFile(first), QByteArray("two"));
}

// ---- network-image cache --------------------------------------------------------------------

class NetworkImageTest : public FileTestFixture {
protected:
    void SetUp() override
    {
        FileTestFixture::SetUp();
        // The picture is encoded once, so the bytes served and the bytes expected are the same
        // array.
        png = encoded(noise(20, 10), "png");
        server.route(QStringLiteral("/img/<arg>"), [this](const QString &name) {
            // Counted before the name is looked at, so junk and 404 replies count as well.
            ++hits;
            if (name == QStringLiteral("a.png"))
                return QHttpServerResponse("image/png", png);
            if (name == QStringLiteral("junk.png"))
                return QHttpServerResponse("image/png", QByteArray("garbage"));
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        // Port 0 lets the system choose a free port, and listen() returns the one it got, or 0 on
        // failure.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }

    // Usable only after SetUp, which fills in the port.
    QString url(const QString &name) const { return QStringLiteral("http://127.0.0.1:%1/img/%2").arg(port).arg(name); }

    QHttpServer server;
    quint16 port = 0;
    int hits = 0;
    QByteArray png;
};

TEST_F(NetworkImageTest, DownloadsOnceThenServesFromTheCache)
{
    const QString a = url(QStringLiteral("a.png"));
    // Asking for the local path does not start a download; the hit count at the end of the test
    // includes this call.
    EXPECT_FALSE(testkit::await(ImageHelper::getImageLocalPath(a)));

    EXPECT_EQ(testkit::await(ImageHelper::getImageData(a)), std::optional<QByteArray>(png));
    const auto cached = testkit::await(ImageHelper::getImageLocalPath(a));
    ASSERT_TRUE(cached);
    // Keyed by a hash of the address, inside this installation's folder.
    EXPECT_EQ(QFileInfo(*cached).fileName(),
              QString::fromLatin1(QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(cached->startsWith(testkit::home() + QLatin1Char('/')));
    EXPECT_EQ(QFile::permissions(QFileInfo(*cached).absolutePath()) & kOthersAndGroup, QFileDevice::Permissions());

    // The size comes from the cached file. The server sees one request in total for two path
    // queries, two reads and this call.
    EXPECT_EQ(testkit::await(ImageHelper::instance().getImageSize(a)), std::optional<QSizeF>(QSizeF(20, 10)));
    EXPECT_EQ(testkit::await(ImageHelper::getImageData(a)), std::optional<QByteArray>(png));
    EXPECT_EQ(hits, 1);
}

TEST_F(NetworkImageTest, FailedDownloadsAreNotCached)
{
    const QString missing = url(QStringLiteral("missing.png"));
    // Caught by hand because the code in the exception matters too: the HTTP status must arrive as
    // the error code.
    try {
        testkit::await(ImageHelper::getImageData(missing));
        FAIL() << "a 404 gave bytes";
    } catch (const IMError &e) {
        EXPECT_EQ(e.code, 404);
    }
    EXPECT_FALSE(testkit::await(ImageHelper::getImageLocalPath(missing)));
    // The same missing picture that makes getImageData throw gives null here.
    EXPECT_FALSE(testkit::await(ImageHelper::instance().getImageSize(missing)));
    // Downloaded but not a picture: no size.
    EXPECT_FALSE(testkit::await(ImageHelper::instance().getImageSize(url(QStringLiteral("junk.png")))));
    // An address with an unsupported scheme must fail with the same error type as a refused
    // download.
    EXPECT_THROW(testkit::await(NetworkImageCache::fetch(QStringLiteral("httpx://nowhere/a.png"))), IMError);
}

// ---- video thumbnails -----------------------------------------------------------------------

TEST(VideoThumbnailPathTest, BesideTheVideoAndNeverTheVideoItself)
{
    // The extension is dropped and "image.png" is appended to what is left: clip.mp4 gives clip,
    // then clipimage.png.
    EXPECT_EQ(ImageHelper::thumbnailPathFor(QStringLiteral("/v/clip.mp4")), QStringLiteral("/v/clipimage.png"));
    // Only the file name's extension is replaced, not the same text in a folder name.
    EXPECT_EQ(ImageHelper::thumbnailPathFor(QStringLiteral("/v.mp4/clip.mp4")), QStringLiteral("/v.mp4/clipimage.png"));
    // The dot in the folder name must not be taken for the start of an extension.
    EXPECT_EQ(ImageHelper::thumbnailPathFor(QStringLiteral("/v1.2/clip")), QStringLiteral("/v1.2/clipimage.png"));
    EXPECT_EQ(ImageHelper::thumbnailPathFor(QStringLiteral("/v/clip.")), QStringLiteral("/v/clipimage.png"));
    // The hard case for the rule: a video called image.png would be overwritten by its own
    // thumbnail if the suffix replaced the name instead of extending it.
    EXPECT_EQ(ImageHelper::thumbnailPathFor(QStringLiteral("/v/image.png")), QStringLiteral("/v/imageimage.png"));
}

TEST_F(FileTestFixture, NoThumbnailForNetworkAddresses)
{
    ThumbnailMakerGuard guard;
    int asked = 0;
    // This maker reports success without writing a file, so the test sees only when it is asked
    // and which path is returned.
    ImageHelper::setThumbnailMaker([&asked](QString, QString) -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    });
    // A network address yields an optional that holds an empty string. That differs from an empty
    // optional, which means that making the thumbnail failed.
    EXPECT_EQ(testkit::await(ImageHelper::videoThumbnail(QStringLiteral("https://cdn.example/v.mp4"))),
              std::optional<QString>(QString()));
    EXPECT_EQ(testkit::await(ImageHelper::videoThumbnail(QStringLiteral("http://cdn.example/v.mp4"))),
              std::optional<QString>(QString()));
    EXPECT_EQ(asked, 0);

    EXPECT_EQ(testkit::await(ImageHelper::videoThumbnail(outside(QStringLiteral("v.mp4")))),
              std::optional<QString>(outside(QStringLiteral("vimage.png"))));
    EXPECT_EQ(asked, 1);
}

TEST_F(FileTestFixture, FailedThumbnailIsNull)
{
    ThumbnailMakerGuard guard;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the call itself instead of travelling through the task.
    ImageHelper::setThumbnailMaker([](QString, QString) -> QCoro::Task<bool> { throw Exception(QStringLiteral("no codec")); co_return true; });
    EXPECT_FALSE(testkit::await(ImageHelper::videoThumbnail(outside(QStringLiteral("v.mp4")))));
}

namespace {
// A motion-JPEG stream: JPEG frames one after another, which the ffmpeg media backend plays.
void writeMotionJpeg(const QString &path, int w, int h, int frames)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < frames; ++i) {
        QImage frame(w, h, QImage::Format_RGB32);
        // Red stays at 200 while green moves by one per frame, so the colour check holds whichever
        // frame the thumbnail is taken from.
        frame.fill(QColor(200, 40 + i, 30));
        f.write(encoded(frame, "jpeg"));
    }
}
}

TEST_F(FileTestFixture, RealThumbnailIsAFittedPngBesideTheVideo)
{
    if (qgetenv("QT_MEDIA_BACKEND") != "ffmpeg")
        GTEST_SKIP() << "needs the ffmpeg media backend";
    const QString video = outside(QStringLiteral("clip.mjpeg"));
    writeMotionJpeg(video, 640, 360, 5);
    // Kept to prove at the end that making the thumbnail left the video unchanged.
    const QByteArray before = readFile(video);

    const auto thumb = testkit::await(ImageHelper::videoThumbnail(video));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(*thumb, outside(QStringLiteral("clipimage.png")));
    QImageReader reader(*thumb);
    EXPECT_EQ(reader.format(), QByteArray("png"));
    // 640 x 360 fitted into 300 x 300 is limited by the width: 300 * 360 / 640 is 168 in whole
    // numbers, so the size is 300 x 168.
    EXPECT_EQ(reader.size(), QSize(640, 360).scaled(300, 300, Qt::KeepAspectRatio));
    const QColor centre = reader.read().pixelColor(150, 80);
    // JPEG and the colour conversion in playback are lossy, so red may be off by up to 20.
    EXPECT_NEAR(centre.red(), 200, 20);
    EXPECT_EQ(readFile(video), before);
}

TEST_F(FileTestFixture, VideoWithoutFramesGivesNull)
{
    if (qgetenv("QT_MEDIA_BACKEND") != "ffmpeg")
        GTEST_SKIP() << "needs the ffmpeg media backend";
    const QString video = outside(QStringLiteral("bad.mp4"));
    // 4096 equal bytes under a video name: the file exists and can be read, but holds no frame to
    // decode.
    writeFile(video, QByteArray(4096, 'x'));
    EXPECT_FALSE(testkit::await(ImageHelper::videoThumbnail(video)));
    // A failed attempt must not leave a thumbnail file behind.
    EXPECT_FALSE(QFileInfo::exists(outside(QStringLiteral("badimage.png"))));
    EXPECT_EQ(readFile(video).size(), 4096);
}
