/*
 * Builds the application's buttons, for the most part on one painted box that draws its
 * decorations, tracks hover and turns a left press and release inside it into a callback. The
 * button classes mainly configure that box in their constructors: size, decorations, callback,
 * then the icon, label or child placed in its row. Two of them instead hand their content to a
 * ThrottleButton, which receives the callback. Sizes that depend on the window are computed in
 * callbacks given to ScaledSizes::follow, so whatever such a callback uses must be created first
 * or captured by value.
 */
#include "im_widgets/buttons.h"

#include "theme/icon_utils.h"
#include "utils/image_utils.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace quorvi {

namespace {

// An absent fill or border stays unset in the decoration, so a button without a background colour
// passes its empty option straight through.
BoxDecoration pill(qreal radius, std::optional<QColor> fill, std::optional<BorderSide> border = {})
{
    BoxDecoration d{.radius = BorderRadius::circular(radius), .color = fill};
    if (border) {
        d.borderColor = border->color;
        d.borderWidth = border->width;
    }
    return d;
}

// Appends the label to the row, so call order is visual order: an icon added earlier stands before
// the text. The label lets mouse events through, which leaves the press, release and cursor to the
// box.
QLabel *addLabel(TapBox *box, const QString &text, const TextStyle &style)
{
    QLabel *label = plainLabel(text, style, box);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->row()->addWidget(label);
    return label;
}

} // namespace

// ---- TapBox ----

TapBox::TapBox(QWidget *parent) : QWidget(parent), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_Hover);
}

void TapBox::setDecorations(QList<BoxDecoration> decorations)
{
    m_decorations = std::move(decorations);
    update();
}

// An empty callback makes the box inert: the arrow cursor returns, the hover fill is no longer
// drawn and presses go on to the base class.
void TapBox::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Decorations are painted in list order, then the hover fill over them. Child widgets paint after
// their parent, so labels and icons stay on top of the fill.
void TapBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (const BoxDecoration &d : m_decorations)
        d.paint(p, rect());
    if (m_hovered && m_hoverColor && m_onTap) {
        // The fill borrows the shape of the last decoration, so it keeps the same corners.
        // Shadows, gradient and border are removed, or they would be drawn a second time over the
        // first.
        BoxDecoration hover = m_decorations.isEmpty() ? BoxDecoration{} : m_decorations.last();
        hover.shadows.clear();
        hover.gradient.reset();
        hover.borderColor.reset();
        hover.color = *m_hoverColor;
        hover.paint(p, rect());
    }
}

void TapBox::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
    // Sent whether or not there is a callback, so a label's hover colour can change on a box that
    // shows no hover fill.
    Q_EMIT hoverChanged(true);
}

void TapBox::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
    Q_EMIT hoverChanged(false);
}

void TapBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_onTap)
        return QWidget::mousePressEvent(event);
    m_down = true;
    event->accept();
}

// A tap needs both press and release of the left button, with the release inside the box; dragging
// off before letting go cancels it. The callback is tested again because it may have been cleared
// while the button was down.
void TapBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_down || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before the callback runs, since no member may be touched after it if the box is
    // gone.
    m_down = false;
    event->accept();
    if (rect().contains(event->position().toPoint()) && m_onTap) {
        // Copied: the callback may replace or delete this box.
        auto onTap = m_onTap;
        onTap();
    }
}

// ---- ButtonWithTextAliment / CommonButton ----

ButtonWithTextAliment::ButtonWithTextAliment(QString title, std::function<void()> onTap, qreal width, qreal height,
                                             TextStyle textStyle, ButtonOptions options, QWidget *parent)
    : TapBox(parent), m_textStyle(textStyle), m_hoverTextColor(options.hoverTextColor)
{
    setFixedSize(QSizeF(width, height).toSize());
    setDecorations({pill(options.radius, options.backgroundColor, options.border)});
    // A hover colour from the options wins in both cases; the choice here is only between the two
    // defaults, depending on whether the text changes colour too.
    if (m_hoverTextColor)
        setHoverColor(options.hoverColor.value_or(kDefaultHoverTextFill));
    else
        setHoverColor(options.hoverColor.value_or(kToolkitHoverColor));
    setOnTap(std::move(onTap));
    row()->setContentsMargins(options.padding);
    row()->setAlignment(options.alignment);
    m_label = addLabel(this, title, textStyle);
    // The row's alignment places the label in the box, and this one places the text within the
    // label.
    m_label->setAlignment(options.alignment);
    if (m_hoverTextColor) {
        // Connected only when a hover text colour exists, which is what makes dereferencing it in
        // the lambda valid. On leaving, the stored style is applied again to restore the label.
        connect(this, &TapBox::hoverChanged, this, [this](bool hovered) {
            m_isHovering = hovered;
            (hovered ? m_textStyle.withColor(*m_hoverTextColor) : m_textStyle).applyTo(m_label);
        });
    }
}

