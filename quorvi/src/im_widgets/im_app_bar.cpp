/*
 * Draws a title bar with a back button, a title and actions, and fades in a warning colour while
 * the connection is in trouble. Changes in three network states lead to evaluate(), which runs
 * m_ctrl forward or, after a delay, back; its value drives currentColor(), which paintEvent uses.
 * A fixed background colour in the options replaces that fade. imAppBar() assembles a variant with
 * a round glass back button and a height that follows the window.
 */
#include "im_widgets/im_app_bar.h"

#include "engine/window_context.h"
#include "im_widgets/network_status_source.h"
#include "routing/router.h"
#include "theme/animation.h"
#include "theme/icon_utils.h"
#include "util/clock_timer.h"
#include "utils/image_utils.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QPainter>

namespace quorvi {

namespace {

// Does nothing when the view has no window context or the window has no router.
void backOneRoute(QWidget *view)
{
    if (WindowContext *window = WindowContext::of(view); window && window->router())
        window->router()->back();
}

// Blends each channel, alpha included, in a straight line: from 0.2 to 0.6 at t = 0.25 gives 0.3.
// At or beyond the ends the exact end colour is returned, which also keeps the channels in range
// if t overshoots.
QColor lerp(QColor from, QColor to, double t)
{
    if (t <= 0)
        return from;
    if (t >= 1)
        return to;
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

// Used for the size of the round button and as the lowest bar height, so the two have to change
// together.
constexpr int kBackButtonSide = 36;

} // namespace

NavBackButton::NavBackButton(std::function<void()> onTap, std::optional<QColor> color, QWidget *parent)
    : CommonDownColorButton(44, 44, Qt::transparent, std::move(onTap),
                            ImageUtils::assetsImageWebp(QStringLiteral("nav_back"), {.color = color, .height = 16, .width = 16}),
                            kHoverColor, parent)
{
    // The 16 wide arrow sits 12 from the left edge, while the tap area keeps its full 44 by 44.
    row()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row()->setContentsMargins(12, 0, 0, 0);
}

IMAppBar::IMAppBar(Options options, NetworkStatusSource *network, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_network(network), m_ctrl(new AnimationController(kColorMs, this))
{
    // A starting height; imAppBar() replaces it with a scaled one.
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The back arrow in the title's colour: dark on a light bar, light on a dark page.
    m_leading = m_options.leading ? m_options.leading : new NavBackButton([this] { goBack(); }, m_options.titleColor);
    auto *leadingBox = new QWidget(this);
    leadingBox->setFixedWidth(int(m_options.leadingWidth));
    auto *leadingRow = new QHBoxLayout(leadingBox);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->addWidget(m_leading, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(leadingBox);

    // A title widget takes precedence; options.title and its text style are then not used here.
    QWidget *title = m_options.titleWidget;
    if (!title) {
        m_titleLabel = plainLabel(m_options.title.value_or(QString()), TextStyle{}, this);
        title = m_titleLabel;
        ScaledSizes::follow(m_titleLabel, [this] {
            const qreal size = isTablet(this) ? ScreenUtil::sp(this, 14) : ScreenUtil::sp(this, 17);
            // The title text's own colour, size and weight over the bar's title style.
            m_options.titleTextStyle.merge(IMTextStyle::textStyle(m_options.titleColor, size, 500)).applyTo(m_titleLabel);
        });
    }
    row->addWidget(title, 1, Qt::AlignCenter);

    // Actions wider than leadingWidth do move the title. In a bar 300 wide with leadingWidth 70,
    // actions of 40 leave its centre at 150, while actions of 100 shift it to 135.
    auto *actionsBox = new QWidget(this);
    auto *actionsRow = new QHBoxLayout(actionsBox);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    for (QWidget *action : m_options.actions)
        actionsRow->addWidget(action);
    // The title stays centred: the right part is at least as wide as the left.
    actionsBox->setMinimumWidth(int(m_options.leadingWidth));
    row->addWidget(actionsBox);

    connect(m_ctrl, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    // Without a source the bar reports no trouble and its colour stays at rest. The direct
    // evaluate() at the end covers trouble that already exists when the bar is built.
    if (m_network) {
        m_network->networkStatus().subscribe(this, [this](const auto &) { evaluate(); });
        m_network->imConnectionStatus().subscribe(this, [this](const auto &) { evaluate(); });
        m_network->messageReceivedStatus().subscribe(this, [this](const auto &) { evaluate(); });
        evaluate();
    }
}

// Any state other than connected counts as trouble, so a state still being established does too.
// Syncing messages counts even while both connections are up.
bool IMAppBar::hasTrouble() const
{
    return m_network
           && (m_network->networkStatus().value() != NetworkStatus::connected
               || m_network->imConnectionStatus().value() != fendal::IMConnectionStatus::connected
               || m_network->messageReceivedStatus().value() == fendal::IMMessageReceivedStatus::syncing);
}

// Trouble shows at once, recovery waits kRecoverDelayMs, so a short reconnect does not make the
// bar flicker. The state is asked again when the timer fires: if trouble came back during the
// wait, the colour stays.
void IMAppBar::evaluate()
{
    if (hasTrouble()) {
        m_ctrl->forward();
        return;
    }
    // Only while the bar lives, and only if nothing went wrong again meanwhile.
    fendal::ClockTimer::singleShot(kRecoverDelayMs, this, [this] {
        if (!hasTrouble())
            m_ctrl->reverse();
    });
}

QColor IMAppBar::currentColor() const
{
    if (m_options.backgroundColor)
        return *m_options.backgroundColor;
    // The resting colour has alpha 0, so at value 0 the bar shows what lies behind it.
    return lerp(QColor(0xF7, 0x44, 0x61, 0), kTroubleColor, m_ctrl->value());
}

void IMAppBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_options.backgroundRadius.isZero()) {
        p.fillRect(rect(), currentColor());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(m_options.backgroundRadius.path(QRectF(rect())), currentColor());
}

void IMAppBar::goBack()
{
    backOneRoute(this);
}

// Returns the bar, which takes over the leading view and the listed actions through its layouts.
// options.color is used here just to choose the system overlay style.
IMAppBar *imAppBar(const QString &title, NetworkStatusSource *network, ImAppBarOptions options, QWidget *parent)
{
    auto *leading = new QWidget;
    auto *leadingRow = new QHBoxLayout(leading);
    auto *button = new TapBox(leading);
    button->setFixedSize(kBackButtonSide, kBackButtonSide);
    button->setDecorations({BoxDecorationExtension::circleButtonGlassStyle(AppColors::white(0.9))});
    auto *icon = IconUtils::assetsSFIcon(QStringLiteral("icon_left_arrow"), {.color = QColor(Qt::black), .height = 20, .width = 20}, button);
    // Lets taps on the arrow through to the button beneath it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->row()->addWidget(icon);
    button->setObjectName(QStringLiteral("back"));
    leadingRow->addWidget(button);

    const std::optional<QColor> color = options.color;
    // No colour, white, full transparency and the light grey F5F5F5 select the dark style; black,
    // for example, selects the light one.
    const bool dark = !color || *color == QColor(Qt::white) || color->alpha() == 0 || *color == QColor(0xF5, 0xF5, 0xF5);
    auto *bar = new IMAppBar({.leading = leading,
                              .title = title,
                              .actions = options.list,
                              .titleColor = Qt::white,
                              .leadingWidth = 70,
                              .titleTextStyle = IMTextStyle::textStyle(Qt::white, 19, 400),
                              .systemOverlayStyle = dark ? SystemOverlayStyle::dark : SystemOverlayStyle::light},
                             network, parent);
    // The button is made before the bar, so its handler is set afterwards. The guarded pointer
    // turns null with the bar, and the default handler then does nothing. A caller's onBack
    // replaces going back altogether.
    QPointer<IMAppBar> guard(bar);
    button->setOnTap(options.onBack ? std::move(options.onBack) : std::function<void()>([guard] {
        if (guard)
            backOneRoute(guard);
    }));
    ScaledSizes::follow(bar, [bar, leadingRow] {
        // Never lower than its round back button (a low window would cut it).
        bar->setFixedHeight(std::max(int(ScreenUtil::h(bar, 55)), kBackButtonSide));
        leadingRow->setContentsMargins(int(ScreenUtil::w(bar, 20)), 0, 0, 0);
    });
    return bar;
}

} // namespace quorvi
