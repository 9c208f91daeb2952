#include "base/overlay/overlay_dialog.h"

#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "theme/animation.h"
#include "theme/blur.h"
#include "theme/styles.h"
#include "util/clock_timer.h"

#include <QEasingCurve>
#include <algorithm>
#include <cmath>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>

namespace quorvi {

// Draws a widget scaled about its centre, shifted and faded, without touching its geometry:
// the entrance of a dialog.
class EntranceEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;
    qreal scale = 1;
    QPointF offset;
    qreal opacity = 1;

    QRectF boundingRectFor(const QRectF &rect) const override
    {
        const qreal s = std::max<qreal>(scale, 1);
        const QPointF c = rect.center();
        QRectF r(c.x() - rect.width() * s / 2, c.y() - rect.height() * s / 2, rect.width() * s, rect.height() * s);
        return r.translated(offset) | rect;
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint at;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::PadToEffectiveBoundingRect);
        const QRectF box = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->setOpacity(opacity);
        painter->translate(box.center() + offset);
        painter->scale(scale, scale);
        painter->translate(-box.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(at, pixmap);
        painter->restore();
    }
};

namespace {

bool isOpaque(const QImage &picture)
{
    if (picture.isNull())
        return false;
    if (!picture.hasAlphaChannel())
        return true;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        if (!std::all_of(line, line + picture.width(), [](QRgb px) { return qAlpha(px) == 255; }))
            return false;
    }
    return true;
}

// The window's views below `dialog` as they stand (the toast left out), at `p`'s scale and
// offset; with an `area` (the window's coordinates) only the views and parts of them inside it
// are painted, so a small backdrop does not pay for the whole window.
void renderLayersBelow(QPainter &p, const OverlayHost &host, const QWidget *dialog, const QRect &area)
{
    QWidget *below = host.parentWidget();
    if (!below)
        return;
    const bool whole = area.isNull();
    // `view`'s part inside the area, drawn where it lies in the window (`at`).
    const auto draw = [&](QWidget *view, QPoint at, QWidget::RenderFlags flags) {
        if (whole) {
            view->render(&p, at, QRegion(), flags);
            return;
        }
        const QRect part = area.intersected(QRect(at, view->size())).translated(-at);
        // The part's corner lands on the target offset.
        if (!part.isEmpty())
            view->render(&p, at + part.topLeft(), QRegion(part), flags);
    };
    draw(below, QPoint(), QWidget::DrawWindowBackground);
    const QWidget *toast = host.toasts().current();
    const auto layer = [&](QWidget *view, QPoint at) {
        if (!view->isHidden() && !view->isWindow())
            draw(view, at, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    };
    for (QObject *child : below->children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (!view)
            continue;
        if (view != &host) {
            layer(view, view->pos());
            continue;
        }
        for (QObject *above : host.children()) {
            // Only what lies below: this dialog and the layers above it stay out.
            if (above == dialog)
                break;
            if (auto *shown = qobject_cast<QWidget *>(above); shown && shown != toast)
                layer(shown, host.pos() + shown->pos());
        }
    }
}

} // namespace

std::shared_ptr<DialogResultChannel> DialogResultChannel::make()
{
    // Deleted on a later loop turn: the last holder may be resuming from its own signal.
    return std::shared_ptr<DialogResultChannel>(new DialogResultChannel, [](DialogResultChannel *c) { c->deleteLater(); });
}

void DialogResultChannel::finish(const QVariant &result)
{
    if (m_done)
        return;
    m_done = true;
    m_result = result;
    Q_EMIT finished(result);
}

