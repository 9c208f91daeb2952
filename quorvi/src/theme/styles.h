#pragma once

#include "engine/controller.h"
#include "utils/image_geometry.h"

#include <QColor>
#include <QFont>
#include <QGradient>
#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <optional>

class QPainter;

namespace quorvi {

class Translations;

// Colours shared by many views.
namespace AppColors {
inline const QColor accent = QColor::fromRgba(0xFF9D6FFF);
inline const QColor warning = QColor::fromRgba(0xFFFF5F82);
// The light theme's primary and divider colours.
inline const QColor primary = QColor::fromRgba(0xFF2196F3);
inline const QColor divider = QColor::fromRgba(0x1F000000);
inline QColor white(double opacity) { return QColor(255, 255, 255, int(opacity * 255 + 0.5)); }
inline QColor black(double opacity) { return QColor(0, 0, 0, int(opacity * 255 + 0.5)); }
} // namespace AppColors

// The primary colour of the theme the view is shown in.
QColor primaryColor(const QWidget *view);

// The application's theme, given to every window's root: the font family "Iconfont" falling
// back through the Noto families of the four languages and emoji, and text selected in the
// accent colour at 30 %. (Qt draws a field's cursor in its text colour; the theme's fields have
// white text, so their cursor is the theme's white.)
namespace AppTheme {
QStringList fontFamilies();
QFont font(QFont base = {});
// Loads the theme's faces (Latin and Chinese, regular to bold) into this thread's font caches,
// once per thread, so that the first page to show text does not wait on the font files.
void warmUpFonts();
QColor selectionColor();
inline const QColor cursorColor{Qt::white};
void applyTo(QWidget *root);
} // namespace AppTheme

// Scaled units of the window showing `view`, from the design size 1199 by 857 (fonts scale with
// the width). A view without a window uses the primary screen.
class ScreenUtil {
public:
    static constexpr qreal kDesignWidth = 1199;
    static constexpr qreal kDesignHeight = 857;
    static qreal w(const QWidget *view, qreal value);
    static qreal h(const QWidget *view, qreal value);
    static qreal sp(const QWidget *view, qreal value) { return w(view, value); }
};

// Keeps a widget's scaled sizes with its window: `apply` runs at once, again whenever the widget
// is shown (so once it has been placed in its window, whatever it was built in) and whenever the
// window showing it changes size. `apply` reads the window through ScreenUtil and isTablet on the
// widget itself. The follower lives as long as the widget.
class ScaledSizes : public QObject {
    Q_OBJECT
public:
    static ScaledSizes *follow(QWidget *widget, std::function<void()> apply);
    // The window size `apply` last ran for.
    QSize appliedFor() const { return m_appliedFor; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScaledSizes(QWidget *widget, std::function<void()> apply);
    void watchWindow();
    void run(bool force);

    QWidget *m_widget;
    std::function<void()> m_apply;
    QPointer<QWidget> m_window;
    QSize m_appliedFor;
};

// True when the shortest side of the window is 600 logical units or more.
bool isTablet(QSize windowSize);
bool isTablet(const QWidget *view);

// A text style: what it leaves open comes from the surrounding style.
struct TextStyle {
    std::optional<QColor> color;
    std::optional<qreal> fontSize;
    std::optional<int> fontWeight;    // 100 … 900
    std::optional<qreal> height;      // line height as a multiple of the size
    std::optional<QString> fontFamily;

