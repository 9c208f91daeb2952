// The preview window: its item, zoom, video, arrows and bar, with window 0 answered by the test.
#include "channel/multi_window_host.h"
#include "features/preview/window/pc_preview_controller.h"
#include "features/preview/window/preview_widgets.h"
#include "file/file_utils.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "preview_fixture.h"
#include "preview_window_states.h"
#include "testkit/await.h"
#include "testkit/fake_api_server.h"
#include "testkit/world/world_fixtures.h"
#include "utils/image_views.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace previewtest;

namespace {

QByteArray pngBytes(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using previewstates::picture;
using previewstates::video;

// The preview window's engine with window 0 played by the test: it records the methods the
// window calls and answers "getNext"/"getPrevious" from a queue.
class PreviewWindowTest : public ::testing::Test {
protected:
    // The handler keeps the addresses of calls and answers, so both must live as long as anything
    // can call through messenger. It is set before a test opens the window, whose actions call
    // window 0.
    void SetUp() override
    {
        folder = fileFolder();
        previewstates::answerAsMainWindow(messenger, &calls, &answers);
    }
    void TearDown() override
    {
        // The window goes first, and the short wait lets work that is still queued run out while
        // the messenger and the two lists exist. window is null when a test was skipped in SetUp,
        // which reset accepts.
        window.reset();
        testkit::settle(5);
    }

    // Takes the description as raw text, so that a test can hand over one of the wrong shape. The
    // text travels as a JSON string inside the argument's object, so the argument itself stays
    // well formed and the result of parse can be dereferenced.
    void start(const QByteArray &previewDataText)
    {
        const QString argument = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("previewData"), QString::fromUtf8(previewDataText)}}).toJson(QJsonDocument::Compact));
        window = std::make_unique<SubWindowApp>(
            *SubWindowArguments::parse({QStringLiteral("multi_window"), QStringLiteral("1"), argument}), &messenger);
        shown();
    }
    void start(const PreviewData &data)
    {
        // A test may call start again: the new window is built before the old one is destroyed,
        // and pointers taken from the old one end with it.
        window = previewstates::openPreviewWindow(messenger, data);
        shown();
    }
    void shown()
    {
        // The positions checked further down, such as the right zone at x 947 and the bar at y
        // 645, are counted from this size. Events are processed after showing so that the layout
        // is done before a test looks.
        window->window()->resize(1000, 700);
        window->window()->show();
        QCoreApplication::processEvents();
    }
    // Fetched through window at each use, because start replaces it; a reference held across a
    // second start would dangle.
    PcPreviewView &view() const { return *window->page()->preview(); }
    PcPreviewController &controller() const { return view().controller(); }
    QString localPicture(const QString &name, QColor colour = Qt::darkCyan)
    {
        return writeFile(folder + QLatin1Char('/') + name, pngBytes(QSize(1920, 1080), colour));
    }
    static void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

    QString folder;
    ChannelMessenger messenger;
    QStringList calls;
    QList<QVariant> answers;
    std::unique_ptr<SubWindowApp> window;
};

} // namespace

TEST_F(PreviewWindowTest, ZoomStepsByPointFourInDoublePrecisionAndClamps)
{
    start(picture(localPicture(QStringLiteral("a.png"))));
    PcPreviewController &c = controller();
    for (int i = 0; i < 5; ++i)
        c.onPCSetScale(ImageScaleType::increase);
    // Adding 0.4 five times to 1.0 gives 2.9999999999999996 in doubles, just under the bound. The
    // sixth step would reach about 3.4 and is cut to exactly 3.0, where the seventh stays.
    // EXPECT_EQ compares exactly, so rounding the steps or computing them in float would fail
    // here.
    EXPECT_EQ(c.scale.value(), 2.9999999999999996);
    c.onPCSetScale(ImageScaleType::increase);
    EXPECT_EQ(c.scale.value(), 3.0);
    c.onPCSetScale(ImageScaleType::increase);
    EXPECT_EQ(c.scale.value(), 3.0);
    EXPECT_EQ(view().imageView()->scale(), 3.0);
    for (int i = 0; i < 5; ++i)
        c.onPCSetScale(ImageScaleType::decrease);
    // Going down from an exact 3.0 the error falls on the other side: five steps leave
    // 1.0000000000000004, and the sixth, about 0.6, is cut to 1.0.
    EXPECT_EQ(c.scale.value(), 1.0000000000000004);
    c.onPCSetScale(ImageScaleType::decrease);
    EXPECT_EQ(c.scale.value(), 1.0);

    // The buttons do the same.
    tap(view().barButton(QStringLiteral("preview_zoom-in")));
    EXPECT_EQ(c.scale.value(), 1.4);
}

