/*
 * Drives the layer that floats over a window's page: queued toasts, dialogs with their masks,
 * entrance animations, the loading indicator and pop-ups attached to a button. Most tests share a
 * fixture that builds an engine with an 800 by 600 root, and they reach the layer through
 * engine->overlay(). Time is moved by hand through a manual clock, so durations are checked to the
 * millisecond without waiting. Behaviour is read from state such as isClosed(), geometry and
 * opacity, while the mask, backdrop and entrance tests compare rendered images. The expected
 * pictures are drawn before the dialog opens, because the dialog changes what the window shows.
 */
#include "../show_through.h"
#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "theme/styles.h"
#include "main/app_engine.h"
#include "testkit/await.h"
#include "util/clock.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// Members are destroyed in reverse order, so the engine goes before the clock that its timers were
// run by. Keep the clock declared first.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<AppEngine>(AppEngine::Role::subWindow);
        page = new QPushButton(QStringLiteral("page"));
        engine->setContent(page);
        // Several tests count on this size: a 200 by 100 box in the middle covers 300 to 499
        // across and 250 to 349 down.
        engine->root()->resize(800, 600);
        engine->root()->show();
    }

    OverlayHost &overlay() { return engine->overlay(); }
    // The label has no parent and is handed straight to a show call. Its fixed size keeps the
    // geometry checks independent of fonts.
    QLabel *box(const QString &text = QStringLiteral("dialog"))
    {
        auto *label = new QLabel(text);
        label->setFixedSize(200, 100);
        return label;
    }
    // The point (5, 5) is in the dialog's own coordinates and lies clear of a centred box, whose
    // corner is at (300, 250).
    void clickMask(OverlayDialog *dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); }

    fendal::ManualClock clock;
    std::unique_ptr<AppEngine> engine;
    QPushButton *page = nullptr;
};

// ---- toasts ----

struct DurationCase {
    // The length that counts is QString's, in UTF-16 units.
    QString text;
    int ms;
};
class ToastDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(ToastDuration, OneSecondAndOneMorePerFifteenUnits)
{
    // One second plus one for every started group of fifteen: 15 units give 1 + 1 = 2 s, and the
    // sixteenth starts a new group, giving 3 s.
    EXPECT_EQ(textToastDurationMs(GetParam().text), GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ToastDuration,
                         ::testing::Values(DurationCase{QString(), 1000}, DurationCase{QString(15, u'a'), 2000},
                                           DurationCase{QString(16, u'a'), 3000}, DurationCase{QString(30, u'a'), 3000},
                                           DurationCase{QString(31, u'a'), 4000},
                                           // Counted in UTF-16 units: each of these takes two.
                                           DurationCase{QString::fromUtf8("😀😀😀😀😀😀😀😀"), 3000}));

// On one time line the first toast runs from 0 to 3000 ms, the second from 3100 to 7100 and the
// third from 7200 to 9200. Each advance below lands on an edge of these spans or 1 ms before it.
TEST_F(Overlay, ToastsShowOneAtATimeForTheirOwnTime100msApartInOrder)
{
    const QString a(30, u'a'), b(31, u'b');
    showToastTextCenter(overlay(), a);   // 3 s
    showToastTextCenter(overlay(), b);   // 4 s
    showToastCenter(overlay(), QStringLiteral("done"));   // 2 s
    ToastQueue &toasts = overlay().toasts();
    // Reads the text of whichever kind of toast is up. An empty string means that neither kind is
    // current, as happens in the gap between two toasts.
    auto currentText = [&]() -> QString {
        if (auto *t = qobject_cast<TextToast *>(toasts.current()))
            return t->text();
        if (auto *t = qobject_cast<IconToast *>(toasts.current()))
            return t->text();
        return {};
    };
    EXPECT_EQ(currentText(), a);
    // Three were shown and the first is already current, so pending() counts just the two that
    // wait.
    EXPECT_EQ(toasts.pending(), 2);
    // Toasts never hold the page's input.
    EXPECT_TRUE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));

    clock.advanceMs(2999);
    EXPECT_EQ(currentText(), a);
    clock.advanceMs(1);
    EXPECT_EQ(toasts.current(), nullptr);
    clock.advanceMs(99);
    EXPECT_EQ(toasts.current(), nullptr);
    clock.advanceMs(1);
    EXPECT_EQ(currentText(), b);
    clock.advanceMs(3999);
    EXPECT_EQ(currentText(), b);
    // One millisecond is left of the second toast's 4 s, then comes the gap of 100 ms.
    clock.advanceMs(101);
    // This must stop the test on failure, because the static_cast below relies on the toast being
    // an IconToast.
    ASSERT_NE(qobject_cast<IconToast *>(toasts.current()), nullptr);
    EXPECT_EQ(currentText(), QStringLiteral("done"));
    EXPECT_EQ(static_cast<IconToast *>(toasts.current())->iconPath(), IconToast::kDefaultIcon);
    clock.advanceMs(2000);
    EXPECT_EQ(toasts.current(), nullptr);
    EXPECT_EQ(toasts.pending(), 0);
}

