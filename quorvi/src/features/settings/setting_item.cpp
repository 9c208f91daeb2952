/*
 * Draws the rows of the settings pages around a one-line text widget that cuts its text to the
 * current width. The menu row keeps its parameters and makes its child widgets from them in
 * build(), which runs again for each rebuild; it handles mouse releases itself because its
 * children let mouse events through. The card row is built once, paints only its rounded
 * background and leaves content and taps to a throttled button laid over it.
 */
#include "features/settings/setting_item.h"

#include "im_widgets/buttons.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace quorvi {

namespace {

// Only the font of this style is used, so the white never shows; SettingText paints with its own
// colour.
QFont settingFont(qreal size, int weight)
{
    return IMTextStyle::textStyle(Qt::white, size, weight).font();
}

} // namespace

// ---- SettingText ----

SettingText::SettingText(QString text, QColor color, qreal fontSize, int fontWeight, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_color(color)
{
    // Set on the widget itself because sizeHint() and shownText() measure with the same font that
    // paintEvent() draws with; a different one would cut the text at the wrong place.
    setFont(settingFont(fontSize, fontWeight));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint depends on the text, so the layout must be told; setColor() only needs a
    // repaint.
    updateGeometry();
    update();
}

void SettingText::setColor(QColor color)
{
    m_color = color;
    update();
}

QString SettingText::shownText() const
{
    // One line: a line break from outside never makes a second one.
    QString line = m_text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, width());
}

QSize SettingText::sizeHint() const
{
    // Very long texts ask for no more than a row can give; the layout cuts them.
    const int natural = fontMetrics().horizontalAdvance(m_text.left(200));
    // Two spare pixels, with a ceiling of 600: an advance of 100 asks for 102, one of 700 for 600.
    return {qMin(natural + 2, 600), fontMetrics().height()};
}

QSize SettingText::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze the text below its natural width, where
    // shownText() cuts it.
    return {0, fontMetrics().height()};
}

void SettingText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(m_color);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

// ---- SettingItem ----

SettingItem::SettingItem(Params params, QWidget *parent) : QWidget(parent), m_params(std::move(params))
{
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(20, 0, 20, 0);
    m_row->setSpacing(10);
    build();
}

void SettingItem::rebuild(Params params)
{
    m_params = std::move(params);
    build();
}

QColor SettingItem::foreground() const
{
    return m_params.selected ? kSelectedColor : QColor(Qt::white);
}

void SettingItem::build()
{
    // Deleting a layout item does not delete its widget, so the widget is deleted separately.
    // Pointers taken earlier from icon(), titleText() and the other getters are invalid after a
    // rebuild.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
    // These three are made again only when asked for, so without this their getters could return
    // deleted widgets.
    m_image = m_checkBox = m_arrow = nullptr;

    const IconUtils::Options iconOptions{.color = foreground(), .height = kIconSize, .width = kIconSize};
    m_icon = m_params.liquidIcon ? static_cast<QWidget *>(IconUtils::assetsSFIcon(m_params.icon, iconOptions, this))
                                 : static_cast<QWidget *>(IconUtils::assetsIcon(m_params.icon, iconOptions, this));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(m_icon);

    m_title = new SettingText(m_params.title, foreground(), 15, 500, this);
    // Stretch 1 gives the title the spare width and pushes the rest to the right edge.
    m_row->addWidget(m_title, 1);

    if (m_params.showImage) {
        m_image = new ImageLoad(m_params.imageUrl, kImageSize / 2.0, kImageSize, kImageSize, {}, this);
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_image);
    }
    if (m_params.showCheckBox) {
        m_checkBox = IconUtils::assetsSFIcon(m_params.ticked ? QStringLiteral("selected_box") : QStringLiteral("unselected_box"),
                                             {.height = 20, .width = 20}, this);
        m_checkBox->setFixedSize(20, 20);
        m_checkBox->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_checkBox);
    }
    m_value = new SettingText(m_params.value.value_or(QString()), AppColors::white(0.7), 14, 400, this);
    m_value->setMaximumWidth(200);
    m_row->addWidget(m_value, 0);
    if (m_params.showArrow) {
        m_arrow = IconUtils::assetsSFIcon(QStringLiteral("right_arrow"), {.color = AppColors::white(0.8), .height = 14, .width = 14},
                                          this);
        m_arrow->setFixedSize(14, 14);
        m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_arrow);
    }
    update();
}

void SettingItem::tap()
{
    if (m_params.onTap)
        m_params.onTap();
}

void SettingItem::paintEvent(QPaintEvent *)
{
    if (!m_params.showDivider)
        return;
    QPainter p(this);
    // Inset by the same 20 as the row's side margins: in a row 300 wide and 56 high the line runs
    // from x 20 to 280 at y 55.5.
    p.fillRect(QRectF(20, height() - 0.5, width() - 40, 0.5), AppColors::white(0.2));
}

void SettingItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The position check lets a user cancel a tap by dragging off the row before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

// ---- PCSettingsItem ----

PCSettingsItem::PCSettingsItem(bool showArrow, QString title, Options options, QWidget *parent)
    : QWidget(parent)
    , m_radius(options.borderRadius)
{
    setFixedHeight(int(options.height));
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(options.padding, 0, options.padding, 0);
    row->setSpacing(8);
    m_title = new SettingText(std::move(title), QColor(0x31, 0x2B, 0x3E), 15, options.fontWeight, content);
    row->addWidget(m_title, 1);
    // Adding the widget to the layout makes content its parent, so the card takes ownership of
    // what the caller passed.
    if (options.rightWidget)
        row->addWidget(options.rightWidget);
    if (showArrow) {
        m_arrow = new RightArrow(content);
        row->addWidget(m_arrow);
    }
    m_button = new ThrottleButton(content, std::move(options.onTap), ThrottleButton::kDefaultDurationMs,
                                  ThrottleButton::HitTestBehavior::opaque, false, this);
}

void PCSettingsItem::resizeEvent(QResizeEvent *)
{
    // No layout manages the button, so it has to follow the card's size here to take taps over the
    // whole card.
    m_button->setGeometry(rect());
}

void PCSettingsItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kCardColor);
    p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
}

} // namespace quorvi