OverlayDialog::OverlayDialog(OverlayHost &host, QWidget *content, DialogOptions options)
    : QWidget(nullptr), m_host(host), m_content(content), m_options(std::move(options))
{
    m_animation = m_options.animation;
    if (m_animation == DialogAnimation::automatic)
        m_animation = m_options.alignment == (Qt::AlignBottom | Qt::AlignHCenter) ? DialogAnimation::slideUp
                                                                                   : DialogAnimation::scale;
    if (m_options.anchor) {
        m_animation = DialogAnimation::none;
        if (!m_options.maskColor)
            m_options.maskColor = QColor(Qt::transparent);
    }
    // What lies behind is taken before the dialog joins the layer.
    if (!m_options.maskColor)
        captureBackdrop();
    setParent(&host);
    setGeometry(host.rect());
    if (m_content) {
        m_content->setParent(this);
        m_content->adjustSize();
    }
    if (m_animation != DialogAnimation::none && m_options.animationMs > 0 && m_content) {
        m_effect = new EntranceEffect;   // owned by the content
        m_content->setGraphicsEffect(m_effect);
        m_entrance = new AnimationController(m_options.animationMs, this);
        connect(m_entrance, &AnimationController::valueChanged, this, &OverlayDialog::applyEntrance);
        connect(m_entrance, &AnimationController::statusChanged, this, [this](AnimationController::Status s) {
            if (s == AnimationController::Status::completed && m_content) {
                m_content->setGraphicsEffect(nullptr);
                m_effect = nullptr;
                update(m_entranceArea);
                m_entranceArea = QRect();
            }
        });
    }
    place();
    if (m_content)
        m_content->show();
    show();
    if (m_entrance) {
        applyEntrance(0);
        m_entrance->forward();
    }
    if (m_options.displayTimeMs) {
        m_displayTimer = new fendal::ClockTimer(this);
        m_displayTimer->setSingleShot(true);
        connect(m_displayTimer, &fendal::ClockTimer::timeout, this, [this] { close(); });
        m_displayTimer->start(*m_options.displayTimeMs);
    }
}

OverlayDialog::~OverlayDialog()
{
    // The engine going takes its dialogs: whoever awaits one is answered.
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closed(m_result);
    }
    m_channel->finish(m_result);
}

bool OverlayDialog::isEntering() const
{
    return m_entrance && m_entrance->isAnimating();
}

void OverlayDialog::close(QVariant result)
{
    if (m_closed)
        return;
    m_closed = true;
    m_result = std::move(result);
    hide();
    setParent(nullptr);
    m_host.updateInput();
    if (m_options.onDismiss) {
        auto onDismiss = std::move(m_options.onDismiss);
        onDismiss();
    }
    Q_EMIT closed(m_result);
    m_channel->finish(m_result);
    deleteLater();
}