// The text has 8 units and so stays for 2 s. Opacity climbs from 0 to 1 over the first 200 ms and
// is about half again when 100 ms remain.
TEST_F(Overlay, AToastFadesInAndOutAndSitsInTheMiddle)
{
    showToastTextCenter(overlay(), QStringLiteral("<b>x</b>"));
    auto *toast = qobject_cast<TextToast *>(overlay().toasts().current());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->text(), QStringLiteral("<b>x</b>"));
    // Plain text format makes the label show the tags as typed. With automatic detection Qt would
    // take them for markup and show a bold x.
    EXPECT_EQ(toast->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    EXPECT_EQ(toast->geometry().center(), overlay().rect().center());
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(toast->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->opacity(), 0);
    clock.advanceMs(100);
    EXPECT_NEAR(effect->opacity(), 0.5, 0.1);
    clock.advanceMs(100);
    EXPECT_EQ(effect->opacity(), 1);
    clock.advanceMs(1700);   // 1.9 s of 2 s: fading out
    EXPECT_NEAR(effect->opacity(), 0.5, 0.1);
}

TEST_F(Overlay, AToastsGlassHidesWhatLiesUnderItsText)
{
    // A page of text under the toast: none of it may compete with the toast's own.
    page->setText(QStringLiteral("Cancel   Confirm   ").repeated(8));
    // Both kinds of toast go through the same check by way of their common base, ToastSurface.
    for (const bool icon : {false, true}) {
        if (icon)
            showToastCenter(overlay(), QStringLiteral("Saved"));
        else
            showToastTextCenter(overlay(), QStringLiteral("Service unavailable, try again later"));
        auto *toast = qobject_cast<ToastSurface *>(overlay().toasts().current());
        ASSERT_NE(toast, nullptr);
        // The fade must be over before measuring, since a toast that is still partly transparent
        // lets the page through whatever its backdrop.
        clock.advanceMs(ToastQueue::kFadeMs);
        EXPECT_TRUE(toast->hasBackdrop());
        // The measured area leaves out a rim of 12 at the sides and 8 at the top and bottom.
        EXPECT_LT(testkit::showThrough(*toast, toast->rect().adjusted(12, 8, -12, -8)), 0.02) << icon;
        // The longer text has 36 units and lasts 4 s, so 5 s outlives either toast. The further
        // wait passes the queue's gap, and the next round finds its own toast current.
        clock.advanceMs(5000);
        clock.advanceMs(ToastQueue::kGapMs + ToastQueue::kFadeMs);
    }
}

TEST_F(Overlay, TheIconToastIsA136SquareInTheMiddle)
{
    showToastCenter(overlay(), QStringLiteral("Saved"));
    auto *toast = qobject_cast<IconToast *>(overlay().toasts().current());
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->size(), QSize(136, 136));
    // QRect::center() rounds down, and both sides do so alike: 136 in a width of 800 spans 332 to
    // 467, with its centre at 399, the same as that of 0 to 799.
    EXPECT_EQ(toast->geometry().center(), overlay().rect().center());
}

TEST_F(Overlay, AToastShownWhenADialogOpensStaysAboveItAndOutOfItsMask)
{
    // The reference picture comes from a dialog opened and closed before any toast exists. The
    // image is copied out before the dialog closes.
    const QImage withoutToast = [&] {
        OverlayDialog *first = overlay().showDialog(box());
        const QImage picture = first->maskPicture();
        first->close();
        return picture;
    }();
    clock.advanceMs(300);
    showToastTextCenter(overlay(), QStringLiteral("Saved to the album"));
    // 300 ms is past the fade in and well within the 3 s that 18 units give, so the toast is fully
    // visible when the dialog opens.
    clock.advanceMs(300);
    QWidget *toast = overlay().toasts().current();
    ASSERT_NE(toast, nullptr);

    OverlayDialog *dialog = overlay().showDialog(box());
    // The blurred picture behind the dialog holds the page only, not the toast.
    EXPECT_EQ(dialog->maskPicture(), withoutToast);
    // The toast is still drawn above the dialog, where it was.
    const QObjectList layers = overlay().children();
    // Qt paints sibling widgets in the order of the child list, so a later index means drawn on
    // top.
    EXPECT_GT(layers.indexOf(toast), layers.indexOf(dialog));
    EXPECT_EQ(toast->geometry().center(), overlay().rect().center());
    EXPECT_TRUE(toast->isVisible());
}

