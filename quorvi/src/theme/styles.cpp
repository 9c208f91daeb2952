/*
 * Holds the theme's shared sizing and drawing code: sizes scaled to the window, fonts and text
 * styles, decorated boxes and the views built on them. A box goes from BoxDecoration::paint
 * through keptFor, which decides whether a picture can be reused, to keptPicture, which finds or
 * draws it; long sides are then put together from slices of a small picture. Boxes that can't be
 * kept are drawn directly by paintShapes. Kept pictures are shared through Qt's pixmap cache,
 * which belongs to the GUI thread, so painting on other threads takes the direct route.
 */
#include "theme/styles.h"

#include "i18n/translations.h"

#include "utils/pictures_in_making.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvi {

namespace {

// Falls back from the view's window to the primary screen, and without a screen to the design
// size. A window with an empty size counts as not sized yet.
QSize windowSize(const QWidget *view)
{
    if (view && view->window() && !view->window()->size().isEmpty())
        return view->window()->size();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        return screen->geometry().size();
    return QSize(int(ScreenUtil::kDesignWidth), int(ScreenUtil::kDesignHeight));
}

} // namespace

QColor primaryColor(const QWidget *)
{
    return AppColors::primary;
}

qreal ScreenUtil::w(const QWidget *view, qreal value)
{
    return value * windowSize(view).width() / kDesignWidth;
}

qreal ScreenUtil::h(const QWidget *view, qreal value)
{
    return value * windowSize(view).height() / kDesignHeight;
}

// The widget is the QObject parent and deletes the follower with itself, so the caller may ignore
// the result. `apply` has already run once when this returns.
ScaledSizes *ScaledSizes::follow(QWidget *widget, std::function<void()> apply)
{
    return new ScaledSizes(widget, std::move(apply));
}

ScaledSizes::ScaledSizes(QWidget *widget, std::function<void()> apply)
    : QObject(widget), m_widget(widget), m_apply(std::move(apply))
{
    widget->installEventFilter(this);
    watchWindow();
    run(true);
}

void ScaledSizes::watchWindow()
{
    // A widget without a parent is its own window: its own resizes count then.
    QWidget *window = m_widget->window();
    if (window == m_window)
        return;
    // The filter on the widget itself stays even when the widget stops being its own window: it
    // brings the Show and ParentChange events that lead back here.
    if (m_window && m_window != m_widget)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window != m_widget)
        m_window->installEventFilter(this);
}

void ScaledSizes::run(bool force)
{
    const QSize size = windowSize(m_widget);
    if (!force && size == m_appliedFor)
        return;
    // Stored before the call, so that an event `apply` sets off while the window keeps its size
    // ends at the check above instead of calling it again.
    m_appliedFor = size;
    m_apply();
}

bool ScaledSizes::eventFilter(QObject *watched, QEvent *event)
{
    // Moving an ancestor to another window sends this widget no ParentChange, so Show looks for
    // the window again too. The events are just observed and go on to their receivers.
    if (watched == m_widget && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        watchWindow();
        run(false);
    } else if (watched == m_window && event->type() == QEvent::Resize) {
        run(false);
    }
    return QObject::eventFilter(watched, event);
}

bool isTablet(QSize size)
{
    // The shorter side decides, so turning the device changes nothing: 600 by 960 is a tablet
    // either way round, 1200 by 599 is not.
    return std::min(size.width(), size.height()) >= 600;
}

bool isTablet(const QWidget *view)
{
    return isTablet(windowSize(view));
}

// ---- the application's theme ----

