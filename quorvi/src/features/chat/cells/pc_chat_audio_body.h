#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/media_tap.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>

class QLabel;
class QVariantAnimation;

namespace quorvi {

class PcVoiceMsgPlayManager;
class SpinningIndicator;
class SvgIconView;

// One bar of a voice message's waveform: 4 px wide with 2 px corners, its height the table's
// times a factor that breathes (0.85 + 0.15 sin(2π value + phase), the value running 0 -> 1 -> 0
// in 800 ms each way) while it animates; never taller than the 34 px strip.
class PcWaveBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 4;
    static constexpr int kSlot = 8;
    static constexpr int kStrip = 34;
    static constexpr int kHalfPeriodMs = 800;

    PcWaveBar(int height, QColor color, QWidget *parent = nullptr);
    void setColor(QColor color);
    void setAnimating(bool animating);
    QColor color() const { return m_color; }
    bool isAnimating() const { return m_animating; }
    int tableHeight() const { return m_height; }
    // The height drawn now.
    qreal barHeight() const;
    double animationValue() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_height;
    QColor m_color;
    bool m_animating = false;
    double m_phase;
    QVariantAnimation *m_animation = nullptr;
};

// The body of a voice message: the play or pause button (a spinner while the file downloads),
// the 22-bar waveform that fills with the playback position, and the duration. A click plays the
// message (downloading it first when it is not on disk), or stops it when it is the one playing.
class PcChatAudioBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBars = 22;
    static constexpr std::array<int, kBars> kHeights{4, 8, 12, 40, 20, 20, 10, 40, 12, 32, 14,
                                                     20, 20, 32, 14, 22, 40, 14, 18, 8, 8, 8};
    static constexpr int kRowWidth = 230;
    static constexpr int kRowHeight = 34;
    static constexpr int kMaxWidth = 263;
    static inline const QColor kPlayedColor = QColor(Qt::white);
    static inline const QColor kIdleColor = QColor::fromRgba(0xFFCDCAD9);
    static inline const QColor kSpinnerColor = QColor::fromRgba(0xFF0197F3);

    PcChatAudioBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    ~PcChatAudioBody() override;
    void setMessage(fendal::MessageModelPtr message);

    // The index of the last white bar for a position (ms) in a voice of `durationSeconds`.
    static int playedBars(qint64 positionMs, qint64 durationSeconds);

    // This message is the one playing.
    bool isPlaying() const;
    bool isDownloading() const { return m_downloading; }
    qint64 position() const { return m_position; }
    void setPosition(qint64 positionMs);
    QString durationText() const;
    // "ic_pause_", "blue_play_btn" or "" while the spinner shows.
    QString buttonIcon() const;
    QWidget *buttonArea() const { return m_buttonArea; }
    const std::array<PcWaveBar *, kBars> &bars() const { return m_bars; }
    // The click: plays, stops or downloads first.
    QCoro::Task<> onTap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refresh();
    PcVoiceMsgPlayManager *voicePlayer() const;

    const ChatCellContext &m_context;
    QPointer<PcChatController> m_chat;
    fendal::MessageModelPtr m_message;
    qint64 m_position = 0;
    bool m_downloading = false;
    bool m_own = false;
    bool m_sized = false;
    QString m_icon;
    QWidget *m_buttonArea = nullptr;
    SvgIconView *m_button = nullptr;
    SpinningIndicator *m_spinner = nullptr;
    std::array<PcWaveBar *, kBars> m_bars{};
    QLabel *m_duration = nullptr;
    QMetaObject::Connection m_playingSubscription;
    MediaTap m_tap;
};

} // namespace quorvi
