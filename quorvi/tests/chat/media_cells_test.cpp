/*
 * Checks the picture and video cells of the chat: the box each message gets, the source it is
 * drawn from, when a ring, mark, placeholder or caption shows, and what a click starts. The
 * helpers build messages with addresses on the test server, `make` turns a message into a cell,
 * and the tests read the cell's state back. Cells and tests meet in the progress entries, which
 * are keyed by message id, and in the message itself, whose local path, send status and burn flag
 * steer the cell. Decodes and downloads end later, so their outcome is awaited before it is
 * checked.
 */
#include "media_fixture.h"

#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/pc_chat_image_body.h"
#include "features/chat/cells/pc_chat_video_body.h"
#include "im_widgets/image_load.h"
#include "theme/icon_utils.h"
#include "utils/image_views.h"
#include "utils/network_image_loader.h"
#include "testkit/test_env.h"

#include <QDir>
#include <sys/inotify.h>
#include <unistd.h>

namespace chattest {
namespace {

using fendal::MessageSendStatus;

// ---- fitting ----

struct FitCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the list and hold
    // letters, digits and underscores alone.
    const char *name;
    qint64 width;
    qint64 height;
    // The longest width or height the fitted box may have.
    qreal limit;
    // The expected box; {0, 0} stands for a message without a usable size.
    QSizeF fitted;
};

class FitMedia : public ::testing::TestWithParam<FitCase> {};

// The longer side is brought down to the limit and the other follows: 1920 x 1080 within 230 gives
// 230 x (1080 * 230 / 1920) = 230 x 129.375. The result keeps its fraction, hence the comparison
// with a tolerance.
TEST_P(FitMedia, KeepsTheShapeWithinTheLimit)
{
    const FitCase &c = GetParam();
    const QSizeF fitted = MediaCellGeometry::fittedSize(c.width, c.height, c.limit);
    EXPECT_NEAR(fitted.width(), c.fitted.width(), 0.01);
    EXPECT_NEAR(fitted.height(), c.fitted.height(), 0.01);
}

// A picture already within the limit is not enlarged (200 x 100 stays), and one zero or negative
// side is enough to make the whole size empty. The huge case keeps its 2:1 shape, so the
// arithmetic must bear sides of a billion.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FitMedia,
    ::testing::Values(FitCase{"landscape", 1000, 500, 290, {290, 145}}, FitCase{"small", 200, 100, 290, {200, 100}},
                      FitCase{"portrait", 500, 1000, 290, {145, 290}}, FitCase{"no_size", 0, 0, 290, {0, 0}},
                      FitCase{"negative", -10, 400, 290, {0, 0}}, FitCase{"zero_height", 400, 0, 290, {0, 0}},
                      FitCase{"huge", 1'000'000'000, 500'000'000, 290, {290, 145}},
                      FitCase{"video_hd", 1920, 1080, 230, {230, 129.375}}),
    [](const auto &info) { return std::string(info.param.name); });

// Extra information is JSON text from the message, so a field may have the wrong type ("wide" for
// a width) or the whole may be an array. Both must end in an empty size, the same answer as for a
// missing one.
TEST(FitMediaExtra, ASizeThatIsNoNumberOrExtraInformationThatIsNoObjectHasNoSize)
{
    const auto m = MessageModel::create(QStringLiteral("x"), fendal::MessageFields{.extraInfo = QStringLiteral("{\"width\":\"wide\",\"height\":10}")});
    EXPECT_EQ(MediaCellGeometry::fittedSize(*m, 290), QSizeF(0, 0));
    m->extraInfo = QStringLiteral("[1,2]");
    EXPECT_EQ(MediaCellGeometry::fittedSize(*m, 290), QSizeF(0, 0));
}

TEST(DecodeBudget, APictureIsDecodedWithinTheBudget)
{
    // The sizes cover a usual photo, one that matches the box, a huge square and a sliver. Scaling
    // 1 x 90000 down could round the width to 0, which is why both sides are also checked to be at
    // least 1.
    for (const QSize natural : {QSize(4000, 3000), QSize(290, 145), QSize(20000, 20000), QSize(1, 90000)}) {
        const QSize size = NetworkImageLoader::decodeSizeFor(natural, 290, 145, true, PcChatImageBody::kDecodeBudgetBytes);
        // Four bytes a pixel; the product is taken in 64 bits so that a large size cannot overflow
        // int and slip under the budget.
        EXPECT_LE(qint64(size.width()) * size.height() * 4, PcChatImageBody::kDecodeBudgetBytes) << natural.width();
        EXPECT_GE(size.width(), 1);
        EXPECT_GE(size.height(), 1);
    }
    // Within the budget already: the box's size.
    EXPECT_EQ(NetworkImageLoader::decodeSizeFor(QSize(200, 100), 200, 100, true, PcChatImageBody::kDecodeBudgetBytes),
              QSize(200, 100));
}

// ---- pictures ----

class ImageCellTest : public MediaTest {
protected:
    // A width or height of 0 is left out of the extra information, so picture(0, 0) is a message
    // of unknown size rather than one that states zero. The small copy's address is there in every
    // case; a test that needs a picture without one calls media() directly.
    MessageModelPtr picture(qint64 w, qint64 h, const QString &sender = kPeer)
    {
        QJsonObject e{{QStringLiteral("smallImageUrl"), served(QStringLiteral("small.png"))}};
        if (w)
            e.insert(QStringLiteral("width"), w);
        if (h)
            e.insert(QStringLiteral("height"), h);
        return media(2, sender, {.url = served(QStringLiteral("big.png")), .extraInfo = extra(e)});
    }
};

// 1000 x 500 is scaled by 0.29 to 290 x 145, while 200 x 100 keeps its size. The small copy is the
// source here although the message also carries the big address.
TEST_F(ImageCellTest, ThePictureLiesInItsFittedBox)
{
    auto *landscape = make<PcChatImageBody>(picture(1000, 500));
    EXPECT_EQ(landscape->media()->size(), QSize(290, 145));
    EXPECT_EQ(landscape->shown(), PcChatImageBody::Shown::network);
    EXPECT_EQ(landscape->source(), served(QStringLiteral("small.png")));
    auto *small = make<PcChatImageBody>(picture(200, 100));
    EXPECT_EQ(small->media()->size(), QSize(200, 100));
    // Without a size in the message there is no box to compute beforehand, so the cell can do no
    // more than cap both sides at 290.
    auto *unknown = make<PcChatImageBody>(picture(0, 0));
    EXPECT_LE(unknown->media()->maximumWidth(), 290);
    EXPECT_LE(unknown->media()->maximumHeight(), 290);
    EXPECT_EQ(unknown->picture()->maximumSize(), QSize(290, 290));
}

TEST_F(ImageCellTest, APresentLocalFileIsShownAndAVanishedOneFallsBackToTheSmallPicture)
{
    const MessageModelPtr m = picture(400, 200, kMe);
    m->recordedLocalPath = ownPicture(QStringLiteral("local-400.png"), QSize(400, 200));
    auto *cell = make<PcChatImageBody>(m);
    EXPECT_EQ(cell->shown(), PcChatImageBody::Shown::local);
    EXPECT_EQ(cell->source(), *m->recordedLocalPath);
    // Decoded off the event loop within the budget.
    ASSERT_TRUE(testkit::waitUntil([&] { return cell->picture()->state() != CachedImage::State::loading; }));
    EXPECT_EQ(cell->picture()->state(), CachedImage::State::loaded);
    EXPECT_LE(cell->picture()->image().sizeInBytes(), PcChatImageBody::kDecodeBudgetBytes);

    // A new message takes over the same path, so the second cell makes its choice with the file
    // already gone.
    QFile::remove(*m->recordedLocalPath);
    const MessageModelPtr again = picture(400, 200, kMe);
    again->recordedLocalPath = m->recordedLocalPath;
    auto *rebuilt = make<PcChatImageBody>(again);
    EXPECT_EQ(rebuilt->source(), served(QStringLiteral("small.png")));
}

TEST_F(ImageCellTest, APictureWithoutASmallCopyShowsItsOwnAddress)
{
    const MessageModelPtr m = media(2, kPeer, {.url = served(QStringLiteral("only.png")), .extraInfo = extra({{QStringLiteral("width"), 10}})});
    EXPECT_EQ(make<PcChatImageBody>(m)->source(), served(QStringLiteral("only.png")));
}

struct BadPictureFile {
    const char *name;
    QByteArray bytes;
};

// ImageCellTest already brings the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would add that base a second time.
class BadLocalPicture : public ImageCellTest, public ::testing::WithParamInterface<BadPictureFile> {};

// The cell still counts as showing a local file, because the file is there; that it cannot be used
// appears in the picture's own state, which must turn to failed and leave a null image.
TEST_P(BadLocalPicture, ShowsThePlaceholderWithoutADecode)
{
    const MessageModelPtr m = picture(300, 300, kMe);
    m->recordedLocalPath = ownFile(QStringLiteral("bad-%1.png").arg(QLatin1String(GetParam().name)), GetParam().bytes);
    auto *cell = make<PcChatImageBody>(m);
    ASSERT_EQ(cell->shown(), PcChatImageBody::Shown::local);
    ASSERT_TRUE(testkit::waitUntil([&] { return cell->picture()->state() != CachedImage::State::loading; }));
    EXPECT_EQ(cell->picture()->state(), CachedImage::State::failed);
    EXPECT_TRUE(cell->picture()->image().isNull());
}

// 40 bytes hold the 8-byte PNG signature, the 25-byte header chunk and 7 bytes of what follows:
// the type and size can be read, the pixels cannot.
QByteArray truncatedPng()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.left(40);
}

