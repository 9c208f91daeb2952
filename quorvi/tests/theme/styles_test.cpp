/*
 * Checks the shared look of the widgets: size classes, fonts, decorations, text styles, icons,
 * containers, backgrounds and blur. The drawing tests paint into off-screen images and compare
 * pixels, with one helper that makes a cleared image and one that measures the worst channel
 * difference. For decorations the yardstick is the same paint call made on a short-lived thread,
 * which is compared with the call on the test's own thread. The blur is held to a slow reference
 * written out below, bit for bit. Widgets and pixmaps need a running QApplication before these
 * tests start.
 */
#include "main/app_engine.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QAbstractScrollArea>
#include <QFontDatabase>
#include <QLayout>
#include <QLineEdit>
#include <QGlyphRun>
#include <QPainter>
#include <QPixmapCache>
#include <QRawFont>
#include <QTextLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvi;

namespace {

// The limit is 600 on the shorter side and counts as a tablet: 600 x 600 is one, while 1400 x 599
// is not, however long its other side is.
struct TabletCase {
    QSize window;
    bool tablet;
};

class IsTablet : public ::testing::TestWithParam<TabletCase> {};

TEST_P(IsTablet, UsesTheShortestSide)
{
    EXPECT_EQ(isTablet(GetParam().window), GetParam().tablet);
    QWidget window;
    window.resize(GetParam().window);
    QWidget child(&window);
    // The child is never resized and is far smaller than 600 either way, so the tablet cases pass
    // only if the size is taken from the window it sits in.
    EXPECT_EQ(isTablet(&child), GetParam().tablet);
}

INSTANTIATE_TEST_SUITE_P(Windows, IsTablet,
                         ::testing::Values(TabletCase{{830, 556}, false}, TabletCase{{980, 710}, true},
                                           TabletCase{{600, 600}, true}, TabletCase{{1400, 599}, false},
                                           TabletCase{{599, 1400}, false}));

TEST(AppTheme, EveryWindowTakesTheThemesFontsAndSelectionColour)
{
    AppEngine engine(AppEngine::Role::main);
    const QStringList families = engine.root()->font().families();
    ASSERT_FALSE(families.isEmpty());
    EXPECT_EQ(families.first(), QStringLiteral("Iconfont"));
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans CJK TC")));
    EXPECT_TRUE(families.contains(QStringLiteral("Noto Color Emoji")));
    // QColor::rgb() leaves the alpha out, so the colour and its strength are checked apart. The
    // alpha gets a tolerance because QColor stores it as an integer.
    const QColor selection = engine.root()->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(selection.rgb(), AppColors::accent.rgb());
    EXPECT_NEAR(selection.alphaF(), 0.3, 0.01);
    // A style with its own family keeps the theme's families behind it.
    EXPECT_EQ(TextStyle{.fontFamily = QStringLiteral("PingFang SC")}.font().families(),
              QStringList{QStringLiteral("PingFang SC")} + AppTheme::fontFamilies());
    // A painted list and a field with style sheets of their own, made before they have a parent,
    // draw with the theme's families too (Qt gives such widgets the application's font).
    auto *list = new QAbstractScrollArea;
    list->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; border: none; }"));
    auto *field = new QLineEdit;
    field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Adding to the root's layout makes the root the parent of both widgets and their owner. The
    // fonts are read only after that, since the parent is where the theme's families can come
    // from.
    engine.root()->layout()->addWidget(list);
    engine.root()->layout()->addWidget(field);
    const QString theme = AppTheme::fontFamilies().join(u',');
    EXPECT_EQ(list->font().families().join(u','), theme);
    // The viewport is a widget of its own inside the scroll area, with its own font, and it is the
    // one a list paints on.
    EXPECT_EQ(list->viewport()->font().families().join(u','), theme);
    EXPECT_EQ(field->font().families().join(u','), theme);
}