TEST_F(PreviewWindowTest, AGestureStretchesTheZoomAndSpringsBackIntoItsBounds)
{
    start(picture(localPicture(QStringLiteral("g.png"))));
    PreviewImageView *image = view().imageView();
    ASSERT_TRUE(testkit::waitUntil([&] { return image->state() == PreviewImageView::State::loaded; }));
    // A gesture may go past the zoom's own bounds of 1.0 and 3.0, but 0.5 stops at kGestureMin and
    // 10 at kGestureMax. endGesture then brings shownScale back over some time, hence the waits,
    // and it ends on exactly 1.0 or 3.0.
    image->gestureZoom(0.5);
    EXPECT_EQ(image->shownScale(), PreviewImageView::kGestureMin);
    image->endGesture();
    ASSERT_TRUE(testkit::waitUntil([&] { return image->shownScale() == 1.0; }));
    image->gestureZoom(10);
    EXPECT_EQ(image->shownScale(), PreviewImageView::kGestureMax);
    image->endGesture();
    ASSERT_TRUE(testkit::waitUntil([&] { return image->shownScale() == 3.0; }));
}

TEST_F(PreviewWindowTest, TheRightArrowStepsToTheNextItemAtZoomOne)
{
    PreviewData first = picture(localPicture(QStringLiteral("one.png")));
    first.next = true;
    start(first);
    PreviewData second = picture(localPicture(QStringLiteral("two.png"), Qt::darkRed));
    second.previous = true;
    second.index = 1;
    // Queued before the tap, since the handler takes the answer when getNext arrives; with an
    // empty list it would answer "result".
    answers << second.toMap();
    // Zooms the first item to 1.4, so that the 1.0 found after the step shows a reset and not an
    // untouched value.
    controller().onPCSetScale(ImageScaleType::increase);

    // Hidden while the mouse is elsewhere; the first item has no left arrow even while hovering.
    EXPECT_FALSE(view().rightArrow()->isVisible());
    controller().setIsHoverLRIcon(true);
    EXPECT_FALSE(view().leftArrow()->isVisible());
    ASSERT_TRUE(view().rightArrow()->isVisible());
    tap(view().rightArrow());
    ASSERT_TRUE(testkit::waitUntil([&] { return controller().data.index == 1; }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("getNext")});
    EXPECT_EQ(controller().scale.value(), 1.0);
    EXPECT_EQ(view().imageView()->source(), second.url);
    EXPECT_TRUE(view().leftArrow()->isVisible());
    EXPECT_FALSE(view().rightArrow()->isVisible());

    // An answer that is no map ("result", null) leaves the window as it was.
    answers << QVariant::fromValue(nullptr);
    tap(view().leftArrow());
    testkit::settle(20);
    EXPECT_EQ(controller().data.index, 1);
}

// After one remote video was downloaded, the next remote video offers its own download again.
TEST_F(PreviewWindowTest, EachRemoteVideoStartsWithItsOwnDownloadButton)
{
    const QString thumb = localPicture(QStringLiteral("thumb.png"));
    PreviewData first = video(QStringLiteral("https://files.example/one.mp4"), false, thumb);
    first.next = true;
    start(first);
    ASSERT_NE(view().downloadButton(), nullptr);
    // The first video's download has ended.
    controller().downloadProgress.set(1.0);
    EXPECT_FALSE(view().downloadButton()->isVisible());

    PreviewData second = video(QStringLiteral("https://files.example/two.mp4"), false, thumb);
    second.previous = true;
    second.index = 1;
    answers << second.toMap();
    controller().switchImage(ImageDirection::next);
    ASSERT_TRUE(testkit::waitUntil([&] { return controller().data.index == 1; }));
    // Left at the first video's 1.0, the progress would keep the button hidden, so the step has to
    // put it back to 0.0 and set needDownload again.
    EXPECT_EQ(controller().downloadProgress.value(), 0.0);
    EXPECT_TRUE(controller().needDownload);
    ASSERT_NE(view().downloadButton(), nullptr);
    EXPECT_TRUE(view().downloadButton()->isVisible());
    EXPECT_TRUE(view().downloadButton()->isEnabled());
    EXPECT_FALSE(view().progressRing()->isVisible());
}