// The header of a PNG that claims 20,000 x 20,000 pixels and holds none.
QByteArray giantPngHeader()
{
    QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // Written twice, for width and height, highest byte first as PNG wants it: 20000 is 0x4E20, so
    // each side becomes 00 00 4E 20. At four bytes a pixel such a picture would take 1.6 GB.
    const quint32 side = 20000;
    for (int i = 0; i < 2; ++i)
        bytes.append(char(side >> 24)).append(char(side >> 16)).append(char(side >> 8)).append(char(side));
    bytes.append(QByteArray::fromHex("0806000000"));
    bytes.append(QByteArray(4, '\0'));
    return bytes;
}

// GoogleTest evaluates these values while it registers the tests, before a fixture is set up, so
// the functions that make the bytes cannot rely on fixture state.
INSTANTIATE_TEST_SUITE_P(Files, BadLocalPicture,
                         ::testing::Values(BadPictureFile{"not_a_picture", "plain text, no picture"},
                                           BadPictureFile{"cut_short", truncatedPng()},
                                           BadPictureFile{"giant", giantPngHeader()}),
                         [](const auto &info) { return std::string(info.param.name); });

// The ring needs both conditions, an own message and the sending status; the two cells at the end
// each miss one of them.
TEST_F(ImageCellTest, OnlyAnOwnPictureBeingSentShowsTheRing)
{
    const MessageModelPtr own = picture(400, 300, kMe);
    own->sendStatus = qint64(MessageSendStatus::sending);
    auto *sending = make<PcChatImageBody>(own);
    EXPECT_TRUE(sending->showsProgress());
    // The entry is found by message id, and the cell built before this update must follow it.
    progress().updateProgress(own->id, 0.25);
    EXPECT_DOUBLE_EQ(sending->progressView()->progress(), 0.25);
    // The ring lies in the middle of the picture.
    EXPECT_EQ(sending->progressView()->geometry().center(), QRect(QPoint(0, 0), sending->media()->size()).center());

    const MessageModelPtr received = picture(400, 300);
    received->sendStatus = qint64(MessageSendStatus::sending);
    EXPECT_FALSE(make<PcChatImageBody>(received)->showsProgress());
    const MessageModelPtr sent = picture(400, 300, kMe);
    sent->sendStatus = qint64(MessageSendStatus::sendSuccess);
    EXPECT_FALSE(make<PcChatImageBody>(sent)->showsProgress());
}

