#include "main/fps_meter.h"

#include "util/clock.h"
#include "util/clock_timer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace quorvi {

FpsMeter::FpsMeter(QWidget *window) : QWidget(window), m_window(window), m_timer(new fendal::ClockTimer(this))
{
    setObjectName(QStringLiteral("FpsMeter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    m_timer->setInterval(kSampleMs);
    connect(m_timer, &fendal::ClockTimer::timeout, this, &FpsMeter::sample);
    window->installEventFilter(this);
    place();
    show();
    raise();
    if (window->isVisible())
        startSampling();
}

bool FpsMeter::isSampling() const { return m_timer->isActive(); }

QString FpsMeter::figure() const
{
    return m_samples.isEmpty() ? QStringLiteral("-- fps") : QStringLiteral("%1 fps").arg(qRound(m_samples.last()));
}

bool FpsMeter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::UpdateRequest:
        // A window of widgets paints each of its frames on an update request.
        ++m_frames;
        m_inFrame = std::exchange(m_ownRedrawPending, false);
        break;
    case QEvent::Paint:
        // A frame that repaints nothing but the meter's corner is the meter's own redraw.
        if (m_inFrame && geometry().contains(static_cast<QPaintEvent *>(event)->region().boundingRect()))
            m_frames = std::max(0, m_frames - 1);
        m_inFrame = false;
        break;
    case QEvent::Resize:
        place();
        raiseLater();
        break;
    case QEvent::ChildAdded:
        raiseLater();
        break;
    case QEvent::Show:
        startSampling();
        break;
    case QEvent::Hide:
        // A hidden window paints nothing: the meter does not wake the process for it.
        m_timer->stop();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void FpsMeter::startSampling()
{
    if (m_timer->isActive())
        return;
    m_frames = 0;
    m_sampleStartMicros = fendal::Clock::nowMicros();
    m_timer->start();
}

void FpsMeter::sample()
{
    const qint64 now = fendal::Clock::nowMicros();
    const qint64 elapsed = now - m_sampleStartMicros;
    // The timer may fire late on a busy machine: the figure is per second of what really passed.
    const double seconds = elapsed > 0 ? elapsed / 1e6 : kSampleMs / 1000.0;
    m_samples.append(m_frames / seconds);
    while (m_samples.size() > kSamples)
        m_samples.removeFirst();
    m_frames = 0;
    m_sampleStartMicros = now;
    m_ownRedrawPending = true;
    update();
}

void FpsMeter::place()
{
    move(m_window->width() - kWidth, m_window->height() - kHeight);
}

void FpsMeter::raiseLater()
{
    // The window's other layers raise themselves on the same events; the meter stays above them.
    QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
}

void FpsMeter::paintEvent(QPaintEvent *)
{
    m_inFrame = false;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 160));
    // The newest sample on the right, one bar of kWidth / kSamples each.
    const int barWidth = kWidth / kSamples;
    const int offset = kSamples - int(m_samples.size());
    for (int i = 0; i < m_samples.size(); ++i) {
        const double fps = std::clamp(m_samples.at(i), 0.0, double(kScaleFps));
        const int h = qRound(fps / kScaleFps * kHeight);
        p.fillRect(QRect((offset + i) * barWidth, kHeight - h, barWidth - 1, h), QColor::fromRgba(kBarColor));
    }
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    p.drawText(rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, figure());
}

} // namespace quorvi