TEST_F(PreviewWindowTest, SideZonesSitAtTheEdgesAndASingleItemHasNoArrows)
{
    start(picture(localPicture(QStringLiteral("s.png"))));
    // In a window of 1000 by 700 the left zone is half the height, 350, and centred at (700 - 350)
    // / 2 = 175. The right zone runs the whole height, so the two are not mirror images.
    EXPECT_EQ(view().leftZone()->geometry(), QRect(0, 175, 53, 350));
    EXPECT_EQ(view().rightZone()->geometry(), QRect(1000 - 53, 0, 53, 700));
    EXPECT_EQ(view().leftArrow()->x(), PcPreviewView::kArrowInset);
    EXPECT_EQ(view().leftArrow()->width(), PcPreviewView::kArrowWidth);
    EXPECT_EQ(view().bottomBar()->geometry(), QRect(0, 700 - 55, 1000, 55));
    controller().setIsHoverLRIcon(true);
    EXPECT_FALSE(view().leftArrow()->isVisible());
    EXPECT_FALSE(view().rightArrow()->isVisible());
}

// One item and the bar it should get. type holds a PreviewData type, not a message type, and name
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct BarCase {
    const char *name;
    qint64 type;
    qint64 sendStatus;
    qint64 isBurn;
    QStringList buttons;
};

// PreviewWindowTest already derives from ::testing::Test, so only the parameter interface is
// added; TestWithParam would bring in Test a second time.
class PreviewBarTest : public PreviewWindowTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(PreviewBarTest, TheBarOffersWhatTheItemAllows)
{
    const BarCase &c = GetParam();
    PreviewData d = picture(localPicture(QStringLiteral("bar.png")));
    d.type = c.type;
    d.sendStatus = c.sendStatus;
    d.isBurn = c.isBurn;
    // The address is a PNG file, which a local video would hand to the player. Kept remote, the
    // item gets its bar checked and nothing is played.
    if (c.type == PreviewData::video)
        d.isLocal = false;
    start(d);
    EXPECT_EQ(view().barButtonNames(), c.buttons);
    for (const QString &name : c.buttons)
        EXPECT_EQ(view().barButton(name)->size(), QSize(36, 36)) << name.toStdString();
    // After the zoom of every picture, a self-destructing one's included.
    EXPECT_EQ(view().bottomBar()->findChild<QWidget *>(QStringLiteral("previewDivider")) != nullptr,
              c.type == PreviewData::picture);
}