TEST_F(ImageCellTest, AReceivedBurnPictureShowsItsPlaceholderAndAClickOpensThePreviewAndStartsTheCountdown)
{
    const MessageModelPtr m = picture(1000, 500);
    m->isBurn = 1;
    m->text = QStringLiteral("secret caption");
    // The chat's list holds this message alone, which is the 1 expected from the preview's list
    // below.
    pc->messageList.set({m});
    auto *cell = make<PcChatImageBody>(m);
    EXPECT_EQ(cell->shown(), PcChatImageBody::Shown::burnReceived);
    ASSERT_NE(cell->burnPlaceholder(), nullptr);
    // The placeholder has a size of its own; the 1000 x 500 of the message would have given 290 x
    // 145.
    EXPECT_EQ(cell->media()->size(), QSize(120, 84));
    EXPECT_EQ(cell->burnPlaceholder()->text(), tr("click_to_view"));
    EXPECT_EQ(cell->burnPlaceholder()->asset(), QStringLiteral("read_receive_image"));

    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->media()->geometry().center());
    ASSERT_EQ(preview->shown.size(), 1);
    EXPECT_EQ(preview->shown.first(), m);
    EXPECT_EQ(preview->lists.first(), 1);
    // A missing entry reads as 0, so a positive value shows that the click wrote the expiry into
    // the message's extra information.
    EXPECT_GT(m->extraInfoMap().value(QLatin1String("burnExpireTime")).toInteger(), 0);
    // The row keeps the placeholder.
    cell->setMessage(m);
    EXPECT_EQ(cell->shown(), PcChatImageBody::Shown::burnReceived);

    const MessageModelPtr own = picture(1000, 500, kMe);
    own->isBurn = 1;
    EXPECT_EQ(make<PcChatImageBody>(own)->burnPlaceholder()->asset(), QStringLiteral("read_image_default"));
}

