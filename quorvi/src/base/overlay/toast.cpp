/*
 * Runs toasts through one single-shot timer, whose "phase" property tells what the next timeout
 * means: start the fade-out, remove the toast, or end the gap. Both enqueue() and the end of a gap
 * go through showNext(), which does nothing while a toast is current or a gap is running, so two
 * toasts never overlap. The toast widgets paint a tint over a blurred picture of the window, which
 * the queue hands them just before showing. The two free functions at the end build a toast and
 * queue it.
 */
#include "base/overlay/toast.h"

#include "base/overlay/overlay_host.h"
#include "theme/animation.h"
#include "theme/glass.h"
#include "theme/styles.h"
#include "util/clock_timer.h"
#include "utils/image_views.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

namespace {
// Starts at 1, because an unset "phase" property reads as 0 and must match no case.
enum Phase { kShowing = 1, kFadingOut = 2, kGap = 3 };
}

ToastQueue::ToastQueue(OverlayHost &host)
    : QObject(&host), m_host(host), m_timer(new fendal::ClockTimer(this)), m_fade(new AnimationController(kFadeMs, this))
{
    m_timer->setSingleShot(true);
    // The effect belongs to the toast on screen, so there is none between toasts and a late value
    // is dropped.
    connect(m_fade, &AnimationController::valueChanged, this, [this](double v) {
        if (m_effect)
            m_effect->setOpacity(v);
    });
    connect(m_timer, &fendal::ClockTimer::timeout, this, [this] {
        switch (m_timer->property("phase").toInt()) {
        case kShowing:
            m_timer->setProperty("phase", kFadingOut);
            m_fade->reverse();
            // Started together with the reversed fade and for the same time; this timeout, not the
            // animation's end, removes the toast.
            m_timer->start(kFadeMs);
            break;
        case kFadingOut:
            finish();
            break;
        case kGap:
            m_waiting = false;
            showNext();
            break;
        }
    });
}

ToastQueue::~ToastQueue()
{
    // An entry whose widget is already gone holds null, and deleting null does nothing. The toast
    // on screen is no longer in the queue; it goes with the host, its parent.
    for (Entry &e : m_queue)
        delete e.toast;
}

void ToastQueue::enqueue(QWidget *toast, int durationMs)
{
    // Hidden explicitly, so that showing the host does not show a waiting toast along with it.
    toast->hide();
    toast->setParent(&m_host);
    toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_queue.enqueue({toast, durationMs});
    m_host.updateInput();
    showNext();
}

void ToastQueue::showNext()
{
    if (m_current || m_waiting)
        return;
    // Skips entries whose widget was deleted while it waited, and stops at the first live one.
    while (!m_queue.isEmpty() && !m_current) {
        Entry e = m_queue.dequeue();
        m_current = e.toast;
        if (!m_current)
            continue;
        m_effect = new QGraphicsOpacityEffect(m_current);
        m_effect->setOpacity(0);
        m_current->setGraphicsEffect(m_effect);
        // Must come before the backdrop is taken, since the blurred area is read from the toast's
        // final position and size.
        relayout();
        // Its glass shows what lies under it, taken while it is still hidden.
        if (auto *surface = qobject_cast<ToastSurface *>(m_current.data())) {
            QWidget *window = m_host.window();
            const QRect area(m_current->mapTo(window, QPoint(0, 0)), m_current->size());
            surface->setBackdrop(blurredWindowArea(window, area, ToastSurface::kBackdropBlur, Qt::black));
        }
        m_current->show();
        m_current->raise();
        m_fade->setValue(0);
        m_fade->forward();
        m_timer->setProperty("phase", kShowing);
        // The fade-out is part of the duration: 2000 ms gives 1800 ms here and 200 ms in the next
        // phase. A duration under 200 ms is clamped to 0, so the fade-out starts at the first
        // timeout.
        m_timer->start(std::max(0, e.durationMs - kFadeMs));
        Q_EMIT shown(m_current);
    }
}

void ToastQueue::finish()
{
    if (m_current) {
        m_current->hide();
        m_current->deleteLater();
    }
    m_current = nullptr;
    m_effect = nullptr;
    // No gap is started when nothing waits, so the next toast queued later shows at once.
    if (m_queue.isEmpty())
        return;
    // Set before the timer runs, so that a toast queued during the gap waits for its end.
    m_waiting = true;
    m_timer->setProperty("phase", kGap);
    m_timer->start(kGapMs);
}