QStringList AppTheme::fontFamilies()
{
    // "Iconfont" is the theme's own family; the Noto families behind it cover Latin, Cyrillic and
    // Vietnamese, Traditional and Simplified Chinese, and emoji (scripts/setup installs them).
    return {QStringLiteral("Iconfont"),          QStringLiteral("Noto Sans"),
            QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Color Emoji")};
}

QFont AppTheme::font(QFont base)
{
    base.setFamilies(fontFamilies());
    return base;
}

void AppTheme::warmUpFonts()
{
    // Per thread, as Qt keeps its font engines per thread: what one thread sets up doesn't help
    // another.
    static thread_local bool warm = false;
    if (warm)
        return;
    warm = true;
    QImage canvas(720, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    // The weights and the sizes of most of the application's text: each pair is an engine of its
    // own, set up on first use.
    for (const int weight : {400, 500, 600, 700}) {
        for (const int size : {12, 13, 14, 15, 16}) {
            QFont f = font();
            f.setPixelSize(size);
            f.setWeight(QFont::Weight(weight));
            p.setFont(f);
            p.drawText(0, 20, QStringLiteral("0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ ·:[]@ 会话"));
        }
    }
}

QColor AppTheme::selectionColor()
{
    QColor c = AppColors::accent;
    c.setAlphaF(0.3f);
    return c;
}

void AppTheme::applyTo(QWidget *root)
{
    // A widget with a style sheet of its own takes the application's font rather than its
    // parent's: the theme's families are made the application's too, or such lists and fields
    // would draw Chinese through the system's fallback (often the Japanese forms).
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) && QApplication::font().families() != fontFamilies())
        QApplication::setFont(font(QApplication::font()));
    root->setFont(font(root->font()));
    QPalette palette = root->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, selectionColor());
    root->setPalette(palette);
}

// ---- text ----

TextStyle TextStyle::merge(const TextStyle &over) const
{
    // Field by field: a style of 13 pixels and weight 700 merged with one that sets just a colour
    // keeps both and takes the colour.
    TextStyle s = *this;
    if (over.color)
        s.color = over.color;
    if (over.fontSize)
        s.fontSize = over.fontSize;
    if (over.fontWeight)
        s.fontWeight = over.fontWeight;
    if (over.height)
        s.height = over.height;
    if (over.fontFamily)
        s.fontFamily = over.fontFamily;
    return s;
}

QFont TextStyle::font(QFont base) const
{
    // Whole pixels of at least 1, since Qt refuses a pixel size of 0: 13.5 becomes 14, 0.2 becomes
    // 1.
    if (fontSize)
        base.setPixelSize(std::max(1, int(std::lround(*fontSize))));
    if (fontWeight)
        base.setWeight(QFont::Weight(std::clamp(*fontWeight, 100, 900)));
    // The style's family goes first and the theme's follow, so glyphs it lacks can still come from
    // the theme's fonts.
    if (fontFamily)
        base.setFamilies(QStringList{*fontFamily} + AppTheme::fontFamilies());
    return base;
}

void TextStyle::applyTo(QWidget *label) const
{
    label->setFont(font(label->font()));
    // Labels draw their text with WindowText, fields with Text and buttons with ButtonText, so one
    // style can serve each kind. Without a colour the palette isn't touched and inherited colours
    // go on applying.
    if (color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, *color);
        pal.setColor(QPalette::Text, *color);
        pal.setColor(QPalette::ButtonText, *color);
        label->setPalette(pal);
    }
}

TextStyle IMTextStyle::textStyle(QColor color, qreal fontSize, int fontWeight, std::optional<qreal> height)
{
    return TextStyle{.color = color, .fontSize = fontSize, .fontWeight = fontWeight, .height = height};
}

TextStyle textStyleBold()
{
    return IMTextStyle::textStyle(QColor(0xFD, 0xFA, 0xFF), 13, 700);
}

TextStyle textStyleRegular(QColor color, qreal fontSize)
{
    return IMTextStyle::textStyle(color, fontSize, 400);
}

QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    // Without this QLabel guesses the format, and text that contains tags would be drawn as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(alignment);
    style.applyTo(label);
    return label;
}

QLabel *translatedLabel(const Translations &translations, const QString &key, const TextStyle &style, QWidget *parent,
                        Qt::Alignment alignment)
{
    QLabel *label = plainLabel(QString(), style, parent, alignment);
    translations.followText(label, key);
    return label;
}

// ---- decorations ----

QPainterPath BoxDecoration::shape(const QRectF &rect) const
{
    QPainterPath path;
    if (circle)
        path.addEllipse(rect);
    else if (radius.isZero())
        path.addRect(rect);
    else
        path = radius.path(rect);
    return path;
}