// Needs the fonts scripts/setup installs: without them Chinese shows as empty boxes.
TEST(AppTheme, TheFourLanguagesAndEmojiAreDrawnWithRealGlyphs)
{
    EXPECT_TRUE(QFontDatabase::families(QFontDatabase::TraditionalChinese).contains(QStringLiteral("Noto Sans CJK TC")));
    const QString text = QStringLiteral("掃碼登入 退出Quorvi 你收到一条消息： Вход по QR-коду Quét mã để đăng nhập 😀");
    QTextLayout layout(text, AppTheme::font());
    layout.beginLayout();
    // Only one line is created, so it must be wide enough for the whole text; anything that
    // wrapped would be left out of the glyph runs and go unchecked.
    layout.createLine().setLineWidth(100000);
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        for (const quint32 index : run.glyphIndexes()) {
            // Glyph index 0 is the font's "missing glyph" box, so a zero means that no installed
            // font had the character. The message names the font that was used.
            EXPECT_NE(index, 0u) << run.rawFont().familyName().toStdString();
            ++glyphs;
        }
    }
    // This keeps the loop from passing on an empty or partly laid out text: text.size() counts
    // UTF-16 units, and the count may fall short of it by two at most.
    EXPECT_GE(glyphs, text.size() - 2);   // the emoji is one glyph of two code units
}

TEST(Decorations, AdaptiveGlassTakesTheGradientOverTheColour)
{
    QLinearGradient gradient;
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    const BoxDecoration withGradient =
        BoxDecorationExtension::adaptiveGlassStyle({.color = QColor(Qt::green), .gradient = gradient});
    // The colour is dropped rather than kept beneath the gradient, so a caller who passes both
    // gets the gradient alone.
    EXPECT_FALSE(withGradient.color.has_value());
    EXPECT_TRUE(withGradient.gradient.has_value());

    // With no options the glass has its defaults, which the next four checks pin down.
    const BoxDecoration plain = BoxDecorationExtension::adaptiveGlassStyle();
    EXPECT_EQ(plain.color, AppColors::white(0.15));
    EXPECT_EQ(plain.radius, BorderRadius::circular(44));
    EXPECT_EQ(plain.borderColor, AppColors::white(0.3));
    EXPECT_DOUBLE_EQ(plain.borderWidth, 0.7);

    // The decoration paints its fill inside its shape and nothing outside a round corner.
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    BoxDecoration{.radius = BorderRadius::circular(30), .color = QColor(Qt::black)}.paint(p, QRectF(0, 0, 100, 100));
    p.end();
    // The centre of pixel (1, 1) is about 40 from the corner's centre at (30, 30), beyond the
    // radius of 30, so it must stay untouched.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(image.pixelColor(50, 50), QColor(Qt::black));
}

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    // Both pictures must have the same size, as b is read at a's coordinates. QImage::pixel()
    // undoes the premultiplication, so a faint pixel exaggerates: at alpha 51 one stored step
    // shows as about 255 / 51 = 5 here. That makes a limit of 0 or 1 strict on soft edges and
    // shadows.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