TEST_F(ImageCellTest, TheCaptionFollowsThePicture)
{
    const MessageModelPtr m = picture(300, 200);
    m->text = QStringLiteral("Team dinner view");
    auto *cell = make<PcChatImageBody>(m);
    // isVisibleTo() asks whether the caption would show if the cell did, so the answer does not
    // depend on the cell being on screen.
    EXPECT_TRUE(cell->caption()->isVisibleTo(cell));
    EXPECT_EQ(cell->caption()->text(), QStringLiteral("Team dinner view"));
    // QRect::bottom() is the last row inside the box (y + height - 1), so a caption that starts
    // right under the picture passes.
    EXPECT_GE(cell->caption()->y(), cell->media()->geometry().bottom());
}

TEST_F(ImageCellTest, LeavingTheCellDropsTheProgressEntryUnlessSomeoneStillListens)
{
    const MessageModelPtr m = picture(300, 200, kMe);
    auto *cell = make<PcChatImageBody>(m);
    EXPECT_TRUE(progress().contains(m->id));
    delete cell;
    EXPECT_FALSE(progress().contains(m->id));

    // A card listening keeps the entry, and hears the download on.
    const MessageModelPtr held = picture(300, 200, kMe);
    // Holding this shared value is what counts as listening. The cell then leaves the entry by
    // taking another message instead of being deleted. Had the entry been dropped and made anew,
    // the card would keep the old value and miss the 0.5.
    const std::shared_ptr<fendal::ProgressValue> card = progress().getProgress(held->id);
    auto *other = make<PcChatImageBody>(held);
    other->setMessage(picture(300, 200));
    EXPECT_TRUE(progress().contains(held->id));
    progress().updateProgress(held->id, 0.5);
    EXPECT_DOUBLE_EQ(card->value(), 0.5);
}

// ---- videos ----

class VideoCellTest : public MediaTest {
protected:
    // As with pictures, a zero side is left out. The file name serves as both address and name, so
    // a test that scripts the server's answer for "files/..." must pass the same name here.
    MessageModelPtr video(qint64 w, qint64 h, const QString &sender = kPeer, const QString &file = QStringLiteral("clip.avi"))
    {
        QJsonObject e{{QStringLiteral("videoThumbUrl"), served(QStringLiteral("thumb.jpg"))}};
        if (w)
            e.insert(QStringLiteral("width"), w);
        if (h)
            e.insert(QStringLiteral("height"), h);
        return media(3, sender, {.url = served(file), .fileName = file, .extraInfo = extra(e)});
    }
};

// The fitted 230 x 129.375 becomes 230 x 129 in whole pixels. Width decides whether there is a
// thumbnail at all: with 0 x 1080 the box shrinks to the mark's area, though a thumbnail address
// is present.
TEST_F(VideoCellTest, TheThumbnailIsFittedAndAVideoWithoutWidthShowsOnlyItsMark)
{
    auto *hd = make<PcChatVideoBody>(video(1920, 1080));
    ASSERT_NE(hd->thumbnail(), nullptr);
    EXPECT_EQ(hd->thumbnail()->size(), QSize(230, 129));
    EXPECT_EQ(hd->mark(), PcChatVideoBody::Mark::download);
    EXPECT_EQ(hd->markView()->size(), QSize(40, 40));

    auto *sizeless = make<PcChatVideoBody>(video(0, 1080));
    EXPECT_EQ(sizeless->thumbnail(), nullptr);
    EXPECT_EQ(sizeless->media()->size(), QSize(PcChatVideoBody::kMarkArea, PcChatVideoBody::kMarkArea));
    EXPECT_EQ(sizeless->mark(), PcChatVideoBody::Mark::download);

    // No thumbnail yet: the waiting box alone, its caption too waits for the thumbnail.
    const MessageModelPtr bare = media(3, kPeer, {.text = QStringLiteral("Clip of the hike"), .url = served(QStringLiteral("x.avi"))});
    // This message has no extra information, so the thumbnail's address is missing too, unlike in
    // the sizeless case above, which may already offer its download.
    auto *waiting = make<PcChatVideoBody>(bare);
    EXPECT_TRUE(waiting->showsLoading());
    EXPECT_EQ(waiting->media()->size(), QSize(150, 150));
    EXPECT_EQ(waiting->mark(), PcChatVideoBody::Mark::none);
    EXPECT_FALSE(waiting->caption()->isVisibleTo(waiting));
}