// Decorations with the same key share one picture, so a field that changes what paintShapes draws
// has to be part of it. Size, fraction and ratio count too, as the picture holds finished pixels.
QString BoxDecoration::cacheKey(const QSizeF &size, QPointF fraction, qreal dpr) const
{
    QString key;
    key.reserve(160);
    auto num = [&key](qreal v) {
        key += QString::number(v, 'g', 6);
        key += QLatin1Char(',');
    };
    auto colour = [&key](const std::optional<QColor> &c) {
        key += c ? QString::number(c->rgba64(), 16) : QStringLiteral("-");
        key += QLatin1Char(',');
    };
    key += QStringLiteral("box:");
    key += circle ? QLatin1Char('c') : QLatin1Char('r');
    for (qreal v : {radius.topLeft, radius.topRight, radius.bottomRight, radius.bottomLeft, size.width(), size.height(),
                    fraction.x(), fraction.y(), dpr, borderWidth})
        num(v);
    colour(color);
    colour(borderColor);
    // The gradient's own ends are left out because paintShapes replaces them with the box's top
    // and bottom.
    if (gradient) {
        for (const QGradientStop &stop : gradient->stops()) {
            num(stop.first);
            colour(stop.second);
        }
    }
    for (const BoxShadow &shadow : shadows) {
        key += QLatin1Char('s');
        colour(shadow.color);
        for (qreal v : {shadow.offset.x(), shadow.offset.y(), shadow.blur, shadow.spread})
            num(v);
    }
    return key;
}

namespace {

constexpr int kSliceTile = 32;

// Kept pictures still being drawn on a worker, by their key.
PicturesInMaking &preparedPictures()
{
    static PicturesInMaking pictures;
    return pictures;
}

} // namespace

// Decides whether a box can be kept as a picture and, if so, how much of it is drawn. Nothing is
// kept for an empty box or for one with an area above 4096 × 4096 logical pixels. `fraction` is
// the box's offset within a pixel, which changes its antialiased edges and so needs a picture of
// its own.
std::optional<BoxDecoration::Kept> BoxDecoration::keptFor(const QSizeF &size, QPointF fraction, qreal dpr) const
{
    if (size.width() <= 0 || size.height() <= 0 || size.width() * size.height() > 4096.0 * 4096.0)
        return std::nullopt;
    Kept kept;
    kept.dpr = dpr;
    kept.fraction = fraction;
    kept.box = size;
    // Room for the shadows (and their antialiased edges) around the box.
    qreal shift = 0;
    for (const BoxShadow &shadow : shadows)
        shift = std::max(shift, std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y())) + shadow.spread + shadow.blur / 2);
    // A shadow with offset 4, blur 16 and spread 0 reaches 4 + 0 + 8 = 12 pixels, so the margin is
    // 14.
    kept.margin = int(std::ceil(shift)) + 2;
    // Inside `reach` of each side the corners, shadows and border still vary; past it every line
    // along a side is the same, and the middle is the plain fill. A side long enough is kept as a
    // tile and repeated; a short one is kept whole.
    const qreal round = std::max({radius.topLeft, radius.topRight, radius.bottomRight, radius.bottomLeft});
    kept.reach = int(std::ceil(round + shift + borderWidth)) + 2;
    // With that shadow, a radius of 22 and a border of 1, reach is 37 and slice 2 × 37 + 32 = 106.
    // A side is tiled from 212 pixels on: a box of 300 by 100 is kept as 106 by 100, and wider
    // ones of that height share the picture.
    const int slice = 2 * kept.reach + kSliceTile;
    const bool whole = fraction.isNull() && size == QSizeF(size.toSize());
    // Slices are cut and placed on whole device pixels, which needs a whole position, size and
    // ratio: at 1.5 a reach of 37 would end at 55.5. A circle has no straight sides to repeat, and
    // a gradient has no plain middle.
    if (!circle && !gradient && whole && dpr == std::round(dpr)) {
        kept.tileX = size.width() >= 2 * slice;
        kept.tileY = size.height() >= 2 * slice;
    }
    if (kept.tileX || kept.tileY)
        kept.box = QSizeF(kept.tileX ? slice : size.width(), kept.tileY ? slice : size.height());
    kept.key = cacheKey(kept.box, fraction, dpr) + (kept.tileX || kept.tileY ? QStringLiteral("slice") : QString());
    return kept;
}

