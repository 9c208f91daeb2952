#pragma once

#include <QList>
#include <QWidget>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

// A frame-rate meter over a top-level window: 120 × 20 in its bottom-right corner, one sample of
// the frames the window painted every 0.5 s, the last 15 s of them as bars scaled to 60 frames a
// second, and the latest figure. It samples only while the window is shown, and it takes no input.
class FpsMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    static constexpr int kHeight = 20;
    static constexpr int kSampleMs = 500;
    static constexpr int kSamples = 30; // 15 s
    static constexpr int kScaleFps = 60;
    static constexpr QRgb kBarColor = 0xFF4CAF50;

    // Counts `window`'s frames and sits in its bottom-right corner; `window` owns it.
    explicit FpsMeter(QWidget *window);

    // Frames a second of each sample, oldest first; at most kSamples.
    const QList<double> &samples() const { return m_samples; }
    // The latest figure as drawn: "<n> fps", "-- fps" before the first sample.
    QString figure() const;
    // Frames counted since the last sample.
    int pendingFrames() const { return m_frames; }
    bool isSampling() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sample();
    void place();
    void startSampling();
    void raiseLater();

    QWidget *m_window;
    fendal::ClockTimer *m_timer;
    QList<double> m_samples;
    int m_frames = 0;
    qint64 m_sampleStartMicros = 0;
    // The window's next frame may be the meter's own redraw.
    bool m_ownRedrawPending = false;
    bool m_inFrame = false;
};

} // namespace quorvi
