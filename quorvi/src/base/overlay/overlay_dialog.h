#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class AnimationController;
class EntranceEffect;
class OverlayHost;

// How a dialog enters.
enum class DialogAnimation {
    automatic,   // slides up when aligned bottom-centre, else grows from 0.4 to 1.1 and settles at 1
    scale,
    slideUp,
    fadeSlideDown,   // fades in while sliding down from a tenth of its height above (desktop large dialogs)
    none,
};

struct DialogOptions {
    Qt::Alignment alignment = Qt::AlignCenter;
    // A click on the mask closes the dialog (never for a permanent one).
    bool clickMaskDismiss = true;
    std::optional<int> displayTimeMs;
    // A plain mask of this colour; else what lies behind is blurred under 70 % black.
    std::optional<QColor> maskColor;
    std::function<void()> onDismiss;
    // Found and closed by this tag.
    QString tag;
    // Only a forced close removes it.
    bool permanent = false;
    DialogAnimation animation = DialogAnimation::automatic;
    int animationMs = 300;
    // Kept this far from the window's edges.
    QMargins margins;
    // Anchored pop-ups: placed above this view and centred on it, over a clear mask.
    QPointer<QWidget> anchor;
    // Pop-ups at a point: the content's top-left corner in the window's coordinates, moved left
    // and up as far as it takes to stay inside the window.
    std::optional<QPoint> position;
};

// Carries a dialog's result to whoever awaits it; it outlives the dialog while anyone holds it.
class DialogResultChannel : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<DialogResultChannel> make();
    bool isDone() const { return m_done; }
    QVariant result() const { return m_result; }
    void finish(const QVariant &result);

Q_SIGNALS:
    void finished(const QVariant &result);

private:
    DialogResultChannel() = default;
    bool m_done = false;
    QVariant m_result;
};

// One dialog on the overlay layer: its mask over the whole window and its content placed by the
// alignment. Emits `closed` once, with the result, when it goes.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaskBlur = 10;
    static inline const QColor kBlurTint = QColor(0, 0, 0, int(0.7 * 255));

    OverlayDialog(OverlayHost &host, QWidget *content, DialogOptions options);
    ~OverlayDialog() override;

    QWidget *content() const { return m_content; }
    const DialogOptions &options() const { return m_options; }
    QString tag() const { return m_options.tag; }
    bool isPermanent() const { return m_options.permanent; }
    bool isClosed() const { return m_closed; }
    QVariant result() const { return m_result; }
    // Whether the entrance is still running.
    bool isEntering() const;
    // The blurred picture of what lay behind, under its tint (null with a plain mask).
    QImage maskPicture() const { return m_backdrop; }
    // What lies behind `area` (this dialog's coordinates) under its mask, blurred by `sigma`, at
    // half the size: the backdrop of a glass card. Dialogs above this one are left out.
    QImage backdropOf(const QRect &area, qreal sigma) const;
    std::shared_ptr<DialogResultChannel> resultChannel() const { return m_channel; }

    // Closes with `result`: onDismiss runs, `closed` is emitted, the dialog goes.
    void close(QVariant result = {});

Q_SIGNALS:
    void closed(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    void captureBackdrop();
    void applyEntrance(double t);
    void repaintEntranceArea();

    OverlayHost &m_host;
    QPointer<QWidget> m_content;
    DialogOptions m_options;
    DialogAnimation m_animation;
    QImage m_backdrop;
    AnimationController *m_entrance = nullptr;
    EntranceEffect *m_effect = nullptr;
    // Where the entrance drew its last frame (this dialog's coordinates).
    QRect m_entranceArea;
    fendal::ClockTimer *m_displayTimer = nullptr;
    QVariant m_result;
    std::shared_ptr<DialogResultChannel> m_channel = DialogResultChannel::make();
    bool m_closed = false;
    bool m_maskPressed = false;
};

} // namespace quorvi