// The file is no playable video; its presence at the recorded path is enough for the play mark,
// and a tap then goes to the preview instead of starting a download.
TEST_F(VideoCellTest, AVideoOnDiskShowsThePlayMarkAndOpensInThePreview)
{
    const MessageModelPtr m = video(640, 360);
    m->recordedLocalPath = ownFile(QStringLiteral("clip-on-disk.avi"), "RIFF video");
    pc->messageList.set({m});
    auto *cell = make<PcChatVideoBody>(m);
    EXPECT_EQ(cell->localVideoPath(), *m->recordedLocalPath);
    EXPECT_EQ(cell->mark(), PcChatVideoBody::Mark::play);
    EXPECT_EQ(cell->markView()->size(), QSize(30, 30));
    cell->onTap();
    ASSERT_EQ(preview->shown.size(), 1);
    EXPECT_EQ(preview->shown.first(), m);
}

TEST_F(VideoCellTest, AClickDownloadsWithTheRingAndASecondCancels)
{
    // The answer is held back for 400 ms so that the second tap arrives while the download is
    // still running.
    server.on(QStringLiteral("files/slow.avi"), testkit::ApiReply::text("RIFF slow video", "video/x-msvideo").after(400));
    const MessageModelPtr m = video(640, 360, kPeer, QStringLiteral("slow.avi"));
    auto *cell = make<PcChatVideoBody>(m);
    ASSERT_EQ(cell->mark(), PcChatVideoBody::Mark::download);
    cell->onTap();
    // The download runs: the mark gives way while the file service reports it.
    ASSERT_TRUE(testkit::waitUntil([&] { return m->isDownloading().value(); }));
    EXPECT_EQ(cell->mark(), PcChatVideoBody::Mark::none);
    // Set by hand, so the ring can be checked without waiting for the transfer to report a value.
    progress().updateProgress(m->id, 0.3);
    EXPECT_TRUE(cell->showsProgress());
    EXPECT_EQ(cell->progressView()->progressColor(), QColor(Qt::white));

    // Progress and ring are reset within the tap itself, but the message stops counting as
    // downloading a little later, so the mark's return is awaited.
    cell->onTap();
    EXPECT_DOUBLE_EQ(cell->transfer().value(), 0.0);
    EXPECT_FALSE(cell->showsProgress());
    ASSERT_TRUE(testkit::waitUntil([&] { return !m->isDownloading().value(); }));
    EXPECT_EQ(cell->mark(), PcChatVideoBody::Mark::download);
    // A cancel is no failure: no toast.
    testkit::settle(30);
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join('|').toStdString();
}

TEST_F(VideoCellTest, AFinishedDownloadShowsThePlayMarkAtTheNextBuild)
{
    server.on(QStringLiteral("files/done.avi"), testkit::ApiReply::text("RIFF done video", "video/x-msvideo"));
    const MessageModelPtr m = video(640, 360, kPeer, QStringLiteral("done.avi"));
    auto *cell = make<PcChatVideoBody>(m);
    cell->onTap();
    ASSERT_TRUE(testkit::waitUntil([&] { return !m->localPath().isEmpty(); }));
    madeFiles << m->localPath();
    // Setting the same message again rebuilds the cell, which now finds the local path the
    // download left in it.
    cell->setMessage(m);
    EXPECT_EQ(cell->mark(), PcChatVideoBody::Mark::play);
}

TEST_F(VideoCellTest, AReceivedBurnVideoDownloadsWithItsOwnColour)
{
    const MessageModelPtr m = video(640, 360);
    m->isBurn = 1;
    auto *cell = make<PcChatVideoBody>(m);
    ASSERT_NE(cell->burnPlaceholder(), nullptr);
    EXPECT_EQ(cell->burnPlaceholder()->fill(), PcChatVideoBody::kBurnReceivedColor);
    EXPECT_EQ(cell->burnPlaceholder()->text(), tr("click_to_view"));
    progress().updateProgress(m->id, 0.6);
    EXPECT_TRUE(cell->showsProgress());
    // A plain video's ring is white; a received burn video gets this colour instead.
    EXPECT_EQ(cell->progressView()->progressColor(), QColor::fromRgba(0xFFF04D19));
    // Its mark sits at the top of a 60 x 45 area in the middle.
    EXPECT_EQ(cell->markView()->y(), (cell->media()->height() - 45) / 2);
}