// Works on a QImage and reads nothing but the decoration and `kept`, so that prepare can run it on
// a worker, away from pixmaps and their cache.
QImage BoxDecoration::drawKept(const Kept &kept) const
{
    // The 106 by 100 picture of keptFor's example, with its margin of 14, takes 134 by 128. The
    // fraction is added before rounding up, so that a shifted box keeps its margin on the far
    // side.
    const QSize logical(int(std::ceil(kept.box.width() + kept.fraction.x())) + 2 * kept.margin,
                        int(std::ceil(kept.box.height() + kept.fraction.y())) + 2 * kept.margin);
    QImage image(logical * kept.dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kept.dpr);
    image.fill(Qt::transparent);
    QPainter ip(&image);
    paintShapes(ip, QRectF(QPointF(kept.margin, kept.margin) + kept.fraction, kept.box));
    ip.end();
    return image;
}

QPixmap BoxDecoration::keptPicture(const Kept &kept) const
{
    QPixmap picture;
    if (QPixmapCache::find(kept.key, &picture))
        return picture;
    // A picture started by prepare is used if there is one to take; otherwise it is drawn here,
    // within the paint. Either way it goes into the cache for later paints.
    std::optional<QImage> made = preparedPictures().take(kept.key);
    picture = QPixmap::fromImage(made ? std::move(*made) : drawKept(kept));
    QPixmapCache::insert(kept.key, picture);
    return picture;
}

void BoxDecoration::prepare(const QSizeF &size, qreal dpr) const
{
    if (!onGuiThread())
        return;
    // With a zero fraction, the picture serves a box painted at a whole-pixel position; elsewhere
    // the key differs.
    const std::optional<Kept> kept = keptFor(size, QPointF(), dpr);
    QPixmap found;
    if (!kept || QPixmapCache::find(kept->key, &found) || preparedPictures().contains(kept->key))
        return;
    // The decoration and `kept` are captured by value, as both may be gone before the worker runs.
    preparedPictures().start(kept->key, [decoration = *this, kept = *kept] { return decoration.drawKept(kept); });
}

void BoxDecoration::paint(QPainter &p, const QRectF &rect) const
{
    // Kept pictures only where they look the same as drawing: whole-pixel moves, full opacity,
    // plain blending, and the GUI thread that owns Qt's pixmap cache.
    const QTransform t = p.deviceTransform();
    const bool wholePixels = t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
    // Rounding down keeps the fraction from 0 up to 1 on both sides of zero: a left edge of 10.25
    // gives 10 and 0.25, one of -3.5 gives -4 and 0.5.
    const QPointF origin(std::floor(rect.left()), std::floor(rect.top()));
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const std::optional<Kept> kept =
        wholePixels && p.opacity() >= 1.0 && p.compositionMode() == QPainter::CompositionMode_SourceOver && onGuiThread()
            ? keptFor(rect.size(), rect.topLeft() - origin, dpr)
            : std::nullopt;
    if (!kept) {
        paintShapes(p, rect);
        return;
    }
    const QPixmap picture = keptPicture(*kept);
    if (kept->tileX || kept->tileY)
        paintSliced(p, rect.toRect(), *kept, picture);
    else
        p.drawPixmap(origin - QPointF(kept->margin, kept->margin), picture);
}