void OverlayDialog::captureBackdrop()
{
    QWidget *below = m_host.parentWidget();
    if (!below || below->size().isEmpty())
        return;
    // Drawn and blurred at a quarter of the size: the blur hides the lost detail, and it keeps a
    // full window within one frame.
    constexpr qreal scale = 0.25;
    QImage small(QSize(std::max(1, int(below->width() * scale)), std::max(1, int(below->height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    QPainter p(&small);
    p.scale(scale, scale);
    renderLayersBelow(p, m_host, this, QRect());
    p.end();
    blurInPlace(small, kMaskBlur * scale);
    // The tint is the same everywhere, so it is laid over the small picture once (scaling and a
    // uniform tint commute): each frame then draws one picture, not the picture and a tint over
    // the whole window.
    QPainter tint(&small);
    fillBanded(tint, small.rect(), kBlurTint);
    tint.end();
    m_backdrop = std::move(small);
    // An opaque mask hides the window below it: the layer then skips painting the pages there.
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque(m_backdrop));
}

QImage OverlayDialog::backdropOf(const QRect &area, qreal sigma) const
{
    QWidget *below = m_host.parentWidget();
    if (!below || area.isEmpty())
        return {};
    constexpr qreal scale = 0.5;
    // A blur's reach around the area, so its edges blur with what lies beyond them.
    const int reach = int(std::ceil(sigma * 3));
    const QRect wide = area.adjusted(-reach, -reach, reach, reach);
    QImage small(QSize(std::max(1, int(wide.width() * scale)), std::max(1, int(wide.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::black);
    QPainter p(&small);
    p.scale(scale, scale);
    const QRect wideInWindow(mapTo(below, wide.topLeft()), wide.size());
    p.translate(-QPointF(wideInWindow.topLeft()));
    renderLayersBelow(p, m_host, this, wideInWindow);
    p.resetTransform();
    if (m_options.maskColor)
        p.fillRect(small.rect(), *m_options.maskColor);
    p.end();
    blurInPlace(small, sigma * scale);
    const int cut = int(reach * scale);
    return small.copy(cut, cut, std::max(1, int(area.width() * scale)), std::max(1, int(area.height() * scale)));
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_options.maskColor) {
        if (m_options.maskColor->alpha() > 0)
            p.fillRect(rect(), *m_options.maskColor);
        return;
    }
    if (m_backdrop.isNull()) {
        p.fillRect(rect(), kBlurTint);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    drawImageBanded(p, rect(), m_backdrop, m_backdrop.rect());
}

void OverlayDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void OverlayDialog::place()
{
    if (!m_content)
        return;
    const QRect area = rect().marginsRemoved(m_options.margins);
    QSize size = m_content->sizeHint().expandedTo(m_content->minimumSize()).boundedTo(m_content->maximumSize());
    if (m_content->hasHeightForWidth())
        size.setHeight(std::max(size.height(), m_content->heightForWidth(std::min(size.width(), area.width()))));
    size = size.boundedTo(area.size());
    if (m_options.anchor) {
        const QRect a(m_options.anchor->mapTo(m_host.window(), QPoint()) - mapTo(m_host.window(), QPoint()),
                      m_options.anchor->size());
        QRect r(QPoint(a.center().x() - size.width() / 2, a.top() - size.height()), size);
        r.moveLeft(std::clamp(r.left(), 0, std::max(0, width() - r.width())));
        r.moveTop(std::max(0, r.top()));
        m_content->setGeometry(r);
        return;
    }
    if (m_options.position) {
        QRect r(*m_options.position - mapTo(m_host.window(), QPoint()), size);
        r.moveLeft(std::clamp(r.left(), 0, std::max(0, width() - r.width())));
        r.moveTop(std::clamp(r.top(), 0, std::max(0, height() - r.height())));
        m_content->setGeometry(r);
        return;
    }
    const Qt::Alignment al = m_options.alignment;
    int x = area.left() + (area.width() - size.width()) / 2;
    int y = area.top() + (area.height() - size.height()) / 2;
    if (al & Qt::AlignLeft)
        x = area.left();
    else if (al & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    if (al & Qt::AlignTop)
        y = area.top();
    else if (al & Qt::AlignBottom)
        y = area.bottom() + 1 - size.height();
    m_content->setGeometry(QRect(QPoint(x, y), size));
}

void OverlayDialog::applyEntrance(double t)
{
    if (!m_effect || !m_content)
        return;
    switch (m_animation) {
    case DialogAnimation::scale:
        // Grows to 1.1 over the first 70 % (ease-out), settles to 1 over the rest (ease-in-out).
        if (t < 0.7)
            m_effect->scale = 0.4 + 0.7 * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t / 0.7);
        else
            m_effect->scale = 1.1 - 0.1 * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress((t - 0.7) / 0.3);
        break;
    case DialogAnimation::slideUp:
        m_effect->offset = QPointF(0, (1 - cubicCurve(0.14, 0.56, 0.15, 1.0, t)) * m_content->height());
        break;
    case DialogAnimation::fadeSlideDown:
        m_effect->opacity = t;
        m_effect->offset = QPointF(0, -(1 - t) * m_content->height() / 10.0);
        break;
    default:
        break;
    }
    m_effect->update();
    repaintEntranceArea();
}

void OverlayDialog::repaintEntranceArea()
{
    // The effect asks to repaint only where the content is drawn now: where the last frame drew
    // it beyond that (a larger scale, another offset) must be painted over with the mask too, or
    // its edges stay on screen.
    const QRect drawn = m_effect->boundingRectFor(QRectF(m_content->rect())).toAlignedRect().translated(m_content->pos());
    // Smooth scaling reaches a pixel beyond the exact box.
    const QRect now = drawn.adjusted(-2, -2, 2, 2);
    update(m_entranceArea | now);
    m_entranceArea = now;
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    m_maskPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void OverlayDialog::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_maskPressed || event->button() != Qt::LeftButton)
        return;
    m_maskPressed = false;
    if (m_content && m_content->geometry().contains(event->position().toPoint()))
        return;
    if (m_options.clickMaskDismiss && !m_options.permanent)
        close();
}

} // namespace quorvi
