#pragma once

#include "utils/network_image_loader.h"

#include <QImage>
#include <QMediaPlayer>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;
class QVariantAnimation;
class QVideoSink;

namespace quorvi {

class AssetImageView;
class ThrottleButton;

// A picture of the preview, fitted inside the view and shown at a zoom: a local file or a network
// address through the picture component. With gestures (wheel, pinch, drag) the zoom may stretch
// to 0.8–3.5 while the gesture lasts and springs back into 1–3; the picture can be panned while
// it is larger than the view. A picture that cannot be shown shows "preview_image" (100 wide).
class PreviewImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    static constexpr double kGestureMin = 0.8;
    static constexpr double kGestureMax = 3.5;
    static constexpr double kMin = 1.0;
    static constexpr double kMax = 3.0;
    static inline const QString kBrokenAsset = QStringLiteral("assets/common/images/preview_image.webp");

    // `openable` false: the source is refused (shows as failed). `interactive`: gestures and the
    // failure picture (the zoomable picture); else a plain fitted thumbnail.
    PreviewImageView(const QString &source, bool openable, bool interactive, QWidget *parent = nullptr);

    QString source() const { return m_source; }
    State state() const { return m_state; }
    QImage image() const { return m_image; }
    // The zoom asked for (the buttons) and the one shown (with a gesture's stretch).
    void setScale(double scale);
    double scale() const { return m_scale; }
    double shownScale() const { return m_shown; }
    // Where the picture is drawn.
    QRectF pictureRect() const;
    AssetImageView *brokenView() const { return m_broken; }

    // A gesture's zoom by `factor` around the view's centre; endGesture springs back.
    void gestureZoom(double factor);
    void endGesture();

Q_SIGNALS:
    void stateChanged(quorvi::PreviewImageView::State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void start();
    NetworkImageLoader::Request request(int width, int height, bool cover) const;
    void startFull();
    void onFinished(const QString &key, bool ok);
    void setState(State state);
    void setShown(double shown);
    void clampPan();
    void layoutBroken();

    QString m_source;
    // An openable source that is no web address: a file the preview checked is ours.
    bool m_localFile = false;
    bool m_interactive;
    State m_state = State::loading;
    bool m_openable = true;
    bool m_started = false;
    QString m_key;
    // The whole picture, asked for once it is zoomed (the first frame is decoded to cover the view).
    QString m_fullKey;
    bool m_isFull = false;
    QImage m_image;
    QPixmap m_scaled;
    double m_scale = 1.0;
    double m_shown = 1.0;
    QPointF m_pan;
    QPointF m_dragFrom;
    bool m_dragging = false;
    QVariantAnimation *m_spring = nullptr;
    class QTimer *m_gestureEnd = nullptr;
    AssetImageView *m_broken = nullptr;
};

// A circular progress ring: a white arc over a translucent grey circle.
class PreviewProgressRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 40;
    static constexpr int kStroke = 4;

    explicit PreviewProgressRing(QWidget *parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_fraction = 0;
};

// The video player's picture with our own standard controls: play and pause, the position
// (draggable) and the times. It fills its parent.
// The video's frames drawn as an ordinary widget, fitted inside it on black. (A native video
// window would sit above the controls and the window's bar on a real X server and hide them.)
class PreviewVideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit PreviewVideoSurface(QWidget *parent = nullptr);

    // Where the player delivers its frames.
    QVideoSink *videoSink() const { return m_sink; }
    // The frame shown now (null before the first).
    QImage currentFrame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVideoSink *m_sink = nullptr;
    QImage m_frame;
};

class PreviewVideoControls : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 40;

    explicit PreviewVideoControls(QMediaPlayer *player, QWidget *parent = nullptr);

    QMediaPlayer *player() const { return m_player; }
    PreviewVideoSurface *videoWidget() const { return m_video; }
    QWidget *controlBar() const { return m_bar; }
    ThrottleButton *playButton() const { return m_play; }
    QSlider *positionSlider() const { return m_slider; }
    QLabel *timeLabel() const { return m_time; }
    // Space kept free at the bottom for the window's own bar.
    void setBottomInset(int inset);

    static QString formatTime(qint64 ms);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTime();
    void layoutParts();

    QPointer<QMediaPlayer> m_player;
    PreviewVideoSurface *m_video = nullptr;
    QWidget *m_bar = nullptr;
    ThrottleButton *m_play = nullptr;
    class PlayGlyph *m_glyph = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    int m_bottomInset = 0;
};

// A transparent area that tells when the mouse enters and leaves it.
class HoverZone : public QWidget {
    Q_OBJECT
public:
    explicit HoverZone(std::function<void(bool)> onHover, QWidget *parent = nullptr);
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void(bool)> m_onHover;
    bool m_hovered = false;
};

} // namespace quorvi