// Share needs sendStatus 1: statuses 2 and 3 drop it and keep the rest. Zoom belongs to pictures.
// isBurn 1 takes away all but the zoom, so a self-destructing video has an empty bar. The order of
// the names is checked too.
INSTANTIATE_TEST_SUITE_P(
    Items, PreviewBarTest,
    ::testing::Values(
        BarCase{"sentPicture", 1, 1, 0, {"preview_zoom-in", "preview_zoom-out", "preview_location", "preview_copy", "preview_share", "preview_delete", "preview_download"}},
        BarCase{"sendingPicture", 1, 3, 0, {"preview_zoom-in", "preview_zoom-out", "preview_location", "preview_copy", "preview_delete", "preview_download"}},
        BarCase{"failedVideo", 2, 2, 0, {"preview_location", "preview_copy", "preview_delete", "preview_download"}},
        BarCase{"sentVideo", 2, 1, 0, {"preview_location", "preview_copy", "preview_share", "preview_delete", "preview_download"}},
        BarCase{"burnPicture", 1, 1, 1, {"preview_zoom-in", "preview_zoom-out"}},
        BarCase{"burnVideo", 2, 1, 1, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PreviewWindowTest, EachActionCallsWindowZeroAndDeleteAlsoCloses)
{
    start(picture(localPicture(QStringLiteral("act.png"))));
    tap(view().barButton(QStringLiteral("preview_location")));
    tap(view().barButton(QStringLiteral("preview_copy")));
    tap(view().barButton(QStringLiteral("preview_share")));
    tap(view().barButton(QStringLiteral("preview_download")));
    tap(view().barButton(QStringLiteral("preview_delete")));
    // Five taps make six calls, since delete sends onClose after onClickDeleted. It is tapped last
    // because it closes the window.
    ASSERT_TRUE(testkit::waitUntil([&] { return calls.size() == 6; }));
    EXPECT_EQ(calls, (QStringList{"onLocationMessaged", "onCopied", "onClickForwardContent", "onClickDownloadImage",
                                  "onClickDeleted", "onClose"}));
}

TEST_F(PreviewWindowTest, APictureThatCannotBeShownShowsTheBrokenPicture)
{
    struct Case {
        QString url;
        bool isLocal;
    };
    const QString broken = writeFile(folder + QStringLiteral("/broken.jpg"), testkit::worldFixtureBytes(QStringLiteral("broken.jpg")));
    // 30000 × 30000 pixels: beyond what the decoder may allocate.
    QByteArray huge = pngBytes(QSize(1, 1), Qt::red);
    // A PNG begins with 8 bytes of signature, then 4 of chunk length and 4 of chunk type, so width
    // and height stand at bytes 16 to 23, each four bytes with the highest first. 0x7530 is 30000.
    huge.replace(16, 8, QByteArray::fromHex("0000753000007530"));
    const QString tooLarge = writeFile(folder + QStringLiteral("/huge.png"), huge);
    // Besides the two bad pictures there are a file that is no picture, an empty path, and a file
    // address on an item marked as remote. Each has to end in failed and not stay loading.
    for (const Case &c : {Case{broken, true}, Case{tooLarge, true}, Case{QStringLiteral("/etc/hosts"), true},
                          Case{QString(), true}, Case{QStringLiteral("file:///etc/hosts"), false}}) {
        start(picture(c.url, c.isLocal));
        PreviewImageView *image = view().imageView();
        ASSERT_TRUE(testkit::waitUntil([&] { return image->state() == PreviewImageView::State::failed; })) << c.url.toStdString();
        ASSERT_NE(image->brokenView(), nullptr);
        EXPECT_EQ(image->brokenView()->path(), QStringLiteral("assets/common/images/preview_image.webp"));
        EXPECT_TRUE(image->brokenView()->isLoaded());
        EXPECT_EQ(image->brokenView()->width(), 100);
        EXPECT_EQ(image->brokenView()->geometry().center(), image->rect().center());
    }
}

TEST_F(PreviewWindowTest, ADescriptionOfTheWrongShapeGivesTheDefaultsAndABlackWindow)
{
    // The third text is an object, but its values have the wrong types: text for a number, a
    // number for text, 1 for a truth value and 1.5 for a whole number. None is converted; the
    // fields keep their defaults.
    for (const QByteArray &text : {QByteArray("[1,2]"), QByteArray("not json"),
                                   QByteArray(R"({"type":"1","url":5,"isLocal":"yes","next":1,"sendStatus":1.5})")}) {
        start(text);
        const PreviewData &d = controller().data;
        EXPECT_EQ(d.type, 0);
        EXPECT_EQ(d.url, QString());
        EXPECT_FALSE(d.isLocal);
        EXPECT_FALSE(d.next);
        EXPECT_FALSE(d.sendStatus.has_value());
        // Type 0 is neither picture nor video, so no view for either is made and the point sampled
        // below shows the bare background.
        EXPECT_EQ(view().imageView(), nullptr);
        EXPECT_EQ(view().thumbnailView(), nullptr);
        EXPECT_EQ(view().downloadButton(), nullptr);
        EXPECT_EQ(view().grab().toImage().pixelColor(500, 300), QColor(Qt::black));
    }
}

TEST(PreviewDataMap, TheMapFormHasItsSeventeenKeysInOrder)
{
    PreviewData d;
    d.sendStatus = 1;
    d.url = QStringLiteral("https://f.example/a \"b\".jpg");
    d.type = 1;
    d.copyStr = QStringLiteral("复制");
    const QByteArray text = d.toJson();
    QStringList order;
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    // QJsonObject sorts its keys, so the order is read from the text itself, as the position of
    // each quoted key. A key missing after the first gives -1 and breaks the rising row.
    for (const QString &key : PreviewData::keys())
        order << QString::number(text.indexOf(("\"" + key + "\":").toUtf8()));
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(order.at(i - 1).toInt(), order.at(i).toInt()) << PreviewData::keys().at(i).toStdString();
    EXPECT_EQ(object.size(), 17);
    EXPECT_TRUE(object.value(QStringLiteral("placeholder")).isNull());
    EXPECT_TRUE(object.value(QStringLiteral("showPublisher")).isNull());
    const PreviewData back = PreviewData::forJson(text);
    EXPECT_EQ(back.url, d.url);
    EXPECT_EQ(back.copyStr, d.copyStr);
    // Read back, a missing placeholder is empty text.
    EXPECT_EQ(back.placeholder, QString());
}

// ---------------------------------------------------------------------------------------------
// Videos (the ffmpeg backend decodes the world's motion-JPEG clip)

class PreviewVideoTest : public PreviewWindowTest {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before the base SetUp has run, so there is no folder,
        // handler or window; the test body is left out but TearDown still runs.
        if (qgetenv("QT_MEDIA_BACKEND") != "ffmpeg")
            GTEST_SKIP() << "needs the ffmpeg media backend";
        PreviewWindowTest::SetUp();
        clip = testkit::worldFixtureBytes(QStringLiteral("clip-sunrise.avi"));
        thumb = writeFile(folder + QStringLiteral("/sunrise-thumb.jpg"), testkit::worldFixtureBytes(QStringLiteral("clip-sunrise-thumb.jpg")));
    }
    bool playing() const
    {
        QMediaPlayer *player = controller().videoPlayer;
        return controller().videoControls && player && player->playbackState() == QMediaPlayer::PlayingState;
    }
    QByteArray clip;
    QString thumb;
};

TEST_F(PreviewVideoTest, ALocalVideoPlaysAtOnceWithoutSound)
{
    start(video(writeFile(folder + QStringLiteral("/sunrise.avi"), clip), true, thumb));
    ASSERT_TRUE(testkit::waitUntil([&] { return playing(); }));
    EXPECT_EQ(controller().videoPlayer->audioOutput()->volume(), 0.0f);
    EXPECT_EQ(controller().videoPlayer->loops(), 1);
    EXPECT_EQ(view().videoView()->parentWidget()->parentWidget(), &view());
    EXPECT_EQ(view().videoView()->size(), view().size());
    EXPECT_FALSE(controller().needDownload);
    EXPECT_TRUE(view().barButton(QStringLiteral("preview_zoom-in")) == nullptr);

    // The frames are drawn by the window itself: nothing in it is a window of its own, which a real
    // X server would show above the video's controls and the window's bar.
    auto *controls = qobject_cast<PreviewVideoControls *>(view().videoView());
    ASSERT_NE(controls, nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return !controls->videoWidget()->currentFrame().isNull(); }));
    ASSERT_NE(window->window()->windowHandle(), nullptr);
    EXPECT_TRUE(window->window()->windowHandle()->findChildren<QWindow *>().isEmpty());
    EXPECT_TRUE(controls->controlBar()->isVisible());
    EXPECT_TRUE(view().bottomBar()->isVisible());

    // Closing lets go of the player.
    view().onClose();
    // The player is gone as soon as onClose returns, while the call to window 0 may arrive later
    // and has to be waited for.
    EXPECT_EQ(controller().videoPlayer, nullptr);
    ASSERT_TRUE(testkit::waitUntil([&] { return calls.contains(QStringLiteral("onClose")); }));
}