void BoxDecoration::paintSliced(QPainter &p, const QRect &rect, const Kept &kept, const QPixmap &picture) const
{
    // Along one axis: where each piece goes, where it comes from in the picture, its length, and
    // whether it lies in the plain middle.
    struct Span {
        int to, from, length;
        bool middle;
    };
    const int margin = kept.margin, reach = kept.reach;
    const qreal dpr = kept.dpr;
    // In keptFor's example, 300 wide with reach 37 and margin 14, this gives a left end of 51
    // pixels taken from 0, middle pieces taken from 51 (seven of 32 and a last one of 2), and a
    // right end of 51 taken from 83. The ends carry the margin, so the shadows come with them.
    const auto spans = [&](int start, int length, bool tiled) {
        QVarLengthArray<Span, 64> out;
        if (!tiled) {
            out.append({start - margin, 0, length + 2 * margin, false});
            return out;
        }
        out.append({start - margin, 0, margin + reach, false});
        for (int along = reach; along < length - reach; along += kSliceTile)
            out.append({start + along, margin + reach, std::min(kSliceTile, length - reach - along), true});
        out.append({start + length - reach, margin + reach + kSliceTile, reach + margin, false});
        return out;
    };
    const auto columns = spans(rect.x(), rect.width(), kept.tileX);
    const auto rows = spans(rect.y(), rect.height(), kept.tileY);
    for (const Span &row : rows) {
        for (const Span &column : columns) {
            // Both are middles just when both axes are tiled; that area is the plain fill, painted
            // below. With one axis tiled, the pieces carry the fill themselves.
            if (row.middle && column.middle)
                continue;
            p.drawPixmap(QPoint(column.to, row.to), picture,
                         QRectF(column.from * dpr, row.from * dpr, column.length * dpr, row.length * dpr).toRect());
        }
    }
    // The same `reach` as in the spans, so the fill meets the pieces without gap or overlap; with
    // a translucent colour either would show.
    if (color && kept.tileX && kept.tileY)
        fillBanded(p, rect.adjusted(reach, reach, -reach, -reach), *color);
}

// Draws from the bottom up: shadows, then the fill, then the border. drawKept uses it for the kept
// pictures and paint for boxes that can't be kept, so a change here shows in both.
void BoxDecoration::paintShapes(QPainter &p, const QRectF &rect) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Shadows: a few widening rings fading out stand in for the blur.
    for (const BoxShadow &shadow : shadows) {
        // A blur of 16 gives 8 steps, each with an eighth of the alpha, growing by 1 to 8 pixels
        // at a spread of 0. Near the box they overlap; further out fewer do, which makes the fade.
        const int steps = std::max(1, int(std::ceil(shadow.blur / 2)));
        QColor c = shadow.color;
        c.setAlphaF(c.alphaF() / steps);
        for (int i = 0; i < steps; ++i) {
            const qreal grow = shadow.spread + shadow.blur / 2 * (i + 1) / steps;
            QRectF r = rect.translated(shadow.offset).adjusted(-grow, -grow, grow, grow);
            if (r.width() <= 0 || r.height() <= 0)
                continue;
            BoxDecoration outline = *this;
            // The corners grow with the ring to stay parallel to the box's; square corners stay
            // square.
            if (!radius.isZero() && !circle)
                outline.radius = {radius.topLeft + grow, radius.topRight + grow, radius.bottomRight + grow,
                                  radius.bottomLeft + grow};
            // The box itself is cut out, or the shadow would show through a translucent fill.
            // paintSliced relies on this when it paints the middle as one plain colour.
            p.fillPath(outline.shape(r).subtracted(shape(rect)), c);
        }
    }
    const QPainterPath path = shape(rect);
    // A gradient wins over a colour and runs from top to bottom, whatever ends it was given.
    if (gradient) {
        QLinearGradient g = *gradient;
        g.setStart(rect.topLeft());
        g.setFinalStop(rect.bottomLeft());
        p.fillPath(path, g);
    } else if (color) {
        p.fillPath(path, *color);
    }
    if (borderColor && borderWidth > 0) {
        // The pen is centred on its path, so moving the path in by half the width keeps the border
        // inside the box.
        const qreal half = borderWidth / 2;
        BoxDecoration inner = *this;
        QPen pen(*borderColor, borderWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(inner.shape(rect.adjusted(half, half, -half, -half)));
    }
    p.restore();
}

void fillBanded(QPainter &p, const QRect &rect, const QColor &color)
{
    constexpr int kBand = 48;
    // QRect::bottom is the last row inside, hence the + 1: 100 rows give bands of 48, 48 and 4.
    // The bands don't overlap, so a translucent colour is laid once.
    for (int y = rect.top(); y <= rect.bottom(); y += kBand)
        p.fillRect(QRect(rect.left(), y, rect.width(), std::min(kBand, rect.bottom() + 1 - y)), color);
}

void drawImageBanded(QPainter &p, const QRect &target, const QImage &image, const QRectF &source)
{
    // Each band is the whole draw clipped to a few lines: the picture is sampled as in one draw,
    // without seams where bands meet.
    constexpr int kBand = 48;
    for (int y = target.top(); y <= target.bottom(); y += kBand) {
        // Each band starts from the caller's clip; otherwise the second would be intersected with
        // the first and come out empty.
        p.save();
        p.setClipRect(QRect(target.left(), y, target.width(), std::min(kBand, target.bottom() + 1 - y)), Qt::IntersectClip);
        p.drawImage(QRectF(target), image, source);
        p.restore();
    }
}

