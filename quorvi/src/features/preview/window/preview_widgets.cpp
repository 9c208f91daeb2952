/*
 * Draws the pieces of the preview page: a zoomable picture, a progress ring, a video surface with
 * its controls, and hover areas. The picture starts loading at its first real size; the shared
 * loader answers by signal, and the result is taken from the loader's cache and painted. Zooming
 * past 1 asks for the whole picture as well. Buttons, gestures and the spring meet in setShown(),
 * which drops the scaled copy and limits the pan. For video, the player feeds frames to the
 * surface, while the controls send commands to the player and follow its signals.
 */
#include "features/preview/window/preview_widgets.h"

#include "im_widgets/throttle_button.h"
#include "utils/image_views.h"
#include "utils/network_image_loader.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QVariantAnimation>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <cmath>

namespace quorvi {

// ---------------------------------------------------------------------------------------------
// PreviewImageView

namespace {
constexpr int kSpringMs = 200;
// A gesture is over when no step of it came for this long.
constexpr int kGestureIdleMs = 150;
constexpr int kBrokenWidth = 100;
} // namespace

// The spring and the gesture timer exist just for an interactive view, which is why other methods
// test them for null. A refused source fails right here, before a caller can connect to
// stateChanged, so callers should read state() after construction.
PreviewImageView::PreviewImageView(const QString &source, bool openable, bool interactive, QWidget *parent)
    : QWidget(parent), m_source(source), m_interactive(interactive)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (interactive) {
        m_spring = new QVariantAnimation(this);
        m_spring->setDuration(kSpringMs);
        m_spring->setEasingCurve(QEasingCurve::OutCubic);
        // The spring moves only the shown zoom; scale() keeps the value last given to setScale().
        connect(m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setShown(v.toDouble()); });
        m_gestureEnd = new QTimer(this);
        m_gestureEnd->setSingleShot(true);
        m_gestureEnd->setInterval(kGestureIdleMs);
        connect(m_gestureEnd, &QTimer::timeout, this, &PreviewImageView::endGesture);
    }
    m_openable = openable;
    m_localFile = openable && !NetworkImageLoader::isWebAddress(source);
    if (!openable) {
        setState(State::failed);
        return;
    }
    // Loading starts once the view has its size (the first decode covers it, no larger).
}

// Size 0 by 0 without cover stands for the whole picture. Both the loader's cache and the keys
// compared in onFinished() depend on these values, so the asking and the fetching side must pass
// the same ones.
NetworkImageLoader::Request PreviewImageView::request(int width, int height, bool cover) const
{
    NetworkImageLoader::Request r{m_source, width, height, cover};
    r.localFile = m_localFile;
    return r;
}

// Called on each resize, but m_started lets it pass once, so there is one connection and one first
// request. Before the view has a size it returns without setting the flag and a later resize tries
// again.
void PreviewImageView::start()
{
    if (m_started || !m_openable || width() <= 0 || height() <= 0)
        return;
    m_started = true;
    NetworkImageLoader &loader = NetworkImageLoader::instance();
    connect(&loader, &NetworkImageLoader::finished, this, &PreviewImageView::onFinished);
    const qreal dpr = devicePixelRatioF();
    // The size is in device pixels, rounded up: a view of 800 by 600 at a ratio of 1.5 asks for
    // 1200 by 900.
    const NetworkImageLoader::Request request = this->request(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)), true);
    m_key = request.key();
    const QImage held = loader.cached(request);
    if (!held.isNull()) {
        m_image = held;
        setState(State::loaded);
        return;
    }
    loader.load(request);
}

// Asks once for the whole picture. A filled m_fullKey means it was already requested, so a failure
// is not retried. Being called on each zoom step is therefore cheap.
void PreviewImageView::startFull()
{
    if (m_isFull || !m_fullKey.isEmpty() || m_state != State::loaded || !m_interactive)
        return;
    const NetworkImageLoader::Request request = this->request(0, 0, false);
    m_fullKey = request.key();
    const QImage held = NetworkImageLoader::instance().cached(request);
    if (!held.isNull()) {
        m_image = held;
        m_isFull = true;
        // The scaled copy was made from the smaller decode and must be made again from the new
        // pixels.
        m_scaled = QPixmap();
        update();
        return;
    }
    NetworkImageLoader::instance().load(request);
}