TEST_F(PreviewVideoTest, ARemoteVideoShowsItsThumbnailDownloadsWithTheRingAndPlays)
{
    testkit::FakeApiServer server;
    ASSERT_TRUE(server.start());
    server.on(QStringLiteral("files/sunrise.avi"), testkit::ApiReply::text(clip, "video/x-msvideo"));
    start(video(server.baseUrl() + QStringLiteral("files/sunrise.avi"), false, thumb));
    EXPECT_TRUE(controller().needDownload);
    ASSERT_NE(view().thumbnailView(), nullptr);
    ASSERT_NE(view().downloadButton(), nullptr);
    EXPECT_TRUE(view().downloadButton()->isVisible());
    EXPECT_EQ(view().downloadButton()->height(), 44);
    EXPECT_FALSE(view().progressRing()->isVisible());
    EXPECT_EQ(view().downloadButton()->geometry().center(), view().rect().center());

    // While it downloads, the ring shows the fraction around the mark.
    controller().downloadProgress.set(0.5);
    EXPECT_TRUE(view().progressRing()->isVisible());
    EXPECT_EQ(view().progressRing()->fraction(), 0.5);
    EXPECT_EQ(view().progressRing()->width(), 2 * (PreviewProgressRing::kRadius + PreviewProgressRing::kStroke));
    EXPECT_EQ(view().progressRing()->geometry().center(), view().rect().center());
    // Back to 0.0 before the real download: the values above were set by hand, and at 0.0 the ring
    // is hidden and the button offers the download.
    controller().downloadProgress.set(0.0);

    QList<double> fractions;
    controller().downloadProgress.subscribe(&view(), [&](double f) { fractions << f; });
    tap(view().downloadButton());
    ASSERT_TRUE(testkit::waitUntil([&] { return playing(); }));
    // value gives 0.0 for an empty list where at would abort, so a download that reports no
    // progress shows up as a failed check.
    EXPECT_EQ(fractions.value(fractions.size() - 1), 1.0);
    EXPECT_TRUE(controller().data.isLocal);
    EXPECT_TRUE(fendal::isTrustedLocalFile(controller().data.url));
    EXPECT_EQ(server.count(QStringLiteral("files/sunrise.avi")), 1);
}

