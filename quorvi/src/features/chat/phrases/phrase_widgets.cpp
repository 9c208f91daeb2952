/*
 * Draws the shared pieces of the quick-phrase panel and its pages, and builds their buttons and
 * labels. The button makers wrap a face widget, which paints the look, in a ThrottleButton, which
 * holds the tap callback. Faces and rows keep a small state flag, and their setters ask for a
 * repaint only when it changes. Object names set here also serve for lookup: setButtonText finds
 * its label by name.
 */
#include "features/chat/phrases/phrase_widgets.h"

#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace quorvi::phrase_ui {

Surface::Surface(QColor color, QWidget *parent)
    : QWidget(parent), m_color(color)
{
}

void Surface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillBanded(p, rect(), m_color);
    p.setPen(AppColors::white(0.12));
    // The half-pixel x runs through the middle of the leftmost pixel column, so the one pixel line
    // lies inside the widget.
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}

CircleFace::CircleFace(const QString &icon, QSizeF iconSize, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kCircleButton, kCircleButton);
    m_icon = IconUtils::assetsSFIcon(icon, {.color = QColor(Qt::white), .height = iconSize.height(), .width = iconSize.width()}, this);
    m_icon->setFixedSize(iconSize.toSize());
    // Centres the icon in the circle: an 18 pixel icon in the 36 pixel button starts at (36 - 18)
    // / 2 = 9.
    m_icon->move((kCircleButton - iconSize.toSize().width()) / 2, (kCircleButton - iconSize.toSize().height()) / 2);
    // Lets the mouse through to the face, so a click on the icon counts as a click on the button.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Changes the look alone; whoever dims the face must decide what a tap does meanwhile.
void CircleFace::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    static_cast<SvgIconView *>(m_icon)->setColor(dimmed ? AppColors::white(0.35) : QColor(Qt::white));
    update();
}

void CircleFace::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::white(m_dimmed ? 0.12 : 0.3), 1));
    p.setBrush(AppColors::white(m_dimmed ? 0.06 : 0.16));
    // The one pixel outline is drawn half on each side of the path, so the ellipse is pulled in by
    // half a pixel to keep the outline from being cut at the edges.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

ThrottleButton *circleButton(const QString &icon, QSizeF iconSize, const QString &objectName, std::function<void()> onTap)
{
    auto *button = new ThrottleButton(new CircleFace(icon, iconSize), std::move(onTap));
    button->setObjectName(objectName);
    button->setFixedSize(kCircleButton, kCircleButton);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

namespace {
class IconTextFace : public QWidget {
public:
    IconTextFace(const QString &icon, const QString &text)
    {
        // Makes Qt send the hover events that event() answers with a repaint; without them the
        // lighter fill under the mouse would not follow the pointer.
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(8);
        // This stretch and the one after the label share the spare width, which keeps the icon and
        // text centred.
        row->addStretch(1);
        auto *iconView = IconUtils::assetsSFIcon(icon, {.color = QColor(Qt::white), .height = 18.0, .width = 18.0});
        iconView->setFixedSize(18, 18);
        row->addWidget(iconView);
        auto *label = plainLabel(text, TextStyle{.color = QColor(Qt::white), .fontSize = 14, .fontWeight = 500}, nullptr);
        // setButtonText looks for this very name, so the two must change together.
        label->setObjectName(QStringLiteral("buttonText"));
        row->addWidget(label);
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(underMouse() ? AppColors::white(0.18) : AppColors::white(0.1));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }
};
} // namespace

ThrottleButton *iconTextButton(const QString &icon, const QString &text, const QString &objectName, std::function<void()> onTap)
{
    auto *button = new ThrottleButton(new IconTextFace(icon, text), std::move(onTap), ThrottleButton::kDefaultDurationMs,
                                      ThrottleButton::HitTestBehavior::opaque);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Does nothing for a button that has no label of that name, such as one from circleButton.
void setButtonText(ThrottleButton *button, const QString &text)
{
    if (auto *label = button->findChild<QLabel *>(QStringLiteral("buttonText")))
        label->setText(text);
}

QLabel *phraseLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, TextStyle{.color = QColor(Qt::white), .fontSize = 14}, parent,
                               Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("phraseText"));
    return label;
}

QLabel *titleLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, TextStyle{.color = QColor(Qt::white), .fontSize = 17, .fontWeight = IMFontWeight::semiBold},
                               parent, Qt::AlignLeft | Qt::AlignVCenter);
    label->setObjectName(QStringLiteral("phraseTitle"));
    return label;
}

void RowBox::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void RowBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillRoundedBox(p, rect(), kRowRadius, m_selected ? kSelectedRowColor : kRowColor);
}

// Taking the press makes this row the receiver of the matching release; left to QWidget, the press
// would pass on to the parent and no tap would be seen.
void RowBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// A tap counts on release, with the left button and still inside the row, so dragging off the row
// cancels it. An unset `onTap` is skipped.
void RowBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}

// Turns the animation's progress into a distance still to go: progress 0 gives 1, progress 1 gives
// 0, and the halfway point of this symmetric curve gives 0.5.
double easeInOutOffset(const AnimationController &animation)
{
    return 1.0 - cubicCurve(0.42, 0.0, 0.58, 1.0, animation.value());
}

} // namespace quorvi::phrase_ui