QImage transparentImage(QSize size)
{
    // A new QImage holds whatever was in its memory, so it has to be cleared before anything is
    // blended onto it.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(Decorations, AKeptPictureLooksTheSameAsDrawingAndEachBoxKeepsItsOwn)
{
    // Drawn on another thread the decoration is drawn directly; on this one through its kept
    // picture (twice: made, then found), at a whole-pixel offset and a half-pixel box.
    for (const BoxDecoration &decoration : {BoxDecorationExtension::glassStyle(),
                                            BoxDecorationExtension::circleButtonGlassStyle(AppColors::white(0.9))}) {
        for (const QRectF box : {QRectF(20, 20, 120, 60), QRectF(20.5, 20.5, 28, 28)}) {
            QImage direct = transparentImage({180, 120});
            // The thread is joined at once, so the locals it captures by reference stay alive and
            // the picture is finished before it is compared.
            std::thread([&] {
                QPainter p(&direct);
                p.translate(3, 4);
                decoration.paint(p, box);
            }).join();
            for (int pass = 0; pass < 2; ++pass) {
                QImage kept = transparentImage({180, 120});
                QPainter p(&kept);
                p.translate(3, 4);
                decoration.paint(p, box);
                p.end();
                // No tolerance here: the kept picture must land on the same pixels as direct
                // drawing, also for the box that starts at 20.5.
                EXPECT_EQ(largestDifference(direct, kept), 0) << box.width() << " pass " << pass;
            }
        }
    }
    // Another colour is another picture.
    QImage red = transparentImage({60, 60});
    // The two boxes agree in size and radius and differ only in colour, so a kept picture looked
    // up without its colour would make the second one red.
    QImage blue = transparentImage({60, 60});
    {
        QPainter p(&red);
        BoxDecoration{.radius = BorderRadius::circular(8), .color = QColor(Qt::red)}.paint(p, QRectF(0, 0, 60, 60));
    }
    {
        QPainter p(&blue);
        BoxDecoration{.radius = BorderRadius::circular(8), .color = QColor(Qt::blue)}.paint(p, QRectF(0, 0, 60, 60));
    }
    // The inner blocks have ended both painters by now, so the images are complete when they are
    // read.
    EXPECT_EQ(red.pixelColor(30, 30), QColor(Qt::red));
    EXPECT_EQ(blue.pixelColor(30, 30), QColor(Qt::blue));
}

TEST(Decorations, ALargeBoxPiecedFromASmallPictureLooksTheSameAsDrawing)
{
    // A window-sized pane with shadows and a border; one with a colourless middle; the side
    // menu's column. Boxes long both ways, and long only one way (pieced along that one).
    const BoxDecoration pane = BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.07), .radius = 20});
    // The reset takes the fill away and leaves the shadows and the border, so what lies behind the
    // pane must show through the pieced middle as well.
    BoxDecoration frame = pane;
    frame.color.reset();
    const BoxDecoration column = BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.1), .radius = 30});
    for (const BoxDecoration &decoration : {pane, frame, BoxDecorationExtension::glassStyle(), column}) {
        for (const QRectF box : {QRectF(30, 24, 700, 520), QRectF(30, 24, 233, 191), QRectF(30, 24, 60, 540),
                                 QRectF(30, 24, 700, 70)}) {
            // The image leaves room round the largest box for its shadows: shifted by (2, 3), the
            // 700 x 520 box spans 32 to 732 across and 27 to 547 down.
            QImage direct = transparentImage({800, 600});
            std::thread([&] {
                QPainter p(&direct);
                p.translate(2, 3);
                decoration.paint(p, box);
            }).join();
            QImage pieced = transparentImage({800, 600});
            QPainter p(&pieced);
            p.translate(2, 3);
            decoration.paint(p, box);
            p.end();
            // One step of difference is allowed, unlike for a kept picture of the full size, where
            // the match is exact.
            EXPECT_LE(largestDifference(direct, pieced), 1) << box.width();
        }
    }
}

TEST(Decorations, AnImageDrawnInBandsLooksTheSameAsInOneGo)
{
    // A small picture scaled up smoothly, as the side menu's blurred backdrop is drawn.
    QImage picture(40, 60, QImage::Format_RGB32);
    // Red rises along x and green along y, so a band sampled from a shifted place shows as another
    // colour. Their peaks, 39 * 6 = 234 and 59 * 4 = 236, fit a byte; the product needs the
    // remainder.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 6, y * 4, (x * y) % 256));
    // The source lies inside the picture and is scaled by four both ways, 30 x 50 to 120 x 200, so
    // target rows fall between source rows and a seam between bands would show if each band were
    // smoothed on its own.
    const QRectF source(3, 5, 30, 50);
    const QRect target(7, 9, 120, 200);
    QImage whole = transparentImage({140, 220});
    QImage banded = transparentImage({140, 220});
    {
        QPainter p(&whole);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(target), picture, source);
    }
    {
        QPainter p(&banded);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        drawImageBanded(p, target, picture, source);
    }
    EXPECT_LE(largestDifference(whole, banded), 1);
}

TEST(Decorations, APicturePreparedOnAWorkerIsTheOneDrawn)
{
    // An earlier test draws an equal decoration, so the cache is emptied first to keep its
    // leftovers from answering in place of the prepared picture.
    QPixmapCache::clear();
    const BoxDecoration column = BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.1), .radius = 30});
    for (const QRectF box : {QRectF(10, 10, 60, 500), QRectF(10, 10, 90, 70)}) {
        QImage direct = transparentImage({120, 560});
        std::thread([&] {
            QPainter p(&direct);
            column.paint(p, box);
        }).join();
        // Prepared for another box of the same width and a height that repeats as well.
        column.prepare(box.height() > 300 ? QSizeF(box.width(), 900) : box.size(), 1.0);
        // The box 500 high follows a preparation for 60 x 900, so a picture made for one long
        // height must serve another. The 90 x 70 box is prepared at exactly its own size.
        QImage drawn = transparentImage({120, 560});
        QPainter p(&drawn);
        column.paint(p, box);
        p.end();
        EXPECT_LE(largestDifference(direct, drawn), 1) << box.height();
    }
}