// The loader is shared, so results for other views arrive here too and are told apart by key. The
// signal carries no picture; it is fetched from the cache.
void PreviewImageView::onFinished(const QString &key, bool ok)
{
    NetworkImageLoader &loader = NetworkImageLoader::instance();
    if (!m_fullKey.isEmpty() && key == m_fullKey && !m_isFull) {
        // A zoomed picture shows its own pixels once they are there; a failure keeps the first.
        const QImage full = ok ? loader.cached(request(0, 0, false)) : QImage();
        if (!full.isNull()) {
            m_image = full;
            m_isFull = true;
            m_scaled = QPixmap();
            update();
        }
        return;
    }
    if (key != m_key || m_state != State::loading)
        return;
    const qreal dpr = devicePixelRatioF();
    const QImage image = ok ? loader.cached(request(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)), true))
                            : QImage();
    if (image.isNull()) {
        setState(State::failed);
        return;
    }
    m_image = image;
    setState(State::loaded);
    // A zoom set while loading could not start the full request, because startFull() needs the
    // loaded state. It is made up for here.
    if (m_shown > 1.0)
        startFull();
}

void PreviewImageView::setState(State state)
{
    m_state = state;
    m_scaled = QPixmap();
    // The failure picture is made once, and just for an interactive view; a failed thumbnail draws
    // nothing.
    if (state == State::failed && m_interactive && !m_broken) {
        m_broken = new AssetImageView(kBrokenAsset, AssetImageView::Options{.width = kBrokenWidth}, this);
        m_broken->setObjectName(QStringLiteral("preview_image"));
        m_broken->show();
        layoutBroken();
    }
    update();
    Q_EMIT stateChanged(state);
}

// Without a valid size hint a square of 100 is assumed, which in a view of 800 by 600 puts the
// corner at 350, 250. Runs again on resize, since a view can fail before it has its final size.
void PreviewImageView::layoutBroken()
{
    if (!m_broken)
        return;
    const QSize hint = m_broken->sizeHint().isValid() ? m_broken->sizeHint() : QSize(kBrokenWidth, kBrokenWidth);
    m_broken->setGeometry(QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

// The spring is stopped first, or its next step would overwrite the new zoom. The value is not
// limited here: the range 1 to 3 is applied to gestures, so the caller must keep to its own
// limits.
void PreviewImageView::setScale(double scale)
{
    m_scale = scale;
    if (m_spring)
        m_spring->stop();
    if (scale <= 1.0)
        m_pan = {};
    setShown(scale);
}

void PreviewImageView::setShown(double shown)
{
    if (shown == m_shown && !m_scaled.isNull())
        return;
    m_shown = shown;
    m_scaled = QPixmap();
    // Must follow the change of m_shown, because the limits of the pan come from the zoomed
    // rectangle. Zooming out thus pulls a panned picture back towards the centre.
    clampPan();
    if (shown > 1.0)
        startFull();
    update();
}

// A picture of 1600 by 900 in a view of 800 by 600 is fitted to 800 by 450. At zoom 2 and without
// pan it is 1600 by 900 around the centre 400, 300, so its corner lies at -400, -150.
QRectF PreviewImageView::pictureRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    // Fitted inside the view, then zoomed about the centre.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QSizeF shown = fitted * m_shown;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return QRectF(centre - QPointF(shown.width() / 2, shown.height() / 2), shown);
}

// The pan may go as far as the picture's edge meets the view's edge. In the example of
// pictureRect() that is 400 sideways and 150 up or down. On an axis where the picture fits, the
// limit is 0 and it stays centred.
void PreviewImageView::clampPan()
{
    const QRectF r = pictureRect();
    if (r.isEmpty()) {
        m_pan = {};
        return;
    }
    const double maxX = std::max(0.0, (r.width() - width()) / 2);
    const double maxY = std::max(0.0, (r.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
}

// The factor multiplies the zoom shown now, so steps add up. Each step restarts the idle timer,
// and the spring back waits until the steps stop.
void PreviewImageView::gestureZoom(double factor)
{
    if (!m_interactive || m_state != State::loaded || factor <= 0)
        return;
    if (m_spring)
        m_spring->stop();
    setShown(std::clamp(m_shown * factor, kGestureMin, kGestureMax));
    if (m_gestureEnd)
        m_gestureEnd->start();
}

// A zoom of 3.4 springs to 3 and one of 0.8 to 1, while 2.2 is already in range and stays. A pinch
// can bring two calls, from its native end and from the idle timer; starting at m_shown lets the
// second continue without a jump.
void PreviewImageView::endGesture()
{
    const double target = std::clamp(m_shown, kMin, kMax);
    if (target == m_shown || !m_spring) {
        setShown(target);
        return;
    }
    m_spring->stop();
    m_spring->setStartValue(m_shown);
    m_spring->setEndValue(target);
    m_spring->start();
}

void PreviewImageView::paintEvent(QPaintEvent *)
{
    if (m_state != State::loaded || m_image.isNull())
        return;
    const QRectF target = pictureRect();
    if (target.isEmpty())
        return;
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (target.size() * dpr).toSize();
    // Scaled once per zoom and size; a zoomed picture is cut to what is visible first.
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        // Keeps a scaled copy up to four times the view's pixels, which bounds its memory. For a
        // view of 800 by 600 the limit is 1,920,000: a picture of 1600 by 900 is kept, one of 2400
        // by 1350 is drawn straight from the image. The products use qint64 because int could
        // overflow.
        if (pixels.width() * qint64(pixels.height()) <= qint64(width() * dpr) * qint64(height() * dpr) * 4)
            m_scaled = QPixmap::fromImage(m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        else
            m_scaled = QPixmap();
    }
    if (!m_scaled.isNull()) {
        // The copy is in device pixels; with the ratio set it covers the target's logical size.
        // size() still counts device pixels, so the comparison above holds at the next paint.
        m_scaled.setDevicePixelRatio(dpr);
        p.drawPixmap(target.topLeft(), m_scaled);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, m_image);
    }
}

// The first resize with a real size starts the load. The scaled copy, the pan limits and the place
// of the failure picture all depend on the size and are renewed.
void PreviewImageView::resizeEvent(QResizeEvent *)
{
    start();
    m_scaled = QPixmap();
    clampPan();
    layoutBroken();
}

void PreviewImageView::wheelEvent(QWheelEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // A usual wheel notch is 120, so one notch up zooms by 1.1 and two by 1.21. Finer devices send
    // fractions: 60 gives about 1.049.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        gestureZoom(std::pow(1.1, steps));
    event->accept();
}

bool PreviewImageView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && m_interactive) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The value is the change since the last step, so 0.05 becomes a factor of 1.05.
            gestureZoom(1.0 + gesture->value());
            return true;
        }
        // The native end springs back at once instead of waiting for the idle timer.
        if (gesture->gestureType() == Qt::EndNativeGesture) {
            endGesture();
            return true;
        }
    }
    return QWidget::event(event);
}