TEST_F(Overlay, ALongToastKeepsFortyUnitsFromTheSidesAndTenLines)
{
    // Each of the 2000 letters becomes "word ", which makes 10000 units with blanks to wrap at,
    // far more than ten lines can hold.
    showToastTextCenter(overlay(), QString(2000, u'w').replace(u'w', QStringLiteral("word ")));
    auto *toast = qobject_cast<TextToast *>(overlay().toasts().current());
    ASSERT_NE(toast, nullptr);
    // The margin scales with the window: 40 * 800 / 1199 is 26.7, cut to 26. With one unit of
    // slack the left edge must be at 25 or more and the right edge at 775 or less.
    const int side = int(40 * 800 / 1199.0);
    EXPECT_GE(toast->geometry().left(), side - 1);
    EXPECT_LE(toast->geometry().right(), 800 - side + 1);
    auto *label = toast->findChild<QLabel *>();
    EXPECT_LE(label->height(), label->fontMetrics().lineSpacing() * 10);
}

// ---- dialogs ----

TEST_F(Overlay, AMaskClickClosesADialogUnlessItSaysOtherwise)
{
    // Counts the calls of onDismiss, to show that one close reports exactly once.
    int dismissed = 0;
    OverlayDialog *closable = overlay().showDialog(box(), {.onDismiss = [&] { ++dismissed; }});
    // An open dialog makes the layer take the mouse, unlike a toast. Once the last dialog has gone
    // the page must get its input back, which is checked after the close.
    EXPECT_FALSE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
    // A click on the content is not a click on the mask.
    QTest::mouseClick(closable, Qt::LeftButton, {}, closable->content()->geometry().center());
    EXPECT_FALSE(closable->isClosed());
    clickMask(closable);
    // The pointer is read after the close, so a closed dialog has to stay alive at least until
    // control returns to the event loop.
    EXPECT_TRUE(closable->isClosed());
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(overlay().dialogs().isEmpty());
    EXPECT_TRUE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));

    OverlayDialog *sticky = overlay().showDialog(box(), {.clickMaskDismiss = false});
    clickMask(sticky);
    EXPECT_FALSE(sticky->isClosed());
    // clickMaskDismiss turns off the mask click only; a plain dismiss() still closes the dialog.
    EXPECT_TRUE(overlay().dismiss());
    EXPECT_TRUE(sticky->isClosed());
}

TEST_F(Overlay, PermanentDialogsGoOnlyByAForcedClose)
{
    OverlayDialog *permanent = overlay().showDialog(box(), {.tag = QStringLiteral("new_version"), .permanent = true});
    OverlayDialog *plain = overlay().showDialog(box());
    // QTest delivers the click to the widget it is given, so the permanent dialog receives it
    // although the plain one lies above.
    clickMask(permanent);
    EXPECT_FALSE(permanent->isClosed());
    // The newest that is not permanent goes first; then nothing goes without force.
    EXPECT_TRUE(overlay().dismiss());
    EXPECT_TRUE(plain->isClosed());
    // The permanent dialog is the only one left, so false here means nothing was closed, not that
    // nothing is open. Naming its tag does not help either; force is needed.
    EXPECT_FALSE(overlay().dismiss());
    EXPECT_FALSE(overlay().dismiss({.tag = QStringLiteral("new_version")}));
    EXPECT_TRUE(overlay().isShowing(QStringLiteral("new_version")));
    EXPECT_TRUE(overlay().dismiss({.tag = QStringLiteral("new_version"), .force = true}));
    EXPECT_FALSE(overlay().isShowing(QStringLiteral("new_version")));
    EXPECT_TRUE(permanent->isClosed());
}