// A given text style is used whole, so textColor counts only when there is none. Without either,
// the content style gets white and weight 500.
TextStyle CommonButton::resolvedStyle(const ButtonOptions &options)
{
    if (options.textStyle)
        return *options.textStyle;
    return IMTextStyle::contentStyle().merge(
        TextStyle{.color = options.textColor.value_or(QColor(Qt::white)), .fontWeight = 500});
}

CommonButton::CommonButton(QString title, std::function<void()> onTap, qreal width, qreal height, ButtonOptions options,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new ButtonWithTextAliment(std::move(title), std::move(onTap), width, height, resolvedStyle(options),
                                         options, this);
    layout->addWidget(m_button);
    // Takes the inner button's size, so the wrapper adds no area around it that would not react to
    // a tap.
    setFixedSize(m_button->size());
}

// Always passes a text style, which bypasses CommonButton's white default; that would hardly show
// on this nearly white fill.
ImPlaneTextButton::ImPlaneTextButton(QString title, std::function<void()> onTap, qreal width, qreal height,
                                     std::optional<TextStyle> textStyle, QWidget *parent)
    : CommonButton(std::move(title), std::move(onTap), width, height,
                   ButtonOptions{.backgroundColor = AppColors::white(0.9),
                                 .radius = 44,
                                 .textStyle = textStyle.value_or(
                                     IMTextStyle::textStyle(QColor(0x01, 0x97, 0xF3), 14, 500)),
                                 .hoverColor = AppColors::white(0.3)},
                   parent)
{
}

// ---- pills ----

MyButton::MyButton(QString title, std::function<void()> onTap, Options o, QWidget *parent) : TapBox(parent)
{
    setFixedSize(QSizeF(o.width, o.height).toSize());
    // The disabled fill is a grey with alpha 76, from 0.3 * 255 cut to an integer.
    setDecorations({pill(33, o.enabled ? o.backgroundColor : QColor(0xDC, 0xDC, 0xDC, int(0.3 * 255)))});
    setOnTap(std::move(onTap));
    const TextStyle style = o.textStyle.value_or(o.enabled ? IMTextStyle::textStyle(Qt::white, 13, 700)
                                                           : TextStyle{.color = AppColors::divider});
    m_label = addLabel(this, title, style);
}

MyLiquidButton::MyLiquidButton(QString title, std::function<void()> onTap, Options o, QWidget *parent)
    : TapBox(parent)
{
    setFixedSize(QSizeF(o.width, o.height).toSize());
    // The glass frame (radius 233) around the pill's own fill.
    BoxDecoration glass{.radius = BorderRadius::circular(233), .color = AppColors::white(0.1),
                        .borderColor = AppColors::white(0.3), .borderWidth = 1};
    // Order matters: the glass lies below, and the pill with its optional border is painted over
    // it.
    setDecorations({glass, pill(233, o.enabled ? o.backgroundColor : QColor(0xDC, 0xDC, 0xDC, int(0.3 * 255)), o.border)});
    setOnTap(std::move(onTap));
    row()->setSpacing(6);
    if (o.iconName) {
        m_icon = IconUtils::assetsSFIcon(*o.iconName, {.color = o.iconColor, .height = 20, .width = 20}, this);
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row()->addWidget(m_icon);
    }
    // Used only when no text style is given; an explicit text colour also overrides the disabled
    // look.
    const QColor textColor = o.textColor.value_or(o.enabled ? QColor(Qt::white) : AppColors::divider);
    m_label = addLabel(this, title, o.textStyle.value_or(IMTextStyle::textStyle(textColor, o.fontSize, 500)));
}

CommonLiquidButton::CommonLiquidButton(QString title, std::function<void()> onTap, Options o, QWidget *parent)
    : TapBox(parent)
{
    // Captures the single options by value, because the options object ends with the constructor
    // while the callback may run later. A fixed width wins over both window-dependent ones.
    ScaledSizes::follow(this, [this, width = o.width, desktop = o.desktopWidth, height = o.height] {
        setFixedSize(QSizeF(width.value_or(isTablet(this) ? ScreenUtil::sp(this, 120) : desktop), height).toSize());
    });
    m_fill = o.backgroundColor.value_or(o.isPrimary ? QColor(Qt::white) : AppColors::white(0.26));
    setDecorations({pill(50, m_fill)});
    setOnTap(std::move(onTap));
    // Follows isPrimary, not the actual fill: a button with its own background but the default
    // isPrimary keeps the blue title.
    const QColor textColor = o.textColor.value_or(o.isPrimary ? QColor(0x01, 0x97, 0xF3) : QColor(Qt::white));
    m_label = addLabel(this, title, o.textStyle.value_or(IMTextStyle::textStyle(textColor, 13, 600)));
}

