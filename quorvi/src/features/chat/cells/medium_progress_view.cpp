/*
 * Follows the shared fraction of one file transfer and paints progress as a ring or waiting as a
 * turning arc. CellProgress takes the value from the FileProgressManager registry and hands it
 * back before it takes another. It knows nothing of the two widgets: a fraction leaves it through
 * the callback given to bind or through value.
 */
#include "features/chat/cells/medium_progress_view.h"

#include "theme/icon_utils.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quorvi {

void CellProgress::bind(const QString &id, QObject *context, std::function<void(double)> changed)
{
    if (m_value && id == m_id)
        return;
    release();
    m_id = id;
    if (id.isEmpty())
        return;
    m_value = fendal::FileProgressManager::instance().getProgress(id);
    m_listening = m_value->subscribe(context, std::move(changed));
}

void CellProgress::release()
{
    // The listener goes first, so no report reaches the old callback while the value is handed
    // back. m_id is cleared last because releaseProgress needs it.
    QObject::disconnect(m_listening);
    m_listening = {};
    if (m_value)
        fendal::FileProgressManager::instance().releaseProgress(m_id, m_value);
    m_value.reset();
    m_id.clear();
}

MediumProgressView::MediumProgressView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pause = IconUtils::assetsIcon(QStringLiteral("video_pause"), {.height = 12, .width = 10}, this);
    m_pause->setGeometry((kSide - 10) / 2, (kSide - 12) / 2, 10, 12);
}

void MediumProgressView::setProgress(double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    if (clamped == m_progress)
        return;
    m_progress = clamped;
    update();
}

void MediumProgressView::setColors(QColor progress, QColor background)
{
    m_progressColor = progress;
    m_background = background;
    update();
}

void MediumProgressView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kDiscColor);
    p.drawEllipse(rect());
    const QPointF centre = QRectF(rect()).center();
    // The centre (24, 24) and radius 18 give a square from 6 to 42.
    const QRectF ring(centre - QPointF(kRingRadius, kRingRadius), QSizeF(2 * kRingRadius, 2 * kRingRadius));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_background, kRingWidth));
    p.drawEllipse(ring);
    if (m_progress > 0) {
        // Arcs count in sixteenths of a degree and positive spans run counter-clockwise: 0.25 done
        // gives a span of -1440.
        p.setPen(QPen(m_progressColor, kRingWidth, Qt::SolidLine, Qt::RoundCap));
        // From the top, clockwise.
        p.drawArc(ring, 90 * 16, -int(std::lround(m_progress * 360 * 16)));
    }
}

SpinningIndicator::SpinningIndicator(int side, QColor color, qreal stroke, QWidget *parent)
    : QWidget(parent), m_color(color), m_stroke(stroke)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void SpinningIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void SpinningIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void SpinningIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the pen keeps the stroke inside the widget and 0.5 leaves room for its smoothed edge; a
    // stroke of 2 insets by 1.5.
    const qreal inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setPen(QPen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap));
    // A falling start angle turns the arc clockwise; its length stays at 270 degrees, which leaves
    // a quarter open.
    const int start = -int(std::lround(m_turn->currentValue().toDouble() * 16));
    p.drawArc(box, start, 270 * 16);
}

} // namespace quorvi
