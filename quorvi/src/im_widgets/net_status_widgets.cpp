/*
 * Shows a lost network in two banners and builds the small dialog that one of them opens. Both
 * banners subscribe to the same observable status and treat every value but connected as down, so
 * connecting counts too; a source that has been destroyed counts as not down. The desktop bar
 * merely switches between shown and hidden. The animated banner leads status changes, controller
 * ticks and changes of its success text into build(), which picks the row, sizes the widget and
 * places the content from the controller's value. A delay timer stands between the network's
 * return and the reverse run.
 */
#include "im_widgets/net_status_widgets.h"

#include "base/overlay/overlay_host.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/clock_timer.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

namespace {

// A label of the given style whose text is never read as markup, optionally underlined.
QLabel *textLabel(const QString &text, const TextStyle &style, bool underline = false, QWidget *parent = nullptr)
{
    QLabel *label = plainLabel(text, style, parent);
    if (underline) {
        QFont font = label->font();
        font.setUnderline(true);
        label->setFont(font);
    }
    return label;
}

} // namespace

// ---- the desktop bar ----

PcPubnubNetStatusWidget::PcPubnubNetStatusWidget(NetworkStatusSource &network, const Translations &translations,
                                                 QWidget *parent)
    : QWidget(parent), m_network(&network)
{
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(30, 0, 30, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_network_check_logo"), {.height = 36, .width = 36}, this));
    QLabel *unavailable = textLabel(QString(), IMTextStyle::textStyle(Qt::white, 14), false, this);
    translations.followText(unavailable, QStringLiteral("network_unavailable"));
    unavailable->setObjectName(QStringLiteral("unavailable"));
    row->addWidget(unavailable);
    QLabel *route = textLabel(QString(), IMTextStyle::textStyle(kRouteColor, 14), true);
    translations.followText(route, QStringLiteral("network_route"));
    route->setObjectName(QStringLiteral("route"));
    m_route = new ThrottleButton(route, {}, ThrottleButton::kDefaultDurationMs,
                                 ThrottleButton::HitTestBehavior::translucent, false, this);
    row->addWidget(m_route);
    row->addWidget(IconUtils::assetsSFIcon(QStringLiteral("icon_error_red"), {.height = 20, .width = 20}, this));
    row->addStretch(1);

    network.networkStatus().subscribe(this, [this](const NetworkStatus &) { follow(); });
    // Applies the present status at once, so the bar does not wait for the first change to be
    // right.
    follow();
}

void PcPubnubNetStatusWidget::follow()
{
    const bool down = m_network && m_network->networkStatus().value() != NetworkStatus::connected;
    if (!down)
        hide();
    else if (parentWidget())   // without a parent it would open as a window of its own
        show();
}

void PcPubnubNetStatusWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    BoxDecorationExtension::adaptiveGlassStyle({.color = AppColors::white(0.2)}).paint(p, QRectF(rect()));
}

// ---- the animated banner ----

PubnubNetStatusAniViewOld::PubnubNetStatusAniViewOld(NetworkStatusSource &network, const Translations &translations,
                                                     qreal height, QWidget *parent)
    : QWidget(parent),
      m_network(&network),
      m_translations(translations),
      m_height(height),
      m_ctrl(new AnimationController(kAnimationMs, this)),
      m_hideTimer(new fendal::ClockTimer(this)),
      m_content(new QWidget(this)),
      m_warningRow(new QWidget(m_content)),
      m_successLabel(textLabel(QString(), IMTextStyle::textStyle(Qt::white, 14, 500), false, m_content))
{
    // m_content is the parent of both rows made in the initialiser list, so the class must keep
    // declaring it before them.
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);

    auto *row = new QHBoxLayout(m_warningRow);
    row->setContentsMargins(40, 0, 40, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(ImageUtils::assetsImageWebp(QStringLiteral("net_warning_white"), {.height = 56, .width = 56},
                                               m_warningRow));
    row->addSpacing(1);
    auto *unavailable = new AssetText(QString(), Qt::white, 24, 500, Qt::AlignLeft, m_warningRow);
    translations.followText(unavailable, QStringLiteral("network_unavailable"));
    unavailable->setObjectName(QStringLiteral("unavailable"));
    unavailable->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(unavailable, 0);
    QLabel *route = textLabel(QString(), IMTextStyle::textStyle(Qt::white, 24), true);
    translations.followText(route, QStringLiteral("network_route"));
    route->setObjectName(QStringLiteral("route"));
    m_route = new ThrottleButton(
        route,
        [this] {
            // The overlay host is looked up at the tap, and without one the tap does nothing. The
            // banner holds the translations by reference, so they must outlive it.
            if (OverlayHost *overlay = OverlayHost::of(this))
                showPubnubNetLineDialog(*overlay, m_translations);
        },
        ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::translucent, false, m_warningRow);
    row->addWidget(m_route);
    row->addStretch(1);

    column->addWidget(m_warningRow);
    column->addWidget(m_successLabel);
    m_successLabel->setAlignment(Qt::AlignCenter);

    m_hideTimer->setSingleShot(true);
    // Hides only once the network has stayed back for the whole delay.
    connect(m_hideTimer, &fendal::ClockTimer::timeout, this, [this] {
        if (!isDown())
            m_ctrl->reverse();
    });
    // Each tick of the animation runs build() again, since the height, the content's position and
    // the background all derive from the controller's value.
    connect(m_ctrl, &AnimationController::valueChanged, this, [this] { build(); });
    m_successTip.subscribe(this, [this](const QString &) { build(); });
    network.networkStatus().subscribe(this, [this](const NetworkStatus &) { onStatusChanged(); });
    onStatusChanged();
}