// No progress value is posted here: the sending status of an own message is enough to bring up the
// ring and hide the mark.
TEST_F(VideoCellTest, AnOwnVideoBeingSentHidesItsMarkAndShowsTheUpload)
{
    const MessageModelPtr m = video(640, 360, kMe);
    m->sendStatus = qint64(MessageSendStatus::sending);
    auto *cell = make<PcChatVideoBody>(m);
    EXPECT_EQ(cell->mark(), PcChatVideoBody::Mark::none);
    EXPECT_TRUE(cell->showsProgress());
}

// ---- a peer's fields naming local files ----

// Tells whether anything opened or read a file since it was made (inotify): reading a picture to
// show it opens it; looking at its size does not.
class OpenWatch {
public:
    // Non-blocking, so that touched() returns at once when nothing has happened; a blocking read
    // would hang the test in just the case it hopes for.
    explicit OpenWatch(const QString &path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    // Closing the descriptor also ends its watch, so each path in a loop can have a fresh one.
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool valid() const { return m_fd >= 0; }
    // Reading takes the waiting events out of the queue, so a later call tells only of what came
    // after this one. With no event the read returns -1, which counts as untouched.
    bool touched() const
    {
        // The kernel writes inotify_event records into the buffer, hence the alignment.
        alignas(inotify_event) char buffer[4096];
        return ::read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd;
};

class PeerLocalPathTest : public MediaTest {};

// A picture or video message whose addresses name a file of this machine: the user's own picture
// outside the installation's folders, or another message's file inside its file folder. The
// cells show a picture that failed and nothing of the file is read.
TEST_F(PeerLocalPathTest, APictureOrVideoNamingALocalFileReadsNothingOfIt)
{
    // QImage::save() does not create missing folders.
    QDir().mkpath(testkit::home() + QStringLiteral("/private"));
    const QString outside = testkit::home() + QStringLiteral("/private/photo.png");
    QImage(64, 64, QImage::Format_RGB32).save(outside, "PNG");
    const QString inside = ownPicture(QStringLiteral("another-message.png"), QSize(64, 64));
    for (const QString &path : {outside, inside}) {
        SCOPED_TRACE(path.toStdString());
        // Made after both files are written and before a cell exists, so writing them does not
        // count as a touch and whatever the cells do is caught.
        OpenWatch watch(path);
        ASSERT_TRUE(watch.valid());
        // The same path goes into every address and local-path field used here. The 64 x 64 size
        // matters as well: without a width the video cell would make no thumbnail, and its loading
        // would go untested.
        const QJsonObject e{{QStringLiteral("smallImageUrl"), path}, {QStringLiteral("videoThumbUrl"), path},
                            {QStringLiteral("width"), 64}, {QStringLiteral("height"), 64}, {QStringLiteral("localPath"), path},
                            {QStringLiteral("videoThumbLocalPath"), path}};
        auto *picture = make<PcChatImageBody>(media(2, kPeer, {.url = path, .extraInfo = extra(e)}));
        auto *video = make<PcChatVideoBody>(media(3, kPeer, {.url = path, .fileName = QStringLiteral("clip.mp4"), .extraInfo = extra(e)}));
        // The path is also given straight to the two loaders, so the refusal must hold there and
        // not merely in the cells' choice of source.
        auto *reading = new ImageLoad(path, 4, 40, 40, {}, host.get());
        NetworkImageLoader::instance().load(NetworkImageLoader::Request{path, 64, 64, true});

        ASSERT_NE(picture->picture(), nullptr);
        ASSERT_TRUE(testkit::waitUntil([&] { return picture->picture()->state() == CachedImage::State::failed; }));
        EXPECT_NE(picture->shown(), PcChatImageBody::Shown::local);
        ASSERT_NE(video->thumbnail(), nullptr);
        EXPECT_EQ(video->thumbnail()->kind(), ImageLoad::Source::defaultIcon);
        EXPECT_EQ(reading->kind(), ImageLoad::Source::defaultIcon);
        // The loader's workers would have read by now.
        testkit::settle(50);
        EXPECT_FALSE(watch.touched());
    }
}

} // namespace
} // namespace chattest