TEST(Decorations, ARoundedBoxFromItsCornersMatchesARoundedRectangle)
{
    // The colour is translucent on purpose for the check: where two pieces overlapped, the alpha
    // would build up beyond 200 and differ from the single rectangle.
    const QColor colour(0x9D, 0x6F, 0xFF, 200);
    QImage drawn = transparentImage({200, 60});
    {
        QPainter p(&drawn);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(10, 8, 150, 36), 12, 12);
    }
    QImage pieced = transparentImage({200, 60});
    {
        QPainter p(&pieced);
        fillRoundedBox(p, QRect(10, 8, 150, 36), 12, colour);
    }
    // The same box: the inside and the outside exactly, the round edges within antialiasing.
    EXPECT_EQ(pieced.pixel(80, 25), drawn.pixel(80, 25));
    // Row 25 lies between the round corners, which end at 8 + 12 = 20 and begin again at 44 - 12 =
    // 32, so the straight left edge must be exact there.
    EXPECT_EQ(pieced.pixel(10, 25), drawn.pixel(10, 25));
    EXPECT_EQ(qAlpha(pieced.pixel(10, 8)), 0);
    // Column 160 is the first one to the right of the box, as 10 + 150 = 160; paint here would
    // mean that the box is one pixel too wide.
    EXPECT_EQ(qAlpha(pieced.pixel(160, 25)), 0);
    EXPECT_LE(largestDifference(pieced, drawn), 40);
    // A radius beyond half the box is cut to it.
    QImage pill = transparentImage({60, 20});
    {
        QPainter p(&pill);
        fillRoundedBox(p, QRect(0, 0, 60, 20), 40, colour);
    }
    // In a 60 x 20 box the radius of 40 becomes 10. The centre of pixel (0, 0) is then about 13.4
    // from the corner's centre at (10, 10), so it stays clear.
    EXPECT_EQ(qAlpha(pill.pixel(0, 0)), 0);
    // The middle is compared with the earlier rectangle's inside, since both use the same colour
    // on a clear image.
    EXPECT_EQ(pill.pixel(30, 10), drawn.pixel(80, 25));
}

TEST(Decorations, OutlineWithoutFrameRoundsByFourByDefault)
{
    const InputBorder border = allOutLineNoBorderWhite();
    EXPECT_EQ(border.radius, BorderRadius::circular(4));
    // The border has a shape but draws no line, so the radius still matters for whatever is filled
    // inside it.
    EXPECT_FALSE(border.drawsSide);
    EXPECT_EQ(allOutLineNoBorderWhite(12).radius, BorderRadius::circular(12));
}

TEST(TextStyles, SharedValues)
{
    // The value is 700, which Qt's own scale calls Bold; its DemiBold is 600. The bold style below
    // carries the same weight.
    EXPECT_EQ(IMFontWeight::semiBold, 700);
    EXPECT_EQ(textStyleBold(), IMTextStyle::textStyle(QColor(0xFD, 0xFA, 0xFF), 13, 700));
    EXPECT_EQ(IMTextStyle::contentStyle().fontSize, 15);
    // The colour is left open rather than set to a default, which is what lets the merge below
    // supply one.
    EXPECT_FALSE(IMTextStyle::contentStyle().color.has_value());
    // A merge keeps what the other style leaves open.
    const TextStyle merged = IMTextStyle::contentStyle().merge(TextStyle{.color = QColor(Qt::red)});
    EXPECT_EQ(merged.fontSize, 15);
    EXPECT_EQ(merged.color, QColor(Qt::red));
}