PubnubNetStatusAniViewOld::~PubnubNetStatusAniViewOld() = default;

bool PubnubNetStatusAniViewOld::isDown() const
{
    return m_network && m_network->networkStatus().value() != NetworkStatus::connected;
}

void PubnubNetStatusAniViewOld::onStatusChanged()
{
    // Going down cancels a pending hide, so a network that comes back for 200 ms and drops again
    // leaves the bar in place. Coming back starts the full delay.
    if (isDown())
        m_hideTimer->stop();
    else
        m_hideTimer->start(kHideDelayMs);
    build();
}

QPointF PubnubNetStatusAniViewOld::offset() const
{
    // Moves in a straight line from fully above to one pixel above the resting place. In the
    // default banner the value 0 gives -96, 0.5 gives -48.5 and 1 gives -1; with a height of 40 it
    // runs from -40 to -1.
    const qreal from = isDefTip() ? -kTipBoxHeight : -m_height;
    return {0, from + (-1 - from) * m_ctrl->value()};
}

bool PubnubNetStatusAniViewOld::hasBackground() const
{
    // The text is empty until build() has seen the network down once, so a banner that starts out
    // connected paints no red. At value 0 the box has no height to fill.
    return !m_successTip.value().isEmpty() && m_ctrl->value() != 0;
}

void PubnubNetStatusAniViewOld::build()
{
    m_warningShown = isDown();
    if (m_warningShown) {
        // Set while still down, so the text is ready for the moment the network returns; it also
        // switches the background on.
        m_successTip.set(m_translations.tr(QStringLiteral("connection_successful")));
        // build() runs on every tick, so forward() is called only from rest or from a reverse run,
        // not again while the bar is already opening or open.
        if (m_ctrl->status() == AnimationController::Status::dismissed
            || m_ctrl->status() == AnimationController::Status::reverse)
            m_ctrl->forward();
    }
    m_warningRow->setVisible(m_warningShown);
    m_successLabel->setVisible(!m_warningShown);
    m_successLabel->setText(m_successTip.value());

    // The default banner is as high as the shown part of its box; the variant reserves its
    // height above the box.
    const qreal boxHeight = kTipBoxHeight * m_ctrl->value();
    // Halfway through the run the default banner is 48 high, and one with a height of 40 is 88. At
    // value 0 the default banner takes no height at all.
    setFixedHeight(int(std::lround(isDefTip() ? boxHeight : m_height + boxHeight)));
    // Called directly because a height that rounds to the same number brings no resize event,
    // while the offset may still have moved.
    place();
    update();
}

void PubnubNetStatusAniViewOld::place()
{
    // The content, centred in the box and moved by the offset.
    const qreal boxHeight = kTipBoxHeight * m_ctrl->value();
    // The last term is negative while the box is partly open and keeps the content's middle on the
    // box's middle. In the default banner at 0.5 it is (48 - 96) / 2 = -24, which with the offset
    // of -48.5 gives -72.5; at 1 it vanishes and the top is -1.
    const qreal top = (isDefTip() ? 0 : m_height) + offset().y() + (boxHeight - kTipBoxHeight) / 2;
    m_content->setGeometry(0, int(std::lround(top)), width(), kTipBoxHeight);
}

void PubnubNetStatusAniViewOld::resizeEvent(QResizeEvent *)
{
    place();
}

void PubnubNetStatusAniViewOld::paintEvent(QPaintEvent *)
{
    if (!hasBackground())
        return;
    QPainter p(this);
    const qreal boxHeight = kTipBoxHeight * m_ctrl->value();
    // Shares the content's offset but not its centring term: the fill grows downwards from this
    // edge as the box opens.
    const qreal top = (isDefTip() ? 0 : m_height) + offset().y();
    p.fillRect(QRectF(0, top, width(), boxHeight), kWarningColor);
}

// ---- the line dialog ----

OverlayDialog *showPubnubNetLineDialog(OverlayHost &overlay, const Translations &translations)
{
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("pubnubNetLine"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(22, 0, 22, 10);
    // The stretch takes up the spare height, so the header sits at the bottom, 10 pixels above the
    // body's lower edge.
    column->addStretch(1);

    QLabel *title = translatedLabel(translations, QStringLiteral("setting_pub_origin"), IMTextStyle::textStyle(Qt::white, 14));
    title->setObjectName(QStringLiteral("title"));
    title->setFixedHeight(48);
    auto *header = new Glassmorphism(12, title, AppColors::white(0.2));
    header->setFixedHeight(48);
    column->addWidget(header);

    auto *panel = new Glassmorphism(20, body, AppColors::white(0.3));
    panel->setFixedSize(321, 100);
    return overlay.showDialog(panel, {.alignment = Qt::AlignCenter, .clickMaskDismiss = true});
}

} // namespace quorvi