TEST_F(Overlay, TagsFindTheirDialog)
{
    OverlayDialog *a = overlay().showDialog(box(), {.tag = QStringLiteral("a")});
    OverlayDialog *b = overlay().showDialog(box(), {.tag = QStringLiteral("b")});
    EXPECT_EQ(overlay().findDialog(QStringLiteral("a")), a);
    // The tag wins over age: b is newer, yet a is the one that closes.
    EXPECT_TRUE(overlay().dismiss({.tag = QStringLiteral("a")}));
    EXPECT_TRUE(a->isClosed());
    EXPECT_FALSE(b->isClosed());
    // An unknown tag must not fall back to the newest dialog. With b still open, such a fallback
    // would return true.
    EXPECT_FALSE(overlay().dismiss({.tag = QStringLiteral("missing")}));
}

TEST_F(Overlay, TheResultIsAwaitedAsATask)
{
    auto task = ImSmartDialog::show(overlay(), box());
    // The dialog is up before anyone awaits the task, so show() starts its work at once.
    ASSERT_EQ(overlay().dialogs().size(), 1);
    overlay().dismiss({.result = 42});
    EXPECT_EQ(testkit::await(std::move(task)).toInt(), 42);

    // A dialog that goes with its engine answers with nothing.
    auto pending = ImSmartDialog::show(overlay(), box());
    // Destroying the engine must finish the pending task, or the await below would not get its
    // answer. From here on overlay() would go through an empty pointer, so nothing after this may
    // use it.
    engine.reset();
    EXPECT_FALSE(testkit::await(std::move(pending)).isValid());
}

TEST_F(Overlay, DisplayTimeClosesTheDialog)
{
    int dismissed = 0;
    // The time counts from showDialog(), with the entrance included: still open at 1499 ms, closed
    // at 1500. The timed close calls onDismiss just as a click does.
    OverlayDialog *dialog = overlay().showDialog(box(), {.displayTimeMs = 1500, .onDismiss = [&] { ++dismissed; }});
    clock.advanceMs(1499);
    EXPECT_FALSE(dialog->isClosed());
    clock.advanceMs(1);
    EXPECT_TRUE(dialog->isClosed());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(Overlay, TheMaskBlursWhatLiesBehindUnlessAColourIsGiven)
{
    OverlayDialog *blurred = overlay().showDialog(box());
    EXPECT_FALSE(blurred->maskPicture().isNull());
    EXPECT_TRUE(blurred->isEntering());
    clock.advanceMs(300);
    EXPECT_FALSE(blurred->isEntering());
    // When the entrance is over its graphics effect must be gone too, not just be at full opacity.
    EXPECT_EQ(blurred->content()->graphicsEffect(), nullptr);
    EXPECT_EQ(blurred->content()->geometry().center(), overlay().rect().center());

    // A given mask colour replaces the blur, so no picture is taken of the page.
    OverlayDialog *plain = overlay().showDialog(box(), {.alignment = Qt::AlignBottom | Qt::AlignHCenter,
                                                        .maskColor = QColor(0, 0, 0, 100)});
    EXPECT_TRUE(plain->maskPicture().isNull());
    // QRect::bottom() is the last row inside the rectangle, hence height minus one.
    EXPECT_EQ(plain->content()->geometry().bottom(), overlay().height() - 1);
}

// Four coloured quarters, so that a blur of them shows; counts its paints.
class QuarterPage : public QWidget {
public:
    // Raised once for each paint event, and reset by the test to watch a chosen stretch.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter p(this);
        // The right and lower quarters take what is left over, so an odd size leaves no bare line:
        // a width of 801 splits into 400 and 401.
        const int w = width() / 2, h = height() / 2;
        p.fillRect(0, 0, w, h, QColor(220, 40, 40));
        p.fillRect(w, 0, width() - w, h, QColor(40, 200, 60));
        p.fillRect(0, h, w, height() - h, QColor(30, 60, 230));
        p.fillRect(w, h, width() - w, height() - h, QColor(250, 250, 250));
    }
};

