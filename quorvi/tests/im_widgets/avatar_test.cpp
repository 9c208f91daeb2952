/*
 * Exercises the picture widgets with a real file in the temp directory, raw pixel bytes and a fake
 * HTTP server. Two parameterised suites run one test body over a table: which widget a source
 * string leads to, and how a group mosaic splits its square box. Where loading finishes later, the
 * tests poll with testkit::waitUntil until a state or an image arrives, and only then read the
 * result. Checks on which widget was built need no waiting, since the content is there once the
 * constructor has returned.
 */
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "im_widgets/common_avatar_widget.h"
#include "im_widgets/image_load.h"
#include "im_widgets/rgba_image.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorvi;
using testkit::ApiReply;

namespace {

// One row of the source table. `name` becomes the suffix of the test's name, so it must be unique
// and hold only letters, digits and underscores, as GoogleTest requires.
struct SourceCase {
    const char *name;
    // No value, an empty string and the text "null" are separate ways of having no picture, and
    // the table expects the default icon for each of them.
    std::optional<QString> source;
    bool isGroup;
    ImageLoad::Source kind;
    const char *shows; // asset path of the default icon, or empty
    // Only the own_file row sets this. It has the same path as absolute_path, so the flag alone
    // decides between the file's picture and the default icon.
    bool localFile = false; // the caller says the source is a file of its own
};

class ImageLoadSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ImageLoadSource, ChoosesThePictureByItsSource)
{
    const SourceCase &c = GetParam();
    ImageLoad view(c.source, 8, 40, 40, {.isGroup = c.isGroup, .localFile = c.localFile});
    EXPECT_EQ(view.kind(), c.kind);
    EXPECT_EQ(view.size(), QSize(40, 40));
    if (c.kind == ImageLoad::Source::defaultIcon) {
        // qobject_cast gives null for a widget of another class, so this checks the type as well;
        // ASSERT_NE ends the test before a null could be dereferenced.
        auto *icon = qobject_cast<AssetImageView *>(view.content());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->path(), QString::fromLatin1(c.shows));
        EXPECT_TRUE(icon->isLoaded());
        EXPECT_EQ(icon->options().radius, BorderRadius::circular(8));
    } else {
        auto *image = qobject_cast<CachedImage *>(view.content());
        ASSERT_NE(image, nullptr);
        // Dereferencing the optional is valid because the rows that expect a network or file
        // picture all carry a source. A new row of either kind must do so too.
        EXPECT_EQ(image->source(), *c.source);
        EXPECT_EQ(image->options().radius, BorderRadius::circular(8));
        // A network picture falls back on the default icon.
        EXPECT_EQ(image->errorWidget() != nullptr, c.kind == ImageLoad::Source::network);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ImageLoadSource,
    ::testing::Values(
        SourceCase{"absent", std::nullopt, false, ImageLoad::Source::defaultIcon, "assets/common/images/login_avatar.png"},
        SourceCase{"empty", QString(), false, ImageLoad::Source::defaultIcon, "assets/common/images/login_avatar.png"},
        SourceCase{"null_text", QStringLiteral("null"), false, ImageLoad::Source::defaultIcon,
                   "assets/common/images/login_avatar.png"},
        SourceCase{"null_group", QStringLiteral("null"), true, ImageLoad::Source::defaultIcon,
                   "assets/common/images/login_avatar_group.png"},
        SourceCase{"secure_address", QStringLiteral("https://cdn.example/a.png"), false, ImageLoad::Source::network, ""},
        SourceCase{"plain_address", QStringLiteral("http://cdn.example/a.png"), true, ImageLoad::Source::network, ""},
        // A path from a message or the server names no file that is read.
        SourceCase{"absolute_path", QStringLiteral("/tmp/picture.png"), false, ImageLoad::Source::defaultIcon,
                   "assets/common/images/login_avatar.png"},
        SourceCase{"address_lookalike", QStringLiteral("http/../picture.png"), false, ImageLoad::Source::defaultIcon,
                   "assets/common/images/login_avatar.png"},
        SourceCase{"own_file", QStringLiteral("/tmp/picture.png"), false, ImageLoad::Source::file, "", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImageLoadFile, ShowsALocalFileAtItsSizeAndClipsWithGivenCorners)
{
    const QString path = QDir::temp().filePath(QStringLiteral("image_load_test.png"));
    // Twice as wide as it is tall and far larger than either box below, so both the scaling down
    // and the kept shape show in the decoded size.
    QImage picture(400, 200, QImage::Format_ARGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(path));
    QWidget window;
    // A path shows only when the caller says it is a file of its own; from anyone else it is
    // the default picture.
    EXPECT_EQ((ImageLoad(path, 4, 40, 20)).kind(), ImageLoad::Source::defaultIcon);
    // Four different corners would reveal a mix-up in their order. They also differ from the
    // uniform radius 4 in the second argument, so the later check shows that borderRadius takes
    // precedence over it.
    ImageLoad *view = new ImageLoad(path, 4, 40, 20, {.borderRadius = BorderRadius{1, 2, 3, 4}, .localFile = true}, &window);
    window.show();
    auto *image = qobject_cast<CachedImage *>(view->content());
    ASSERT_TRUE(testkit::waitUntil([&] { return image->state() == CachedImage::State::loaded; }));
    // Decoded at the size shown, not at the file's.
    EXPECT_LE(image->image().width(), 40 * window.devicePixelRatio());
    EXPECT_EQ(image->options().radius, (BorderRadius{1, 2, 3, 4}));
    // In a box of another shape the picture keeps its own and covers the box.
    ImageLoad *square = new ImageLoad(path, 20, 40, 40, {.localFile = true}, &window);
    square->show();
    auto *squareImage = qobject_cast<CachedImage *>(square->content());
    ASSERT_TRUE(testkit::waitUntil([&] { return squareImage->state() == CachedImage::State::loaded; }));
    const qreal dpr = window.devicePixelRatio();
    // Covering 40x40 takes the larger of 40/400 and 40/200, so the scale is 0.2 and 400x200
    // becomes 80x40. The device pixel ratio multiplies that and fractions round up: a ratio of
    // 1.25 gives 100x50.
    EXPECT_EQ(squareImage->image().size(), QSize(int(std::ceil(80 * dpr)), int(std::ceil(40 * dpr))));
    QFile::remove(path);
}

struct MosaicCase {
    int count;
    // Side of a square cell in a box of 40 with a gap of 2: two across give (40 - 2) / 2 = 19,
    // three across give (40 - 2 * 2) / 3 = 12.
    qreal cell;
    QList<int> rows; // cells per row, top to bottom
};

class Mosaic : public ::testing::TestWithParam<MosaicCase> {};

TEST_P(Mosaic, RowsCellsAndCentring)
{
    const MosaicCase &c = GetParam();
    const QList<QRectF> cells = CommonAvatarWidget::avatarGroup(c.count, 40, 2);
    QList<int> rows;
    // No cell is expected at this height, so the first cell opens a row. Without that, rows.last()
    // would be called on an empty list.
    qreal lastY = -1;
    for (const QRectF &r : cells) {
        EXPECT_EQ(r.width(), c.cell);
        EXPECT_EQ(r.height(), c.cell);
        EXPECT_GE(r.left(), 0);
        EXPECT_LE(r.right(), 40);
        // Relies on the cells coming row by row: a changed top starts a new count. Five cells are
        // counted as 2 and then 3.
        if (r.top() != lastY) {
            rows.append(0);
            lastY = r.top();
        }
        ++rows.last();
    }
    EXPECT_EQ(rows, c.rows);
    // Rows together in the vertical middle.
    const qreal top = cells.first().top(), bottom = cells.last().bottom();
    // The space above the first row must equal the space below the last one; the tolerance absorbs
    // floating-point rounding.
    EXPECT_NEAR(top, 40 - bottom, 1e-9);
    // A short first row stands in the middle.
    if (c.rows.size() > 1 && c.rows.first() < c.rows.last()) {
        const qreal left = cells.first().left();
        // Index of the last cell in the first row: eight cells make rows of 2, 3 and 3, so it is
        // cell 1.
        const qreal right = cells[c.rows.first() - 1].right();
        EXPECT_NEAR(left, 40 - right, 2.0); // the half-cell margins leave the row 2 off centre
    }

    // The widget limits the count at both ends: no avatars still give one cell, and ten or twelve
    // give nine.
    CommonAvatarWidget widget(QStringList(c.count, QString()), 40, 2);
    EXPECT_EQ(widget.cells().size(), std::max(1, std::min(c.count, 9)));
    EXPECT_EQ(widget.size(), QSize(40, 40));
}

INSTANTIATE_TEST_SUITE_P(Counts, Mosaic,
                         ::testing::Values(MosaicCase{0, 40, {1}}, MosaicCase{1, 40, {1}}, MosaicCase{2, 19, {2}},
                                           MosaicCase{3, 19, {1, 2}}, MosaicCase{4, 19, {2, 2}},
                                           MosaicCase{5, 12, {2, 3}}, MosaicCase{6, 12, {3, 3}},
                                           MosaicCase{7, 12, {1, 3, 3}}, MosaicCase{8, 12, {2, 3, 3}},
                                           MosaicCase{9, 12, {3, 3, 3}}, MosaicCase{10, 12, {3, 3, 3}},
                                           MosaicCase{12, 12, {3, 3, 3}}),
                         [](const auto &info) { return std::to_string(info.param.count); });

TEST(CommonAvatarWidget, ShowsTheFirstNineAndTheDefaultAvatarForAFailedOne)
{
    testkit::FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.on(QStringLiteral("img/missing.png"), ApiReply::text("no", "text/plain", 404));
    QStringList avatars;
    // The number after the question mark makes every address different, so comparing with
    // avatars[8] proves that the last cell holds the ninth one.
    for (int i = 0; i < 12; ++i)
        avatars << server.baseUrl() + QStringLiteral("img/missing.png?%1").arg(i);
    QWidget window;
    auto *widget = new CommonAvatarWidget(avatars, 40, 2, &window);
    // isVisible() is true only when the ancestors are shown too, so the fallback check below
    // depends on this call.
    window.show();
    ASSERT_EQ(widget->cells().size(), 9);
    auto *last = qobject_cast<CachedImage *>(static_cast<AvatarView *>(widget->cells().last())->content());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->source(), avatars[8]);
    ASSERT_TRUE(testkit::waitUntil([&] { return last->state() == CachedImage::State::failed; }));
    auto *fallback = qobject_cast<AssetImageView *>(last->errorWidget());
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fallback->isVisible());
    EXPECT_EQ(fallback->path(), QStringLiteral("assets/common/images/default_avatar.webp"));

    // An empty list: one round default avatar of the whole size.
    CommonAvatarWidget single({}, 40, 2);
    ASSERT_EQ(single.cells().size(), 1);
    auto *asset = qobject_cast<AssetImageView *>(static_cast<AvatarView *>(single.cells().first())->content());
    ASSERT_NE(asset, nullptr);
    // Radius 20 is half the side of 40, which makes the square a circle.
    EXPECT_EQ(asset->options().radius, BorderRadius::circular(20));
}