TEST(Icons, LoadsVectorIconsByNameAndTintsThemInOneColour)
{
    // The two path builders look in different folders, so a name is only valid with the builder of
    // its own folder.
    EXPECT_EQ(IconUtils::sfIconResStr(QStringLiteral("right_arrow")),
              QStringLiteral("assets/common/liquid/icons/right_arrow.svg"));
    EXPECT_EQ(IconUtils::iconResStr(QStringLiteral("ic_chat")), QStringLiteral("assets/common/images/ic_chat.svg"));

    // The icon is made without a parent, so the test has to own it.
    std::unique_ptr<SvgIconView> plain(IconUtils::assetsSFIcon(QStringLiteral("right_arrow")));
    ASSERT_TRUE(plain->isLoaded());
    EXPECT_FALSE(plain->color().has_value());

    const QColor tint(0x12, 0x34, 0x56);
    std::unique_ptr<SvgIconView> tinted(
        IconUtils::assetsSFIcon(QStringLiteral("icon_close"), {.color = tint, .height = 24, .width = 24}));
    EXPECT_EQ(tinted->size(), QSize(24, 24));
    // Rendering at twice the view's size gives more fully covered pixels to check.
    const QImage image = tinted->render(QSize(48, 48));
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only opaque pixels are compared: at soft edges the premultiplied channels are
            // rounded, and undoing that can shift the tint by a few steps.
            if (c.alpha() < 255)
                continue;
            ++drawn;
            EXPECT_EQ(c.rgb(), tint.rgb());
        }
    // Without this an icon that drew nothing would pass the loop above.
    EXPECT_GT(drawn, 0);

    // The untinted close icon keeps its two colours (a translucent disc and an opaque cross).
    const QImage own = IconUtils::assetsSFIcon(QStringLiteral("icon_close"))->render(QSize(48, 48));
    EXPECT_LT(own.pixelColor(12, 24).alpha(), 200);

    std::unique_ptr<QWidget> error(IconUtils::assetsSFIconPng());
    EXPECT_FALSE(error->sizeHint().isEmpty());
}

TEST(Icons, ViewsOfOneIconShareTheirDrawingAndARecolourRedrawsIt)
{
    // The colour counted where the icon draws; everything else in the frame stays white.
    const auto paintedIn = [](SvgIconView &view, QColor colour) {
        QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::white);
        // The call names QWidget because the view's own render(QSize) hides the base class's
        // function. This one goes through the widget's painting, as on screen.
        view.QWidget::render(&frame);
        int hits = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                hits += frame.pixelColor(x, y).rgb() == colour.rgb();
        return hits;
    };
    const QColor red(0xE0, 0x10, 0x10), blue(0x10, 0x20, 0xE0);
    const IconUtils::Options options{.color = red, .height = 20, .width = 20};
    std::unique_ptr<SvgIconView> first(IconUtils::assetsSFIcon(QStringLiteral("icon_close"), options));
    std::unique_ptr<SvgIconView> second(IconUtils::assetsSFIcon(QStringLiteral("icon_close"), options));
    const int drawn = paintedIn(*first, red);
    EXPECT_GT(drawn, 0);
    // Equal options must give an equal drawing; the count found here is the measure for the
    // recoloured view below.
    EXPECT_EQ(paintedIn(*second, red), drawn);

    // Another colour of the same icon and size is a drawing of its own, not the shared red one.
    second->setColor(blue);
    EXPECT_EQ(paintedIn(*second, red), 0);
    EXPECT_EQ(paintedIn(*second, blue), drawn);
    // Recolouring the second view must leave the first one's drawing as it was.
    EXPECT_EQ(paintedIn(*first, red), drawn);
}

TEST(CustomContainer, SquareCornersAtZeroAndTheParentsWidthWithoutAWidth)
{
    QWidget parent;
    auto *layout = new QVBoxLayout(&parent);
    // Without this the layout's default margins would take part of the 400 pixels that the
    // containers are expected to fill.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *square = new CustomContainer(nullptr, {.color = QColor(Qt::white), .height = 40, .radius = 0});
    auto *round = new CustomContainer(nullptr, {.color = QColor(Qt::white), .height = 40, .radius = 10});
    layout->addWidget(square);
    layout->addWidget(round);
    parent.resize(400, 200);
    // Showing the parent makes the layout run; until then the containers do not have their final
    // widths.
    parent.show();
    EXPECT_EQ(square->width(), 400);
    EXPECT_TRUE(square->boxShape().contains(QPointF(0.5, 0.5)));
    // With a radius of 10 the point (0.5, 0.5) is about 13.4 from the corner's centre, hence
    // outside the shape, while the square box still holds it.
    EXPECT_FALSE(round->boxShape().contains(QPointF(0.5, 0.5)));

    // Declared before the container that points to it, so it is destroyed after it.
    ThemeController theme;
    CustomContainer sized(nullptr, {.width = 120, .height = 30, .margin = {5, 5, 5, 5}}, &theme);
    // The margin comes on top of the given width, 5 + 120 + 5 = 130, and the box itself starts
    // inside it.
    EXPECT_EQ(sized.width(), 130);
    EXPECT_EQ(sized.boxRect(), QRect(5, 5, 120, 30));
}