// `key` has to tell apart everything that changes the picture, the size and ratio included, as
// neither is added here. The call belongs on the GUI thread, because of the pixmap cache. `paint`
// works in logical pixels from the origin.
QPixmap drawnOnce(const QString &key, const QSize &size, qreal dpr, const std::function<void(QPainter &)> &paint)
{
    QPixmap kept;
    if (QPixmapCache::find(key, &kept))
        return kept;
    QImage canvas(size * dpr, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    paint(painter);
    // The painter has to let go of the canvas before it is moved into the pixmap.
    painter.end();
    kept = QPixmap::fromImage(std::move(canvas));
    QPixmapCache::insert(key, kept);
    return kept;
}

// Stretches the image over the whole box, without keeping its proportions, and cuts it to an
// ellipse when `round` is set.
void drawFittedImage(QPainter &p, const QRect &box, const QImage &image, bool round)
{
    if (box.isEmpty() || image.isNull())
        return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const auto draw = [&](QPainter &target, const QRectF &rect) {
        target.setRenderHint(QPainter::Antialiasing);
        target.setRenderHint(QPainter::SmoothPixmapTransform);
        if (round) {
            QPainterPath circle;
            circle.addEllipse(rect);
            target.setClipPath(circle);
        }
        target.drawImage(rect, image);
    };
    if (!onGuiThread()) {
        p.save();
        draw(p, QRectF(box));
        p.restore();
        return;
    }
    // QImage::cacheKey changes when the image is altered, so a changed image gets a new picture
    // while unchanged copies share one. The position is left out, as the picture is drawn at the
    // origin.
    const QString key = QStringLiteral("fit:%1:%2x%3:%4:%5").arg(image.cacheKey()).arg(box.width()).arg(box.height()).arg(dpr).arg(round);
    p.drawPixmap(box.topLeft(), drawnOnce(key, box.size(), dpr, [&](QPainter &cp) { draw(cp, QRectF(QPointF(0, 0), QSizeF(box.size()))); }));
}

void fillRoundedBox(QPainter &p, const QRect &box, int radius, const QColor &color)
{
    if (box.isEmpty())
        return;
    // At most half the shorter side: a radius of 30 on a box of 40 by 20 becomes 10.
    const int r = std::clamp(radius, 0, std::min(box.width(), box.height()) / 2);
    const QTransform t = p.deviceTransform();
    const bool wholePixels = t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) && t.dy() == std::round(t.dy());
    if (r == 0 || !wholePixels || !onGuiThread()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(box), r, r);
        p.restore();
        return;
    }
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Neither the box's size nor its place is in the key, so boxes with the same radius, colour
    // and ratio share one disc.
    const QString key = QStringLiteral("disc:%1:%2:%3").arg(r).arg(color.rgba64(), 0, 16).arg(dpr);
    const QPixmap disc = drawnOnce(key, QSize(2 * r, 2 * r), dpr, [&](QPainter &ip) {
        ip.setRenderHint(QPainter::Antialiasing);
        ip.setPen(Qt::NoPen);
        ip.setBrush(color);
        ip.drawEllipse(QRectF(0, 0, 2 * r, 2 * r));
    });
    // Source rectangles count the disc's device pixels: a radius of 10 at a ratio of 2 gives
    // quarters of 20 in a disc of 40.
    const qreal q = r * dpr;
    const int x = box.x(), y = box.y(), w = box.width(), h = box.height();
    p.drawPixmap(QRectF(x, y, r, r), disc, QRectF(0, 0, q, q));
    p.drawPixmap(QRectF(x + w - r, y, r, r), disc, QRectF(q, 0, q, q));
    p.drawPixmap(QRectF(x, y + h - r, r, r), disc, QRectF(0, q, q, q));
    p.drawPixmap(QRectF(x + w - r, y + h - r, r, r), disc, QRectF(q, q, q, q));
    // The cross between the corners, in three parts that do not overlap.
    fillBanded(p, QRect(x + r, y, w - 2 * r, h), color);
    // A box of 100 by 40 with radius 10 has a centre of 80 by 40 and two sides of 10 by 20. When
    // the height is twice the radius, the sides have no rows and nothing is drawn for them.
    fillBanded(p, QRect(x, y + r, r, h - 2 * r), color);
    fillBanded(p, QRect(x + w - r, y + r, r, h - 2 * r), color);
}