    // This style with the values that `over` sets replaced.
    TextStyle merge(const TextStyle &over) const;
    TextStyle withColor(QColor c) const
    {
        TextStyle s = *this;
        s.color = c;
        return s;
    }
    QFont font(QFont base = {}) const;
    // Sets font and colour of a label.
    void applyTo(QWidget *label) const;
    bool operator==(const TextStyle &) const = default;
};

namespace IMFontWeight {
// The semi-bold of titles and counters is 700, not 600.
inline constexpr int semiBold = 700;
} // namespace IMFontWeight

struct IMTextStyle {
    static TextStyle textStyle(QColor color, qreal fontSize, int fontWeight = 400,
                               std::optional<qreal> height = {});
    static TextStyle contentStyle() { return TextStyle{.fontSize = 15}; }
};
TextStyle textStyleBold();
TextStyle textStyleRegular(QColor color, qreal fontSize);
inline constexpr qreal chatReplySize = 13.0;

// A label for text that may come from outside: never read as markup.
QLabel *plainLabel(const QString &text, const TextStyle &style, QWidget *parent = nullptr,
                   Qt::Alignment alignment = Qt::AlignCenter);
// The same label showing the translation of `key`, in whatever language the window switches to.
QLabel *translatedLabel(const Translations &translations, const QString &key, const TextStyle &style,
                        QWidget *parent = nullptr, Qt::Alignment alignment = Qt::AlignCenter);

struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blur = 0;
    qreal spread = 0;
    bool operator==(const BoxShadow &) const = default;
};

// How a box is filled, outlined and shadowed.
struct BoxDecoration {
    bool circle = false;
    BorderRadius radius;
    std::optional<QColor> color;
    std::optional<QLinearGradient> gradient;   // stops over the box from top to bottom
    std::optional<QColor> borderColor;
    qreal borderWidth = 0;
    QList<BoxShadow> shadows;

