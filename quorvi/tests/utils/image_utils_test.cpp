/*
 * Exercises the picture widgets and the loader behind them, from an address or asset name to the
 * pixels on screen. The network tests serve generated PNGs from a local fake server, build views
 * inside one 800-wide window and poll until a view turns loaded or failed, then check its size,
 * its disk entry and the request count. Two helpers make the input: one encodes a real picture,
 * the other forges the size in its header. The remaining tests need no server: they call the
 * decoder and its size calculation directly, or build a view and read back its options, size hint
 * and rendered pixels.
 */
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "file/network_image_cache.h"
#include "utils/image_utils.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace quorvi;
using testkit::ApiReply;

namespace {

// Encodes a single-colour picture in memory, so that a test can tell pictures apart by one pixel
// and sizes by the header.
QByteArray png(QSize size, QColor color = Qt::red)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bitwise CRC-32 as PNG chunks use it: start from all ones, feed the bits lowest first, invert at
// the end.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
        // flip the upper 24 bits as well.
        crc ^= quint8(ch);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied just when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG whose header claims `claimed` pixels (its data holds far fewer).
QByteArray pngClaiming(QSize claimed)
{
    // Starts from a real 4x4 picture so that everything except the claimed size is valid.
    QByteArray bytes = png({4, 4});
    // Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4) ...; CRC after 13 data bytes.
    qToBigEndian<quint32>(quint32(claimed.width()), bytes.data() + 16);
    qToBigEndian<quint32>(quint32(claimed.height()), bytes.data() + 20);
    // The checksum covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12, and is
    // stored right behind them at 12 + 17 = 29. It has to be computed after both sizes are
    // written, or a decoder could refuse the picture for its checksum and the size check would go
    // untested.
    qToBigEndian<quint32>(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // listening server.
        ASSERT_TRUE(server.start());
        // The loader is one shared instance that outlives each test, so it is emptied before the
        // next one counts downloads.
        NetworkImageLoader::instance().clear();
        window.resize(800, 600);
    }
    QString url(const QString &path) const { return server.baseUrl() + path; }

    // Declared before the window and therefore destroyed after it, so the server is still there
    // while the window goes.
    testkit::FakeApiServer server;
    QWidget window;
};

TEST_F(ImageCacheTest, DecodesAtTheReducedWidthAndKeepsTheFileOnDisk)
{
    server.on(QStringLiteral("img/wide.png"), ApiReply::text(png({2000, 1000}), "image/png"));
    CachedImage *view = ImageUtils::lowMemoryNetworkImage(url(QStringLiteral("img/wide.png")),
                                                          {.height = 50, .width = 100}, &window);
    window.show();
    // Placeholder until the picture is there.
    EXPECT_EQ(view->state(), CachedImage::State::loading);
    EXPECT_EQ(view->request().decodeWidth, 600); // 0.75 of the 800-wide window
    // Zero leaves this side open, to be derived from the other one.
    EXPECT_EQ(view->request().decodeHeight, 0);
    ASSERT_TRUE(testkit::waitUntil([&] { return view->state() == CachedImage::State::loaded; }));
    EXPECT_EQ(view->image().size(), QSize(600, 300));
    EXPECT_TRUE(fendal::NetworkImageCache::cachedFile(view->source()).has_value());

    // An explicit decode size wins; a second view of the same picture needs no download.
    CachedImage *small = ImageUtils::lowMemoryNetworkImage(url(QStringLiteral("img/wide.png")),
                                                           {.cacheHeight = 0, .cacheWidth = 40}, &window);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    small->show();
    ASSERT_TRUE(testkit::waitUntil([&] { return small->state() == CachedImage::State::loaded; }));
    // 40 * 1000 / 2000 = 20, so the picture was decoded anew at this size, while the request count
    // below stays at 1.
    EXPECT_EQ(small->image().size(), QSize(40, 20));
    EXPECT_EQ(server.count(QStringLiteral("img/wide.png")), 1);
}

TEST_F(ImageCacheTest, AFailedPictureShowsTheFailureBoxIsDroppedAndTriedAgainNextTime)
{
    int calls = 0;
    server.on(QStringLiteral("img/later.png"), [&](const testkit::ApiRequest &) {
        // The counter is raised before the comparison, so the first request gets the 404 and later
        // ones the picture.
        return ++calls == 1 ? ApiReply::text("gone", "text/plain", 404) : ApiReply::text(png({30, 30}), "image/png");
    });
    const QString address = url(QStringLiteral("img/later.png"));
    auto *first = ImageUtils::lowMemoryNetworkImage(address, {.height = 30, .width = 30}, &window);
    window.show();
    ASSERT_TRUE(testkit::waitUntil([&] { return first->state() == CachedImage::State::failed; }));
    // An entry left here would be found by the second view in place of a new download.
    EXPECT_FALSE(fendal::NetworkImageCache::cachedFile(address).has_value());

    auto *second = ImageUtils::lowMemoryNetworkImage(address, {.height = 30, .width = 30}, &window);
    second->show();
    ASSERT_TRUE(testkit::waitUntil([&] { return second->state() == CachedImage::State::loaded; }));
    // Two requests prove that the failure was not remembered for the address.
    EXPECT_EQ(calls, 2);
    // The first view keeps its failure: each build decides once.
    EXPECT_EQ(first->state(), CachedImage::State::failed);
}

TEST_F(ImageCacheTest, AGivenFailureViewAndPlaceholderShowByState)
{
    // The reply is labelled as a PNG, so the failure has to come from the bytes and not from the
    // declared type.
    server.on(QStringLiteral("img/broken.png"), ApiReply::text("not a picture", "image/png"));
    auto *placeholder = new QWidget;
    auto *error = new QWidget;
    auto *view = ImageUtils::lowMemoryNetworkImage(url(QStringLiteral("img/broken.png")),
                                                   {.errorWidget = error, .height = 20, .placeholder = placeholder,
                                                    .width = 20},
                                                   &window);
    window.show();
    // A widget counts as visible only when its ancestors are shown too, so these checks must
    // follow window.show().
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(error->isVisible());
    ASSERT_TRUE(testkit::waitUntil([&] { return view->state() == CachedImage::State::failed; }));
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_TRUE(error->isVisible());
    // Undecodable bytes are not kept either.
    EXPECT_FALSE(fendal::NetworkImageCache::cachedFile(view->source()).has_value());
}

TEST_F(ImageCacheTest, ThePreviousPictureStaysWhileANewAddressLoads)
{
    server.on(QStringLiteral("img/a.png"), ApiReply::text(png({10, 10}, Qt::red), "image/png"));
    // The delay holds the blue picture back long enough for the loading state to be observed.
    server.on(QStringLiteral("img/b.png"), ApiReply::text(png({10, 10}, Qt::blue), "image/png").after(200));
    auto *view = ImageUtils::lowMemoryNetworkImage(url(QStringLiteral("img/a.png")), {.height = 10, .width = 10}, &window);
    window.show();
    ASSERT_TRUE(testkit::waitUntil([&] { return view->state() == CachedImage::State::loaded; }));
    view->setSource(url(QStringLiteral("img/b.png")));
    EXPECT_EQ(view->state(), CachedImage::State::loading);
    EXPECT_EQ(view->image().pixelColor(0, 0), QColor(Qt::red));
    // This wait is meaningful because setSource() has already moved the state off loaded;
    // otherwise it would return at once with the red picture.
    ASSERT_TRUE(testkit::waitUntil([&] { return view->state() == CachedImage::State::loaded; }));
    EXPECT_EQ(view->image().pixelColor(0, 0), QColor(Qt::blue));
}

struct DecodeCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    QByteArray bytes;
    bool decodes;
};

