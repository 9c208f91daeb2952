/*
 * Builds the rows of settings pages and the empty state of lists. Both row classes keep the
 * owner's callback and report a tap through it. The switch row records the new value before
 * calling back, while the choice row changes nothing itself, since its mark is fixed when it is
 * built. Titles go through one label helper that applies only the parts of a text format that were
 * set. The empty state is a plain widget put together by a function, with side margins that follow
 * the scaled sizes.
 */
#include "im_widgets/settings_items.h"

#include "i18n/translations.h"
#include "theme/styles.h"
#include "utils/image_utils.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace quorvi {

namespace {

// More than a row can show in any window: the rest is never measured.
constexpr qsizetype kMaxShownTitle = 1000;

QLabel *styledLabel(const QString &text, const QTextCharFormat &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that a title holding markup is shown literally and not read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // A format with none of these properties leaves the label its inherited font; style.font()
    // would otherwise replace it with a default one.
    if (style.hasProperty(QTextFormat::FontPointSize) || style.hasProperty(QTextFormat::FontPixelSize)
        || style.hasProperty(QTextFormat::FontWeight) || style.hasProperty(QTextFormat::FontFamilies))
        label->setFont(style.font());
    // A format without a foreground has a NoBrush brush, whose colour would wrongly override the
    // palette's text colour.
    if (style.foreground().style() != Qt::NoBrush) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, style.foreground().color());
        label->setPalette(palette);
    }
    return label;
}

int screenWidth(const QWidget *view)
{
    if (view->screen())
        return view->screen()->geometry().width();
    return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() : 1199;
}

} // namespace

SettingsSwitch::SettingsSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset makes the 51 x 31 widget a 50 x 30 track.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? QColor(0x01, 0x97, 0xF3) : QColor(0, 0, 0, int(0.12 * 255)));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The thumb keeps 2 pixels from the track's edge: d = 30 - 4 = 26, so x is 2.5 when off and
    // 50.5 - 2 - 26 = 22.5 when on.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

CommonSettingsItem::CommonSettingsItem(QString title, QTextCharFormat titleStyle, bool value,
                                       std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_onChanged(std::move(onChanged))
{
    setFixedHeight(64);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title = styledLabel(title, titleStyle, this);
    // The cap comes from the screen's width, not the row's: a screen of 1920 allows 1835. The max
    // keeps it from going negative on a very narrow screen.
    m_title->setMaximumWidth(std::max(0, screenWidth(this) - 85));
    m_switch = new SettingsSwitch(this);
    // Set before the connection below, so the starting value never reaches the callback.
    m_switch->setChecked(value);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_switch);
    connect(m_switch, &QAbstractButton::toggled, this, [this](bool on) {
        if (on == m_value)
            return;
        // The new value shows first, then the owner hears of it.
        m_value = on;
        m_switch->update();
        if (m_onChanged)
            m_onChanged(on);
    });
}

void CommonSettingsItem::setValue(bool value)
{
    m_value = value;
    // Without the blocker, toggled would fire for a change the owner made itself. m_value is
    // already equal by then, so the handler would stop there too, but other listeners on the
    // switch would hear it.
    const QSignalBlocker quiet(m_switch);
    m_switch->setChecked(value);
    m_switch->update();
}

void CommonSettingsItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_title->setMaximumWidth(std::max(0, screenWidth(this) - 85));
}

CommonSingleChooseItem::CommonSingleChooseItem(bool chosen, QString title, std::function<void()> onTap,
                                               QWidget *parent)
    : QWidget(parent)
    , m_chosen(chosen)
    , m_title(std::move(title))
    , m_onTap(std::move(onTap))
{
    setFixedHeight(64);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(28, 0, 28, 0);
    row->setSpacing(0);
    QTextCharFormat style;
    style.setForeground(QColor(0x31, 0x2B, 0x3E));
    QFont font = this->font();
    font.setPixelSize(17);
    font.setWeight(QFont::Medium);
    // Copying the font into the format sets the font properties that styledLabel looks for.
    style.setFont(font);
    // A long title (a server's line name) is cut, never widening the page.
    m_label = styledLabel(m_title.left(kMaxShownTitle), style, this);
    // Ignored drops the text's own width from the layout, and the stretch of 1 hands the label
    // what is left: in a row of 400 that is 400 - 56 = 344 without a mark.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->setMinimumWidth(0);
    row->addWidget(m_label, 1);
    if (m_chosen) {
        row->addSpacing(10);
        m_mark = ImageUtils::assetsImageWebp(QStringLiteral("lan_select"), {.height = 32, .width = 32}, this);
        row->addWidget(m_mark);
    }
}

void CommonSingleChooseItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The layout has already given the label its new width here, so the cut is measured against
    // the current size.
    elideTitle();
}

void CommonSingleChooseItem::elideTitle()
{
    // A label not yet laid out has no useful width; cutting to it would leave only an ellipsis or
    // nothing.
    if (!m_label || m_label->width() <= 1)
        return;
    // Starts from the whole title each time, so a row that grows wider gets back the text it had
    // lost.
    const QString shown = m_title.left(kMaxShownTitle);
    m_label->setText(m_label->fontMetrics().elidedText(shown, Qt::ElideRight, m_label->width()));
}

void CommonSingleChooseItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_hovered ? QColor(0xF1, 0xED, 0xFD) : QColor(0xFD, 0xFA, 0xFF));
}

void CommonSingleChooseItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void CommonSingleChooseItem::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void CommonSingleChooseItem::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

namespace {

// A null text gives the picture alone. The text is read only during the call, so a pointer to a
// caller's local is enough.
QWidget *emptyState(const QString *text, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(ImageUtils::assetsLiquidPng(QStringLiteral("logo_empty_state"), {.height = 120, .width = 120}),
                      0, Qt::AlignHCenter);
    if (text) {
        QTextCharFormat style;
        style.setForeground(Qt::white);
        QLabel *label = styledLabel(*text, style, page);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setObjectName(QStringLiteral("emptyPageText"));
        column->addWidget(label);
    }
    // This space sits between two equal stretches and lifts the content 50 above the centre: a
    // page 700 high with only the 120 picture leaves 480, 240 on each side, so the picture's
    // centre is at 300 and not 350.
    column->addSpacing(100);
    column->addStretch(1);
    // 30 scaled width units on both sides.
    ScaledSizes::follow(page, [page, column] {
        const int side = int(ScreenUtil::w(page, 30));
        column->setContentsMargins(side, 0, side, 0);
    });
    return page;
}

} // namespace

QWidget *emptyPage(QWidget *parent)
{
    return emptyState(nullptr, parent);
}

QWidget *emptyPageUsefull(const Translations &translations, QWidget *parent)
{
    // Looked up once, as the page is built; a later change of language needs a new page.
    const QString text = translations.tr(QStringLiteral("Add frequently used phrases for quick replies"));
    return emptyState(&text, parent);
}

} // namespace quorvi