void PreviewImageView::mousePressEvent(QMouseEvent *event)
{
    if (m_interactive && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragFrom = event->position();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PreviewImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    // Moves by the distance since the last event, not since the press. After the pan has hit its
    // limit, turning back therefore moves the picture immediately.
    m_pan += event->position() - m_dragFrom;
    m_dragFrom = event->position();
    clampPan();
    update();
}

void PreviewImageView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------
// PreviewProgressRing

PreviewProgressRing::PreviewProgressRing(QWidget *parent) : QWidget(parent)
{
    // Lets clicks through to the button that the page puts at the same place.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The side is 88. The stroke is centred on the radius and reaches 42 from the middle, which
    // leaves 2 pixels for smooth edges.
    const int side = 2 * (kRadius + kStroke);
    setFixedSize(side, side);
}

void PreviewProgressRing::setFraction(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    update();
}

// Arcs are counted in sixteenths of a degree from three o'clock, positive against the clock. The
// start of 1440 is therefore the top, and a fraction of 0.25 spans -1440, a quarter turn
// clockwise.
void PreviewProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF circle(centre - QPointF(kRadius, kRadius), QSizeF(2 * kRadius, 2 * kRadius));
    p.setPen(QPen(QColor(128, 128, 128, 140), kStroke));
    p.drawEllipse(circle);
    QPen arc(Qt::white, kStroke);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // From the top, clockwise.
    p.drawArc(circle, 90 * 16, -int(std::lround(m_fraction * 360 * 16)));
}

// ---------------------------------------------------------------------------------------------
// PreviewVideoControls

// The play or pause mark, drawn.
class PlayGlyph : public QWidget {
public:
    // The marks are drawn at fixed coordinates for this square, and layoutParts() gives the play
    // button the same 24 by 24.
    explicit PlayGlyph(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(24, 24); }
    void setPlaying(bool playing)
    {
        m_playing = playing;
        update();
    }
    bool playing() const { return m_playing; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        if (m_playing) {
            p.drawRoundedRect(QRectF(6, 5, 4, 14), 1, 1);
            p.drawRoundedRect(QRectF(14, 5, 4, 14), 1, 1);
        } else {
            QPainterPath path;
            path.moveTo(7, 4);
            path.lineTo(20, 12);
            path.lineTo(7, 20);
            path.closeSubpath();
            p.drawPath(path);
        }
    }

private:
    bool m_playing = false;
};

PreviewVideoSurface::PreviewVideoSurface(QWidget *parent) : QWidget(parent), m_sink(new QVideoSink(this))
{
    setObjectName(QStringLiteral("videoSurface"));
    // This promises Qt that paintEvent() covers the whole widget, so the black fill there must
    // come before the early return for a missing frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = frame.toImage();
        update();
    });
}

void PreviewVideoSurface::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // A frame of 1920 by 1080 in 800 by 600 is drawn as 800 by 450 at y 75, with black above and
    // below.
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), m_frame);
}