TEST_F(PreviewVideoTest, AVideoThatDoesNotPlayKeepsItsThumbnail)
{
    // 4096 bytes of x are no video in spite of the .mp4 name. Once the player has failed on them
    // no controls are left and the thumbnail stays.
    start(video(writeFile(folder + QStringLiteral("/bad.mp4"), QByteArray(4096, 'x')), true, thumb));
    ASSERT_TRUE(testkit::waitUntil([&] { return controller().videoDoesNotPlay; }));
    testkit::settle(20);
    EXPECT_EQ(controller().videoControls, nullptr);
    ASSERT_NE(view().thumbnailView(), nullptr);
    EXPECT_EQ(view().downloadButton(), nullptr);

    // A remote video without a thumbnail has nothing to show and no download control.
    start(video(QStringLiteral("https://files.example/clip.mp4"), false, QString()));
    // The download button goes with the thumbnail: being a remote video is not enough for it.
    EXPECT_EQ(view().thumbnailView(), nullptr);
    EXPECT_EQ(view().downloadButton(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The window's states as pictures (into $TESSBON_SHOTS_DIR when set), with the world's fixtures.

TEST_F(PreviewWindowTest, ScreensOfEveryState)
{
    QTemporaryDir temporary;
    const QString out = qEnvironmentVariableIsSet("TESSBON_SHOTS_DIR") ? qEnvironmentVariable("TESSBON_SHOTS_DIR") : temporary.path();
    QDir().mkpath(out);
    const QList<previewstates::State> shots = previewstates::galleryStates(folder);
    for (const previewstates::State &shot : shots) {
        start(shot.data);
        window->window()->resize(1199, 857);
        QCoreApplication::processEvents();
        if (PreviewImageView *image = view().imageView()) {
            // Waits for loading to end and not for loaded, because the broken picture ends in
            // failed.
            ASSERT_TRUE(testkit::waitUntil([&] { return image->state() != PreviewImageView::State::loading; }));
        }
        if (PreviewImageView *thumbnail = view().thumbnailView()) {
            ASSERT_TRUE(testkit::waitUntil([&] { return thumbnail->state() != PreviewImageView::State::loading; }));
        }
        // States shown as they open have no prepare, and calling an empty std::function throws. It
        // runs after the pictures have loaded, so the grab shows its effect on a finished view.
        if (shot.prepare)
            shot.prepare(controller());
        testkit::settle(30);
        const QImage image = window->window()->grab().toImage();
        ASSERT_EQ(image.size(), QSize(1199, 857)) << shot.name.toStdString();
        EXPECT_TRUE(image.save(out + QStringLiteral("/preview-") + shot.name + QStringLiteral(".png"))) << shot.name.toStdString();
    }
}