class DecodeLimits : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLimits, OnlyPicturesWithinTheLimitsAreDecoded)
{
    const QImage image = NetworkImageLoader::decode(GetParam().bytes, 100, 0);
    EXPECT_EQ(!image.isNull(), GetParam().decodes);
}

// The two forged sizes fail for different reasons: 20000 * 20000 is 400 million pixels, over the
// limit, while 10000 * 9999 = 99,990,000 stays under 100 million and fails because the data is
// missing. The last case is a valid 8x8 picture followed by 64 MiB of zeros, so only its byte
// length can rule it out.
INSTANTIATE_TEST_SUITE_P(
    Pictures, DecodeLimits,
    ::testing::Values(DecodeCase{"small", png({20, 10}), true},
                      DecodeCase{"garbage", QByteArray("\x89PNG not really", 15), false},
                      DecodeCase{"empty", QByteArray(), false},
                      DecodeCase{"claims_400_megapixels", pngClaiming({20000, 20000}), false},
                      DecodeCase{"claims_just_under_100_megapixels_but_lies", pngClaiming({10000, 9999}), false},
                      DecodeCase{"larger_than_64_MiB", png({8, 8}) + QByteArray(64 * 1024 * 1024, '\0'), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DecodeSize, NeverLargerThanThePictureAndKeepsTheAspectRatio)
{
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({2000, 1000}, 600, 0), QSize(600, 300));
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({2000, 1000}, 0, 100), QSize(200, 100));
    // With both sides given and no covering asked for, the box is taken as it is, even though
    // 50x50 distorts a 2:1 picture.
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({2000, 1000}, 50, 50), QSize(50, 50));
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({40, 40}, 600, 0), QSize(40, 40));
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({40, 40}, 0, 0), QSize(40, 40));
    // Covering a box keeps the shape: the side that needs more decides.
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({120, 80}, 40, 40, true), QSize(60, 40));
    // The factors are 40 / 80 = 0.5 and 40 / 120 = 0.33; the larger one wins, giving 40x60.
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({80, 120}, 40, 40, true), QSize(40, 60));
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({120, 80}, 60, 20, true), QSize(60, 40));
    // Covering 40x40 would take a factor of 2, but pictures are not enlarged, so the size stays
    // 30x20.
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor({30, 20}, 40, 40, true), QSize(30, 20));
}