// Places only the toast on screen; a waiting one is placed when its turn comes, at the host's size
// then.
void ToastQueue::relayout()
{
    if (!m_current)
        return;
    // A text toast keeps 40 design units from the window's sides, at the window's width now.
    if (auto *text = qobject_cast<TextToast *>(m_current.data()))
        text->setMaximumWidth(std::max(80, m_host.width() - 2 * int(ScreenUtil::w(&m_host, 40))));
    // A toast of a fixed size keeps it (its layout may hint less).
    const QSize size = m_current->sizeHint()
                           .expandedTo(m_current->minimumSize())
                           .boundedTo(m_current->maximumSize())
                           .boundedTo(m_host.size());
    // Centred in the host: a 136 wide toast in a host 800 wide starts at x = 332.
    m_current->setGeometry(QRect(QPoint((m_host.width() - size.width()) / 2, (m_host.height() - size.height()) / 2), size));
}

int textToastDurationMs(const QString &text)
{
    // 30 units give 30 / 15 + 1 = 3, so 3000 ms; 31 give about 3.07, rounded up to 4000 ms; an
    // empty text still stays 1000 ms. Dividing by 15.0 keeps the fraction that the rounding needs.
    return int(std::ceil(text.size() / 15.0 + 1)) * 1000;
}

// ---- the toasts ----

void ToastSurface::setBackdrop(QImage backdrop)
{
    m_backdrop = std::move(backdrop);
    update();
}

void ToastSurface::paintBackdrop(QPainter &p, const BorderRadius &corners) const
{
    drawBackdrop(p, m_backdrop, QRectF(rect()), corners.path(QRectF(rect())));
}

TextToast::TextToast(const QString &text, int maxWidth, QWidget *parent) : ToastSurface(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    m_label = plainLabel(text, IMTextStyle::textStyle(Qt::white, 16), this);
    m_label->setWordWrap(true);
    // At most 10 lines.
    m_label->setMaximumHeight(m_label->fontMetrics().lineSpacing() * 10);
    layout->addWidget(m_label);
    setMaximumWidth(std::max(80, maxWidth));
}

QString TextToast::text() const
{
    return m_label->text();
}

// Takes the text's width on one line when it fits, else the maximum width with the text wrapped.
// With a maximum of 400 the text gets 368: a text 100 wide hints 102 + 32 = 134, a longer one 400.
// It reads maximumWidth(), so relayout() sets that before asking for the hint.
QSize TextToast::sizeHint() const
{
    const QMargins m = layout()->contentsMargins();
    const int maxText = maximumWidth() - m.left() - m.right();
    const int natural = m_label->fontMetrics().horizontalAdvance(m_label->text()) + 2;
    const int w = std::min(natural, maxText);
    const int h = std::min(m_label->heightForWidth(w), m_label->maximumHeight());
    return QSize(w + m.left() + m.right(), h + m.top() + m.bottom());
}

void TextToast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    BoxDecoration tint = BoxDecorationExtension::glassStyle();
    tint.shadows.clear();
    tint.color = AppColors::black(0.4);
    paintBackdrop(p, tint.radius);
    tint.paint(p, rect());
}

IconToast::IconToast(const QString &message, const QString &iconPath, QWidget *parent)
    : ToastSurface(parent), m_iconPath(iconPath.isEmpty() ? kDefaultIcon : iconPath)
{
    // Fixes minimum and maximum alike, so relayout() arrives at this size whatever the layout
    // hints, unless the host is smaller.
    setFixedSize(136, 136);
    auto *layout = new QVBoxLayout(this);
    // The icon and the message together in the middle of the square.
    layout->setContentsMargins(10, 15, 10, 15);
    layout->setAlignment(Qt::AlignCenter);
    auto *icon = new AssetImageView(m_iconPath, AssetImageView::Options{.width = 40, .height = 40}, this);
    icon->setFixedSize(40, 40);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    m_label = plainLabel(message, IMTextStyle::textStyle(Qt::white, 12), this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
}

QString IconToast::text() const
{
    return m_label->text();
}

void IconToast::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const BoxDecoration tint{.radius = BorderRadius::circular(12), .color = AppColors::black(0.7)};
    paintBackdrop(p, tint.radius);
    tint.paint(p, rect());
}

void showToastTextCenter(OverlayHost &overlay, const QString &text)
{
    // A host 1000 wide with a side of 40 leaves 920. This is only the starting limit; relayout()
    // sets it again from the host's width when the toast shows.
    const int side = int(ScreenUtil::w(&overlay, 40));
    overlay.toasts().enqueue(new TextToast(text, overlay.width() - 2 * side), textToastDurationMs(text));
}

void showToastCenter(OverlayHost &overlay, const QString &message, const QString &iconPath)
{
    overlay.toasts().enqueue(new IconToast(message, iconPath), IconToast::kDurationMs);
}

} // namespace quorvi