// Builds the expected mask by hand from the bare window, then compares it with what the window
// shows under the dialog. The paint counter proves that the covered page is skipped while the mask
// stands in for it.
TEST(OverlayMask, IsThePageBlurredUnderTheTintAndTheHiddenPageIsNotPaintedWhileItShows)
{
    fendal::ManualClock clock;
    AppEngine engine(AppEngine::Role::subWindow);
    auto *page = new QuarterPage;
    engine.setContent(page);
    QWidget *window = engine.root();
    window->resize(800, 600);
    window->show();
    // Lets the pending layout and first paint happen, so that the reference shows the page at its
    // final size.
    QCoreApplication::processEvents();

    // What the mask showed when it drew the blur and the tint apart: the window at a quarter of
    // its size, blurred, scaled up, then 70 % black over it.
    QImage small(200, 150, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn into it.
    small.fill(Qt::transparent);
    {
        QPainter p(&small);
        p.scale(0.25, 0.25);
        window->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QImage expected(window->size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&expected);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The blur radius shrinks with the picture: at a quarter of the size, a quarter of
        // kMaskBlur covers the same stretch of the page.
        p.drawImage(expected.rect(), blurred(small, OverlayDialog::kMaskBlur * 0.25));
        p.fillRect(expected.rect(), OverlayDialog::kBlurTint);
    }

    OverlayDialog *dialog = engine.overlay().showDialog(new QLabel(QStringLiteral("dialog")));
    // The comparison needs the finished mask, so the entrance is run to its end first.
    clock.advanceMs(300);
    // Forgets the earlier paints, among them the one made by rendering the reference above.
    page->paints = 0;
    window->repaint();
    EXPECT_EQ(page->paints, 0);
    QImage shown(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&shown);
    EXPECT_EQ(page->paints, 0);
    int worst = 0;
    for (int y = 0; y < shown.height(); y += 7)
        for (int x = 0; x < shown.width(); x += 7) {
            // Skips the dialog's own content with a rim of 2 pixels, as the reference holds only
            // the mask.
            if (dialog->content()->geometry().adjusted(-2, -2, 2, 2).contains(x, y))
                continue;
            const QColor a = shown.pixelColor(x, y), b = expected.pixelColor(x, y);
            worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
        }
    // Two levels out of 255 in a channel are allowed for rounding between the two ways of drawing.
    EXPECT_LE(worst, 2);

    dialog->close();
    window->repaint();
    // Closing must bring the page back into painting, or the window would go on without it.
    EXPECT_GT(page->paints, 0);
}

// The area holds the point (400, 300) where the four colours meet, and the label crosses its left
// edge, so a wrong offset or a blur cut off at the edge changes the result.
TEST(OverlayBackdrop, OfAnAreaIsWhatTheWholeWindowShowsThereBlurred)
{
    AppEngine engine(AppEngine::Role::subWindow);
    auto *page = new QuarterPage;
    engine.setContent(page);
    auto *label = new QLabel(QStringLiteral("a label across the area's edge"), page);
    label->setGeometry(250, 230, 260, 40);
    auto *outside = new QPushButton(QStringLiteral("far away"), page);
    // This button lies outside the widened area, so it has no part in the expected picture.
    outside->setGeometry(20, 520, 120, 40);
    QWidget *window = engine.root();
    window->resize(800, 600);
    window->show();
    QCoreApplication::processEvents();

    // The whole window drawn at half size around the area, blurred, then the area cut out.
    const QRect area(300, 200, 240, 120);
    constexpr qreal sigma = 12;
    // Three sigmas on each side give the blur real pixels from beyond the edge: 3 * 12 = 36. The
    // area of 240 by 120 grows to 312 by 192 and is drawn at 156 by 96.
    const int reach = int(std::ceil(sigma * 3));
    const QRect wide = area.adjusted(-reach, -reach, reach, reach);
    QImage small(wide.size() / 2, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::black);
    {
        QPainter p(&small);
        p.scale(0.5, 0.5);
        p.translate(-QPointF(wide.topLeft()));
        window->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // In the halved picture the margin is 18, so the cut starts at (18, 18) and measures 120 by
    // 60.
    const QImage expected = blurred(small, sigma / 2).copy(reach / 2, reach / 2, area.width() / 2, area.height() / 2);

    OverlayDialog *menu = engine.overlay().showDialog(
        new QLabel(QStringLiteral("menu")), {.maskColor = QColor(Qt::transparent), .animation = DialogAnimation::none});
    // The match is exact, with no tolerance. The menu stands in the middle of the window, inside
    // the area, so equality also shows that it is not part of its own backdrop.
    EXPECT_EQ(menu->backdropOf(area, sigma), expected);
}

// Every frame of an entrance as the window shows it (its backing store, what reaches the screen)
// is the frame as the window draws it afresh: a frame leaves nothing of the last one behind.
class EntranceFrames : public Overlay, public ::testing::WithParamInterface<DialogAnimation> {};

TEST_P(EntranceFrames, EveryFrameOnScreenIsTheFrameDrawnAfresh)
{
    QWidget *window = engine->root();
    // One colour behind the dialog and a bright card: anything left of an earlier frame shows.
    page->setStyleSheet(QStringLiteral("background: rgb(20, 40, 60); border: none;"));
    QLabel *card = box();
    card->setStyleSheet(QStringLiteral("background: white; border: 3px solid rgb(250, 120, 0);"));
    OverlayDialog *dialog = overlay().showDialog(card, {.maskColor = QColor(0, 0, 0, 160), .animation = GetParam()});
    QScreen *screen = window->screen();
    int frames = 0;
    // Checking for zero frames as well makes sure that at least one frame is compared, even if the
    // entrance were over at once.
    while (dialog->isEntering() || frames == 0) {
        clock.advanceMs(16);
        // The frame is painted and flushed as it would be on the way to the screen.
        QCoreApplication::processEvents();
        // Both pictures are brought to RGB32, so that only colours are compared and not alpha.
        const QImage shown = screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), drawn.size());
        // Smooth scaling may round a pixel differently; a stale edge is another colour altogether.
        int stale = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
                // The three channel differences are added up: 8 in each makes 24 and still passes,
                // while white left over the bare page colour would differ by 645.
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 24)
                    ++stale;
            }
        EXPECT_EQ(stale, 0) << "frame " << frames;
        ++frames;
        // Ends the loop if the entrance never finishes; 100 frames of 16 ms are 1.6 s.
        ASSERT_LT(frames, 100);
    }
    // Guards against a test that passes because there was hardly an entrance to look at.
    EXPECT_GT(frames, 10);
}