TEST(ImageUtilsAssets, PathsSizesAndTheMissingAssetMark)
{
    EXPECT_EQ(ImageUtils::imageWebpResStr(QStringLiteral("a")), QStringLiteral("assets/common/images/a.webp"));
    EXPECT_EQ(ImageUtils::liquidPngResStr(QStringLiteral("a")), QStringLiteral("assets/common/liquid/images/a.png"));
    EXPECT_EQ(ImageUtils::desktopImagePngResStr(QStringLiteral("a")), QStringLiteral("assets/desktop/images/a.png"));

    // The height comes before the width in this call, hence the 20x2 hint. Without a parent the
    // view belongs to the unique_ptr.
    std::unique_ptr<AssetImageView> search(ImageUtils::desktopAssetsImageWebp(QStringLiteral("pc_msg_search"), 2, 20));
    EXPECT_TRUE(search->isLoaded());
    EXPECT_EQ(search->sizeHint(), QSize(20, 2));

    std::unique_ptr<AssetImageView> missing(ImageUtils::assetsImageWebp(QStringLiteral("no_such_picture"), {.width = 33}));
    EXPECT_FALSE(missing->isLoaded());
    // With one side given, a missing picture takes a square of that side.
    EXPECT_EQ(missing->sizeHint(), QSize(33, 33));
    QImage canvas(33, 33, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    missing->resize(33, 33);
    missing->render(&canvas);
    // The canvas began transparent, so a strongly red pixel can only be the drawn mark. The loops
    // stop at the first one.
    bool red = false;
    for (int y = 0; y < 33 && !red; ++y)
        for (int x = 0; x < 33 && !red; ++x)
            red = canvas.pixelColor(x, y).red() > 200 && canvas.pixelColor(x, y).green() < 120;
    EXPECT_TRUE(red);

    // The liquid pictures are never tinted.
    std::unique_ptr<AssetImageView> liquid(ImageUtils::assetsLiquidPng(QStringLiteral("empty_state"), {.color = QColor(Qt::red)}));
    // The requested tint is removed from the options themselves, not just skipped while drawing.
    EXPECT_FALSE(liquid->options().color.has_value());

    // A box of both sides, decoded only when drawn: laid out at its size, drawn tinted; missing,
    // the mark.
    std::unique_ptr<AssetImageView> boxed(ImageUtils::desktopAssetsImageWebp(QStringLiteral("pc_msg_search"), 30, 30, QColor(Qt::red)));
    EXPECT_EQ(boxed->sizeHint(), QSize(30, 30));
    QImage drawn(30, 30, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    boxed->resize(30, 30);
    boxed->render(&drawn);
    // Counts pixels that carry the tint. The mark for a missing picture is red as well, so
    // isLoaded() below is needed to show that the picture itself was drawn.
    int tinted = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            tinted += drawn.pixelColor(x, y).alpha() > 0 && drawn.pixelColor(x, y).red() > 200 && drawn.pixelColor(x, y).green() < 60 ? 1 : 0;
    EXPECT_GT(tinted, 0);
    EXPECT_TRUE(boxed->isLoaded());
    std::unique_ptr<AssetImageView> boxedMissing(ImageUtils::assetsImageWebp(QStringLiteral("no_such_picture"), {.height = 10, .width = 20}));
    // With both sides given, the missing picture keeps the box and does not become a square.
    EXPECT_EQ(boxedMissing->sizeHint(), QSize(20, 10));
    EXPECT_FALSE(boxedMissing->isLoaded());
}

// An explicit 0 arrives as a radius that is present and zero, while leaving it out keeps the
// option empty. Merging the two would make square corners impossible to ask for.
TEST(ImageUtilsNetwork, OnlyAnAbsentRadiusGivesTheBoxesTheirFive)
{
    std::unique_ptr<CachedImage> square(ImageUtils::lowMemoryNetworkImage(QStringLiteral("https://x/a.png"), {.radius = 0}));
    ASSERT_TRUE(square->options().radius.has_value());
    EXPECT_TRUE(square->options().radius->isZero());
    std::unique_ptr<CachedImage> plain(ImageUtils::lowMemoryNetworkImage(QStringLiteral("https://x/a.png")));
    EXPECT_FALSE(plain->options().radius.has_value());
    std::unique_ptr<CachedImage> tiny(ImageUtils::networkImage(QStringLiteral("https://x/a.png")));
    // No size was given, so this is the default box of networkImage().
    EXPECT_EQ(tiny->size(), QSize(12, 12));
    EXPECT_EQ(tiny->key(), QStringLiteral("https://x/a.png"));
}

} // namespace