    QPainterPath shape(const QRectF &rect) const;
    // Drawn once per size into a kept picture (Qt's pixmap cache) and copied from it after, when
    // the painter only moves by whole pixels: the shadows' rings are costly to fill. Large boxes
    // keep only a small picture and are pieced together from it.
    void paint(QPainter &painter, const QRectF &rect) const;
    // Draws the picture `paint` would keep for a box of this size on a worker, so that a view's
    // first paint finds it made (a view calls it when built; GUI thread).
    void prepare(const QSizeF &size, qreal dpr) const;

private:
    // The picture kept for a box: the box itself, or a small box of the same kind whose long
    // sides are repeated (`tileX`, `tileY`) when the box is drawn.
    struct Kept {
        QString key;
        QSizeF box;
        QPointF fraction;
        qreal dpr = 1;
        int margin = 0;
        int reach = 0;
        bool tileX = false;
        bool tileY = false;
    };
    std::optional<Kept> keptFor(const QSizeF &size, QPointF fraction, qreal dpr) const;
    QImage drawKept(const Kept &kept) const;
    QPixmap keptPicture(const Kept &kept) const;
    void paintShapes(QPainter &painter, const QRectF &rect) const;
    void paintSliced(QPainter &painter, const QRect &rect, const Kept &kept, const QPixmap &picture) const;
    QString cacheKey(const QSizeF &size, QPointF fraction, qreal dpr) const;
};

struct AdaptiveGlassOptions {
    std::optional<QColor> borderColor;
    std::optional<QColor> color;
    std::optional<QLinearGradient> gradient;
    std::optional<qreal> radius;
};
struct OpacityStyleOptions {
    std::optional<QColor> color;
    std::optional<qreal> radius;
};

// The glass decorations of panels, round buttons and input boxes.
struct BoxDecorationExtension {
    static BoxDecoration glassStyle();
    static BoxDecoration circleButtonGlassStyle(QColor color);
    // A gradient, when given, fills the box and the colour is ignored.
    static BoxDecoration adaptiveGlassStyle(AdaptiveGlassOptions options = {});
    static BoxDecoration opacityStyle(OpacityStyleOptions options = {});
};

// The outline of input fields that draw no frame.
struct InputBorder {
    BorderRadius radius;
    bool drawsSide = false;
};
InputBorder allOutLineNoBorderWhite(std::optional<qreal> radius = {});

// Fills `rect` as bands of a few dozen lines. Qt's raster engine hands a fill of more than about
// a hundred lines to its thread pool and waits for it; on a busy machine that wait, not the fill,
// made a large translucent fill cost a whole frame.
void fillBanded(QPainter &painter, const QRect &rect, const QColor &color);
// Draws `source` of `image` into `target` as bands of a few dozen lines, for the same reason.
void drawImageBanded(QPainter &painter, const QRect &target, const QImage &image, const QRectF &source);

// The picture kept in Qt's pixmap cache under `key`; when there is none, `paint` draws it on a
// transparent canvas of `size` (logical pixels) at the window scale `dpr` and it is kept. Every
// picture that is drawn once and copied after (scaled pictures, corners) is kept here. GUI thread.
QPixmap drawnOnce(const QString &key, const QSize &size, qreal dpr, const std::function<void(QPainter &)> &paint);

// A filled box with round corners, as an antialiased QPainter::drawRoundedRect draws it, made of
// a kept picture of the corners and plain fills between them: cheap enough for every row of a
// long list (an antialiased fill of many lines is handed to worker threads and waited for).
void fillRoundedBox(QPainter &painter, const QRect &box, int radius, const QColor &color);

// `image` scaled into `box` (round: cut to the circle inside it), made once and kept in the pixmap
// cache: scaling a large picture at every paint is slow and waits for the raster engine's worker
// threads. Off the GUI thread it draws directly.
void drawFittedImage(QPainter &painter, const QRect &box, const QImage &image, bool round = false);

// A blurred copy of `image` (three box passes approximate a Gaussian of `sigma` pixels).
QImage blurred(const QImage &image, qreal sigma);

// A panel of translucent fill and a thin light border with round corners; no blur of its own,
// the look comes from the fill over the page background.
class Glassmorphism : public QWidget {
    Q_OBJECT
public:
    Glassmorphism(qreal radius, QWidget *child, QColor color = AppColors::white(0.1),
                  QColor borderColor = AppColors::white(0.3), QWidget *parent = nullptr);
    qreal radius() const { return m_radius; }
    QColor color() const { return m_color; }
    QColor borderColor() const { return m_borderColor; }
    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    qreal m_radius;
    QColor m_color;
    QColor m_borderColor;
    QWidget *m_child;
};

// The colourful backdrop of the page-style screens.
class BlurryDemoPage : public QWidget {
    Q_OBJECT
public:
    explicit BlurryDemoPage(QWidget *parent = nullptr);
    // Draws the backdrop into `rect`.
    static void paintBackdrop(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The page-style background: the backdrop blurred (55) under a white 6 % fill, the page on top.
class BackgroundWidget : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundWidget(QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
    QImage m_cache;
};

// One line of text in "PingFang SC", cut with an ellipsis when it does not fit; never markup.
class AssetText : public QWidget {
    Q_OBJECT
public:
    AssetText(QString text, QColor color, qreal fontSize, int fontWeight = 400,
              Qt::Alignment textAlign = Qt::AlignLeft, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    Qt::Alignment m_align;
};

// Announces that the whole application should be drawn again; registered once per engine.
class ThemeController : public Controller {
    Q_OBJECT
public:
    using Controller::Controller;
    void update() { Q_EMIT updated(); }

Q_SIGNALS:
    void updated();
};

// A box with margin, padding, fill and corners (square when `radius` is 0); without a width or
// height it takes what the parent gives. Repaints when the theme announces an update.
class CustomContainer : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QColor> color;
        std::optional<qreal> width;
        std::optional<qreal> height;
        qreal radius = 0;
        QMargins margin;
        QMargins padding;
    };
    CustomContainer(QWidget *child, Options options, ThemeController *theme = nullptr, QWidget *parent = nullptr);
    const Options &options() const { return m_options; }
    // The filled box (inside the margin).
    QRect boxRect() const;
    QPainterPath boxShape() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Options m_options;
};

} // namespace quorvi