BoxDecoration BoxDecorationExtension::glassStyle()
{
    return BoxDecoration{.radius = BorderRadius::circular(22),
                         .color = AppColors::white(0.05),
                         .borderColor = AppColors::white(0.4),
                         .borderWidth = 1,
                         .shadows = {{AppColors::black(0.05), {0, 4}, 16, 0}, {AppColors::white(0.15), {0, 2}, 6, -1}}};
}

BoxDecoration BoxDecorationExtension::circleButtonGlassStyle(QColor color)
{
    return BoxDecoration{.circle = true,
                         .color = color,
                         .borderColor = AppColors::white(0.3),
                         .borderWidth = 0.5,
                         .shadows = {{AppColors::black(0.05), {0, 4}, 12, 0}, {AppColors::white(0.05), {0, 2}, 6, -1}}};
}

BoxDecoration BoxDecorationExtension::adaptiveGlassStyle(AdaptiveGlassOptions o)
{
    BoxDecoration d{.radius = BorderRadius::circular(o.radius.value_or(44)),
                    .borderColor = o.borderColor.value_or(AppColors::white(0.3)),
                    .borderWidth = 0.7,
                    .shadows = {{AppColors::white(0.1), {0, 4}, 3, 0}, {AppColors::white(0.15), {0, 2}, 16, -1}}};
    // One or the other is set, because paintShapes ignores a colour beside a gradient.
    if (o.gradient)
        d.gradient = o.gradient;
    else
        d.color = o.color.value_or(AppColors::white(0.15));
    return d;
}

BoxDecoration BoxDecorationExtension::opacityStyle(OpacityStyleOptions o)
{
    return BoxDecoration{.radius = BorderRadius::circular(o.radius.value_or(44)),
                         .color = o.color.value_or(AppColors::white(0.2))};
}

InputBorder allOutLineNoBorderWhite(std::optional<qreal> radius)
{
    return InputBorder{.radius = BorderRadius::circular(radius.value_or(4)), .drawsSide = false};
}

// ---- views ----

Glassmorphism::Glassmorphism(qreal radius, QWidget *child, QColor color, QColor borderColor, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_color(color), m_borderColor(borderColor), m_child(child)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void Glassmorphism::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    BoxDecoration{.radius = BorderRadius::circular(m_radius), .color = m_color, .borderColor = m_borderColor,
                  .borderWidth = 1}
        .paint(p, rect());
}

void Glassmorphism::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The child is clipped to the rounded corners.
    if (m_child && m_radius > 0) {
        const QPainterPath path = BorderRadius::circular(m_radius).path(QRectF(rect()));
        // A mask is in the child's own coordinates, so the outline is moved back by the child's
        // position. It doesn't follow the size by itself and is made again on each resize.
        m_child->setMask(QRegion(path.toFillPolygon().toPolygon()).translated(-m_child->pos()));
    }
}

BlurryDemoPage::BlurryDemoPage(QWidget *parent) : QWidget(parent) {}

