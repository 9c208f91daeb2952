#pragma once

#include "utils/image_geometry.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPainter;
class QLabel;

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class AnimationController;
class OverlayHost;

// The layer's toasts: one at a time in the middle of the window, each for its whole time, the
// next 100 ms after, first asked first shown; each fades in and out over 200 ms. Toasts never
// take input.
class ToastQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kGapMs = 100;
    static constexpr int kFadeMs = 200;

    explicit ToastQueue(OverlayHost &host);
    ~ToastQueue() override;

    // Queues `toast` (taken over) for `durationMs`.
    void enqueue(QWidget *toast, int durationMs);
    QWidget *current() const { return m_current; }
    qsizetype pending() const { return m_queue.size(); }
    void relayout();

Q_SIGNALS:
    void shown(QWidget *toast);

private:
    struct Entry {
        QPointer<QWidget> toast;
        int durationMs = 0;
    };
    void showNext();
    void finish();

    OverlayHost &m_host;
    QQueue<Entry> m_queue;
    QPointer<QWidget> m_current;
    bool m_waiting = false;   // the gap after a toast
    fendal::ClockTimer *m_timer;
    AnimationController *m_fade;
    QGraphicsOpacityEffect *m_effect = nullptr;
};

// How long a text toast stays: ceil(length / 15 + 1) seconds, length in UTF-16 units.
int textToastDurationMs(const QString &text);

// A toast's glass: what lies under it blurred (taken by the queue before the toast shows) under
// the toast's tint, so that nothing underneath (a QR code, a dialog's buttons) competes with its
// text.
class ToastSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kBackdropBlur = 12;
    using QWidget::QWidget;
    void setBackdrop(QImage backdrop);
    bool hasBackdrop() const { return !m_backdrop.isNull(); }

protected:
    // The blurred backdrop inside the toast's corners (nothing before it is taken).
    void paintBackdrop(QPainter &p, const BorderRadius &corners) const;

private:
    QImage m_backdrop;
};

// The text toast: white text of size 16, at most 10 lines, on a glass panel tinted 40 % black,
// 40 design units from the window's sides.
class TextToast : public ToastSurface {
    Q_OBJECT
public:
    TextToast(const QString &text, int maxWidth, QWidget *parent = nullptr);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};

// The icon toast: a 136 x 136 rounded square, the icon (40 x 40) above the message of size 12.
class IconToast : public ToastSurface {
    Q_OBJECT
public:
    static inline const QString kDefaultIcon = QStringLiteral("assets/common/images/ic_right_white.png");
    static constexpr int kDurationMs = 2000;
    IconToast(const QString &message, const QString &iconPath, QWidget *parent = nullptr);
    QString text() const;
    QString iconPath() const { return m_iconPath; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
    QString m_iconPath;
};

// Both return at once and never report when the toast has gone.
void showToastTextCenter(OverlayHost &overlay, const QString &text);
void showToastCenter(OverlayHost &overlay, const QString &message, const QString &iconPath = {});

} // namespace quorvi