// The player may be null: the controls are then built without connections, and the play button
// does nothing. m_player is a QPointer, so a player deleted later is noticed as well.
PreviewVideoControls::PreviewVideoControls(QMediaPlayer *player, QWidget *parent) : QWidget(parent), m_player(player)
{
    setObjectName(QStringLiteral("PreviewVideoControls"));
    m_video = new PreviewVideoSurface(this);
    if (player)
        player->setVideoSink(m_video->videoSink());

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("videoControlBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("#videoControlBar { background: rgba(0, 0, 0, 110); border-radius: 8px; }"));
    m_glyph = new PlayGlyph;
    m_play = new ThrottleButton(m_glyph, [this] {
        if (!m_player)
            return;
        // Asks the player for its state instead of keeping a copy. The glyph changes when the
        // player reports the new state, not at the tap.
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    }, ThrottleButton::kDefaultDurationMs, ThrottleButton::HitTestBehavior::opaque, true, m_bar);
    m_play->setObjectName(QStringLiteral("videoPlay"));
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setObjectName(QStringLiteral("videoPosition"));
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,70); border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: white; border-radius: 2px; }"
        "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -4px 0; border-radius: 6px; background: white; }"));
    m_time = new QLabel(m_bar);
    m_time->setObjectName(QStringLiteral("videoTime"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setStyleSheet(QStringLiteral("color: white; font-size: 12px;"));

    if (player) {
        connect(player, &QMediaPlayer::playbackStateChanged, this,
                [this](QMediaPlayer::PlaybackState state) { m_glyph->setPlaying(state == QMediaPlayer::PlayingState); });
        connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            // The slider counts milliseconds in int, so longer durations are cut at INT_MAX, about
            // 24.8 days.
            m_slider->setRange(0, int(std::min<qint64>(ms, INT_MAX)));
            updateTime();
        });
        connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            // While the user holds the handle, playback must not pull it away; the time text still
            // follows.
            if (!m_slider->isSliderDown())
                m_slider->setValue(int(std::min<qint64>(ms, INT_MAX)));
            updateTime();
        });
        // sliderMoved comes from dragging and not from setValue(), so following the playback does
        // not seek in turn.
        connect(m_slider, &QSlider::sliderMoved, this, [this](int ms) {
            if (m_player)
                m_player->setPosition(ms);
        });
        // The signals report changes only, so the state and duration of a player already running
        // are read once here.
        m_glyph->setPlaying(player->playbackState() == QMediaPlayer::PlayingState);
        m_slider->setRange(0, int(std::min<qint64>(player->duration(), INT_MAX)));
    }
    updateTime();
}

// 65000 gives "1:05" and 3725000 gives "62:05", as minutes are not split into hours. Negative
// times count as 0.
QString PreviewVideoControls::formatTime(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void PreviewVideoControls::updateTime()
{
    if (!m_player)
        return;
    m_time->setText(formatTime(m_player->position()) + QStringLiteral(" / ") + formatTime(m_player->duration()));
}

void PreviewVideoControls::setBottomInset(int inset)
{
    m_bottomInset = inset;
    layoutParts();
}

void PreviewVideoControls::resizeEvent(QResizeEvent *) { layoutParts(); }

// With 800 by 600 and an inset of 55, the bar is 768 wide at y 497. The slider runs from 44 to 656
// and the time from 664, both measured inside the bar. Widths are held at 0 or more for a very
// narrow view.
void PreviewVideoControls::layoutParts()
{
    m_video->setGeometry(rect());
    const int margin = 16;
    const int barWidth = std::max(0, width() - 2 * margin);
    m_bar->setGeometry(margin, height() - m_bottomInset - 8 - kBarHeight, barWidth, kBarHeight);
    m_play->setGeometry(8, (kBarHeight - 24) / 2, 24, 24);
    const int timeWidth = 96;
    m_time->setGeometry(barWidth - timeWidth - 8, 0, timeWidth, kBarHeight);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_slider->setGeometry(44, 0, std::max(0, barWidth - 44 - timeWidth - 16), kBarHeight);
    m_bar->raise();
}

// ---------------------------------------------------------------------------------------------
// HoverZone

HoverZone::HoverZone(std::function<void(bool)> onHover, QWidget *parent) : QWidget(parent), m_onHover(std::move(onHover))
{
    setMouseTracking(true);
}

void HoverZone::enterEvent(QEnterEvent *)
{
    // Set before the callback, because the page's handler reads isHovered() of both zones.
    // leaveEvent() keeps the same order; otherwise a zone just left would still count as hovered.
    m_hovered = true;
    if (m_onHover)
        m_onHover(true);
}

void HoverZone::leaveEvent(QEvent *)
{
    m_hovered = false;
    if (m_onHover)
        m_onHover(false);
}

} // namespace quorvi