void BlurryDemoPage::paintBackdrop(QPainter &p, const QRectF &r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.fillRect(r, QColor(0x9B, 0x98, 0xA3));
    QLinearGradient g(r.topLeft(), r.topLeft() + QPointF(0, 487));
    g.setColorAt(0, QColor(0x00, 0x7F, 0xFF, int(0.6 * 255)));
    g.setColorAt(1, QColor(0x52, 0x73, 0xAA));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r.topLeft(), QSizeF(290, 487)), 10, 10);
    // The bottom column: bar, gap 50, row of circles and bars, gap 40.
    const qreal rowTop = r.bottom() - 40 - 110 - 45 - 45;
    const qreal barTop = rowTop - 50 - 55;
    p.setBrush(AppColors::black(0.35));
    p.drawRoundedRect(QRectF(r.left(), barTop, 250, 55), 40, 40);
    p.setBrush(QColor(0x1C, 0x1E, 0x1C));
    p.drawEllipse(QRectF(r.left(), rowTop, 110, 110));
    const qreal colLeft = r.left() + 118;
    // With the bottom at 800 this is 760: the bars take 715 to 760 and 670 to 715 and the circle
    // 560 to 670, so its top meets rowTop.
    const qreal colBottom = r.bottom() - 40;
    p.setBrush(QColor(0x7D, 0xA2, 0xD0, int(0.9 * 255)));
    p.drawRoundedRect(QRectF(colLeft, colBottom - 45, 220, 45), 40, 40);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(colLeft, colBottom - 90, 100, 45), 40, 40);
    p.setBrush(QColor(0x6D, 0x5A, 0x55));
    p.drawEllipse(QRectF(colLeft, colBottom - 200, 110, 110));
    p.restore();
}

void BlurryDemoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBackdrop(p, rect());
}

BackgroundWidget::BackgroundWidget(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void BackgroundWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_cache.size() != size()) {
        // Blurred at a quarter of the size: the blur hides the lost detail.
        constexpr qreal scale = 0.25;
        QImage small(QSize(std::max(1, int(width() * scale)), std::max(1, int(height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        QPainter sp(&small);
        sp.scale(scale, scale);
        BlurryDemoPage::paintBackdrop(sp, rect());
        sp.end();
        // The sigma shrinks with the picture: 13.75 small pixels are 55 of the widget's.
        m_cache = blurred(small, 55 * scale).scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    p.drawImage(0, 0, m_cache);
    fillBanded(p, rect(), AppColors::white(0.06));
}

AssetText::AssetText(QString text, QColor color, qreal fontSize, int fontWeight, Qt::Alignment textAlign, QWidget *parent)
    : QWidget(parent), m_text(std::move(text)), m_color(color), m_align(textAlign)
{
    setFont(TextStyle{.fontSize = fontSize, .fontWeight = fontWeight, .fontFamily = QStringLiteral("PingFang SC")}
                .font(font()));
}

void AssetText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // sizeHint follows the text, so the layout has to ask again; update alone would repaint at the
    // old size.
    updateGeometry();
    update();
}

QString AssetText::shownText() const
{
    return fontMetrics().elidedText(m_text, Qt::ElideRight, width());
}

QSize AssetText::sizeHint() const
{
    // Rounded up: at a width cut to whole units the eliding would drop the last letters.
    return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1, fontMetrics().height());
}

void AssetText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.drawText(rect(), int(m_align | Qt::AlignVCenter), shownText());
}

CustomContainer::CustomContainer(QWidget *child, Options options, ThemeController *theme, QWidget *parent)
    : QWidget(parent), m_options(std::move(options))
{
    auto *layout = new QVBoxLayout(this);
    // The margin lies outside the coloured box and the padding inside it; the child keeps clear of
    // both.
    layout->setContentsMargins(m_options.margin + m_options.padding);
    if (child)
        layout->addWidget(child);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (m_options.width) {
        // The option is the box's width, so the margins come on top: 200 with 8 on each side fixes
        // the widget at 216, and boxRect takes the 16 off again.
        setFixedWidth(int(*m_options.width) + m_options.margin.left() + m_options.margin.right());
        policy.setHorizontalPolicy(QSizePolicy::Fixed);
    }
    if (m_options.height) {
        setFixedHeight(int(*m_options.height) + m_options.margin.top() + m_options.margin.bottom());
        policy.setVerticalPolicy(QSizePolicy::Fixed);
    }
    setSizePolicy(policy);
    if (theme)
        connect(theme, &ThemeController::updated, this, qOverload<>(&QWidget::update));
}

QRect CustomContainer::boxRect() const
{
    return rect().marginsRemoved(m_options.margin);
}

QPainterPath CustomContainer::boxShape() const
{
    BoxDecoration d{.radius = BorderRadius::circular(m_options.radius)};
    return d.shape(QRectF(boxRect()));
}

void CustomContainer::paintEvent(QPaintEvent *)
{
    if (!m_options.color)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(boxShape(), *m_options.color);
}

} // namespace quorvi