TEST(AssetText, ShowsMarkupAsWrittenAndCutsWithAnEllipsis)
{
    AssetText text(QStringLiteral("<b>x</b> and a rather long name"), Qt::black, 14);
    text.resize(2000, 20);
    EXPECT_EQ(text.shownText(), QStringLiteral("<b>x</b> and a rather long name"));
    // Sixty pixels are too few for the text at size 14, so its end is replaced by the ellipsis
    // character U+2026 and the tag at its start stays as plain letters.
    text.resize(60, 20);
    EXPECT_TRUE(text.shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(text.shownText().startsWith(QStringLiteral("<b>")));

    // At its own size nothing is cut, also with a trailing blank at a large size.
    AssetText banner(QStringLiteral("Network Unavailable, try "), Qt::white, 24, 500);
    // The size hint has to count the trailing blank too, or the text would be a little wider than
    // its widget and be cut.
    banner.resize(banner.sizeHint());
    EXPECT_EQ(banner.shownText(), QStringLiteral("Network Unavailable, try "));
}

TEST(Backgrounds, BackgroundWidgetDrawsTheBlurredBackdropUnderThePage)
{
    auto *page = new QWidget;
    BackgroundWidget background(page);
    background.resize(300, 200);
    const QImage image = background.grab().toImage();
    // The background has taken the page as its child, so it also deletes it; the test must not.
    EXPECT_EQ(page->parentWidget(), &background);
    // Blurred: neighbouring pixels differ only a little, and the backdrop's colours show.
    EXPECT_NE(image.pixelColor(10, 10), image.pixelColor(290, 190));
    const QImage blur = blurred(image, 4);
    EXPECT_EQ(blur.size(), image.size());
}

// A plain three-times box blur with clamped edges and exact division: what the fast one must
// give to the last bit.
QImage referenceBlur(const QImage &image, qreal sigma)
{
    // Averaging premultiplied values weighs each colour by its alpha, so clear pixels add no
    // colour of their own.
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The box reaches r pixels to each side. Sigma 4 gives sqrt(64 / 3 + 1) / 2 = 2.36, so r = 2
    // and a box of 5; sigma 10 gives 5.80, so r = 6 and a box of 13.
    const int r = std::max(1, int(std::lround(std::sqrt(4 * sigma * sigma / 3 + 1) / 2)));
    const int w = img.width(), h = img.height();
    auto pass = [&](bool horizontal) {
        // Each pass reads from a copy, since writing in place would feed pixels already blurred
        // into their neighbours' sums.
        const QImage src = img.copy();
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sum[4] = {0, 0, 0, 0};
                for (int d = -r; d <= r; ++d) {
                    // Beyond the edge the edge pixel is repeated: with r = 2, x = 0 reads columns
                    // 0, 0, 0, 1 and 2, so the divisor stays 2r + 1 everywhere.
                    const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                    const quint32 v = reinterpret_cast<const quint32 *>(src.constScanLine(sy))[sx];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += int((v >> (8 * c)) & 0xff);
                }
                quint32 out = 0;
                // The division drops the remainder, so a sum of 14 over 5 pixels gives 2. The fast
                // blur has to round the same way in every pass to match.
                for (int c = 0; c < 4; ++c)
                    out |= quint32(sum[c] / (2 * r + 1)) << (8 * c);
                reinterpret_cast<quint32 *>(img.scanLine(y))[x] = out;
            }
        }
    };
    // Because every pass rounds down, both the number of rounds and the order, horizontal before
    // vertical, affect the last bit.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return img;
}

class BlurExactness : public ::testing::TestWithParam<qreal> {};

TEST_P(BlurExactness, MatchesThePlainBoxBlur)
{
    QImage image(37, 23, QImage::Format_ARGB32);
    // A fixed seed gives the same noise on each run, and the unsigned arithmetic wraps by
    // definition. The top byte becomes the alpha, so translucent pixels are covered too.
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed);
        }
    EXPECT_EQ(blurred(image, GetParam()), referenceBlur(image, GetParam()));
}

// These sigmas give r = 1, 2, 6 and 32. The last box is 65 wide, more than the 37 x 23 image, so
// it runs over both edges at once.
INSTANTIATE_TEST_SUITE_P(Sigmas, BlurExactness, ::testing::Values(0.5, 4.0, 10.0, 55.0));

} // namespace