TEST(CommonEmojiWidget, EmptyAddressShowsTheDefaultPicture)
{
    QWidget window;
    auto *emoji = new CommonEmojiWidget(QString(), 80, 8, &window);
    window.show();
    EXPECT_EQ(emoji->size(), QSize(80, 80));
    // With no address there is nothing to wait for: the state is expected to be failed straight
    // away.
    EXPECT_EQ(emoji->image()->state(), CachedImage::State::failed);
    EXPECT_TRUE(emoji->image()->errorWidget()->isVisible());
}

TEST(RgbaImage, DecodesOnceDropsBadPixelsAndAViewClosedEarly)
{
    // Four bytes a pixel for 3 by 2 pixels, 24 bytes in all. The loop fills the first and fourth
    // byte of each pixel, which must come out as opaque red.
    QByteArray pixels(4 * 3 * 2, '\0');
    for (int i = 0; i < pixels.size(); i += 4) {
        pixels[i] = char(255); // red
        pixels[i + 3] = char(255);
    }
    // Decoded on a worker: a small picture may be ready before the view's constructor returns.
    RgbaImage good(pixels, 3, 2);
    ASSERT_TRUE(testkit::waitUntil([&] { return good.image().has_value(); }));
    EXPECT_EQ(good.image()->size(), QSize(3, 2));
    EXPECT_EQ(good.image()->pixelColor(0, 0), QColor(Qt::red));

    // Ten bytes where 3 by 2 pixels need 24, so no image may ever appear.
    RgbaImage tooFew(pixels.left(10), 3, 2);
    auto *early = new RgbaImage(pixels, 3, 2);
    int rebuilt = 0;
    // This test runs no event loop between creating and deleting the view, and deletion ends the
    // connection, so a result still on its way must not reach the counter.
    QObject::connect(early, &RgbaImage::imageChanged, [&] { ++rebuilt; });
    delete early;
    // Started last. Waiting for it runs the event loop, which gives late results of the two views
    // above a chance to arrive before the checks. It also shows that 24 bytes are accepted where 1
    // by 1 needs only four.
    RgbaImage marker(pixels, 1, 1);
    ASSERT_TRUE(testkit::waitUntil([&] { return marker.image().has_value(); }));
    EXPECT_FALSE(tooFew.image().has_value());
    EXPECT_EQ(rebuilt, 0);
}

TEST(PcViews, SearchIconAndNoDataView)
{
    PcCommonSearchIcon icon;
    EXPECT_EQ(icon.size(), QSize(20, 20));
    PcNoDataView empty;
    EXPECT_EQ(empty.minimumWidth(), 167);
    // Equal minimum and maximum fix the width, while the vertical policy lets the height grow with
    // the space on offer.
    EXPECT_EQ(empty.maximumWidth(), 167);
    EXPECT_EQ(empty.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

} // namespace