ImLiquidIconTextButton::ImLiquidIconTextButton(QString iconName, QString text, std::function<void()> onTap, Options o,
                                               QWidget *parent)
    : ThrottleButton(new TapBox, std::move(onTap), kDefaultDurationMs, HitTestBehavior::opaque, false, parent)
{
    // The cast holds because the child passed to the base above is a TapBox. That box gets no
    // callback of its own, so it stays inert and the tap is left to the throttle around it.
    auto *box = static_cast<TapBox *>(child());
    box->setFixedSize(QSizeF(o.width, o.height).toSize());
    box->setDecorations({BoxDecorationExtension::adaptiveGlassStyle({.color = o.backgroundColor})});
    box->row()->setSpacing(4);
    box->row()->addWidget(IconUtils::assetsSFIcon(iconName, {.color = o.iconColor, .height = o.iconHeight,
                                                             .width = o.iconWidth}, box));
    m_label = addLabel(box, text, o.textStyle.value_or(TextStyle{}));
    setFixedSize(box->size());
}

CommonLiqAssetsImageButton::CommonLiqAssetsImageButton(QString iconName, std::function<void()> onTap, Options o,
                                                       QWidget *parent)
    : TapBox(parent)
{
    setDecorations({BoxDecorationExtension::circleButtonGlassStyle(o.backgroundColor)});
    setOnTap(std::move(onTap));
    // The margin is cut to whole pixels once, and the same number serves the layout and the icon
    // size below, so the two add up to the side.
    const int m = int(o.iconMargin);
    row()->setContentsMargins(m, m, m, m);
    auto *icon = IconUtils::assetsSFIcon(iconName, {.color = o.iconColor}, this);
    row()->addWidget(icon);
    // The icon fills the disc inside its margin: left to the centred row it would get its own
    // natural size, which need not fit.
    ScaledSizes::follow(this, [this, icon, m, own = o.side] {
        const qreal side = own ? *own : isTablet(this) ? ScreenUtil::sp(this, 25) : 36;
        setFixedSize(QSizeF(side, side).toSize());
        // A side of 36 with margins of 8 leaves an icon of 20. The lower bound of 1 keeps the size
        // positive when the margins use up the whole side.
        const int inner = std::max(1, int(side) - 2 * m);
        icon->setFixedSize(inner, inner);
    });
}

CommonDownColorButton::CommonDownColorButton(qreal width, qreal height, QColor backgroundColor,
                                             std::function<void()> onTap, QWidget *child, QColor hoverColor,
                                             QWidget *parent)
    : TapBox(parent)
{
    setFixedSize(QSizeF(width, height).toSize());
    setDecorations({pill(26, backgroundColor)});
    setHoverColor(hoverColor);
    setOnTap(std::move(onTap));
    if (child) {
        // The box becomes the child's parent and so deletes it with itself. Mouse events pass
        // through the child, so a control placed inside it would not receive clicks.
        child->setParent(this);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        row()->addWidget(child);
    }
}

// The picture is created without a parent and adopted by the base class. The hover fill lies
// beneath it and shows only where the picture is transparent.
CommonAssetsImage::CommonAssetsImage(QString imageName, std::function<void()> onTap, QWidget *parent)
    : CommonDownColorButton(40, 40, Qt::transparent, std::move(onTap),
                            ImageUtils::assetsImageWebp(imageName, {.fit = BoxFit::fill, .height = 40, .width = 40}),
                            kHoverColor, parent)
{
}

IMTextButton::IMTextButton(QWidget *child, std::function<void()> onTap, QSizeF size, QColor backgroundColor,
                           qreal radius, QWidget *parent)
    : TapBox(parent)
{
    setFixedSize(size.toSize());
    setDecorations({pill(radius, backgroundColor)});
    setHoverColor(ButtonWithTextAliment::kToolkitHoverColor);
    setOnTap(std::move(onTap));
    // The child may be null, which leaves an empty but still tappable box; otherwise it is adopted
    // and made transparent to the mouse, as in CommonDownColorButton.
    if (child) {
        child->setParent(this);
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        row()->addWidget(child);
    }
}

RightArrow::RightArrow(QWidget *parent) : QWidget(parent)
{
    m_icon = IconUtils::assetsSFIcon(QStringLiteral("right_arrow"), {}, this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    // Comes after the icon is created, since the callback resizes it. Icon and widget get the same
    // side, so the arrow fills its widget.
    ScaledSizes::follow(this, [this] {
        const int side = int(isTablet(this) ? ScreenUtil::sp(this, 18) : 20);
        m_icon->setFixedSize(side, side);
        setFixedSize(side, side);
    });
}

PcCommonDeleteWidget::PcCommonDeleteWidget(std::function<void()> onTap, QWidget *parent)
    : ThrottleButton(ImageUtils::desktopAssetsImageWebp(QStringLiteral("pc_search_delete"), 18, 18), std::move(onTap),
                     kDefaultDurationMs, HitTestBehavior::translucent, false, parent)
{
    // Matches the 18 x 18 picture, so the widget reaches no further than what is drawn.
    setFixedSize(18, 18);
}

} // namespace quorvi