INSTANTIATE_TEST_SUITE_P(Animations, EntranceFrames,
                         ::testing::Values(DialogAnimation::scale, DialogAnimation::slideUp, DialogAnimation::fadeSlideDown));

// dismissTop() works down the layers: first the loading indicator, then the dialog below it, then
// false when nothing is left.
TEST_F(Overlay, TheLoadingIndicatorHoldsInputAndClosesFirst)
{
    OverlayDialog *dialog = overlay().showDialog(box());
    overlay().showLoading();
    EXPECT_TRUE(overlay().isLoadingShown());
    EXPECT_TRUE(overlay().dismissTop());
    EXPECT_FALSE(overlay().isLoadingShown());
    EXPECT_FALSE(dialog->isClosed());
    EXPECT_TRUE(overlay().dismissTop());
    EXPECT_TRUE(dialog->isClosed());
    EXPECT_FALSE(overlay().dismissTop());

    overlay().showLoading(QStringLiteral("wait"));
    // No dialog is open at this point, so the indicator alone must hold the input, and
    // dismissLoading() must give it back.
    EXPECT_FALSE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
    overlay().dismissLoading();
    EXPECT_TRUE(overlay().testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(Overlay, AnAttachedPopUpSitsAboveItsAnchorAndAClickOutsideClosesIt)
{
    auto *button = new QPushButton(QStringLiteral("more"), page);
    button->setGeometry(350, 300, 100, 40);
    // A child added to a parent that is already visible stays hidden until it is shown.
    button->show();
    OverlayDialog *popup = overlay().showAttach(button, box());
    // The button's geometry is relative to the page, so it is mapped to the root to be compared
    // with the pop-up.
    const QRect anchor(button->mapTo(engine->root(), QPoint()), button->size());
    const QRect content = popup->content()->geometry();
    // bottom() is the last row inside, so one more gives the row where the anchor begins: the two
    // touch without a gap or an overlap.
    EXPECT_EQ(content.bottom() + 1, anchor.top());
    EXPECT_NEAR(content.center().x(), anchor.center().x(), 1);
    EXPECT_TRUE(popup->maskPicture().isNull());
    // This point is near the lower right corner, far from both the anchor and the content.
    QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(790, 590));
    EXPECT_TRUE(popup->isClosed());
}

TEST_F(Overlay, TheLayerOfAViewIsItsWindows)
{
    EXPECT_EQ(OverlayHost::of(page), &overlay());
    EXPECT_EQ(overlay().translations(), &engine->translations());
    QWidget stray;
    // A widget outside any engine's window has no layer, so callers of of() must be ready for a
    // null pointer.
    EXPECT_EQ(OverlayHost::of(&stray), nullptr);
}

} // namespace
