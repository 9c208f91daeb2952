#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

// Small drawn parts of message rows.

// A picture address the rows may load: an http(s) address with a host; anything else (a
// made-up path, a broken address) is "", the default picture.
QString safeImageSource(const std::optional<QString> &address);

// Outside text for one line: line breaks and tabs become spaces, and a very long text is cut to
// what a line can ever show (the view elides the rest).
QString oneLineText(const QString &text);

// The round multi-select check box: 20 x 20 drawn at 0.8, filled blue with a white tick when
// checked, a white ring when not. A click asks `onToggle`; the box shows only what it is told.
class RowCheckBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 20;
    static constexpr double kScale = 0.8;
    static inline const QColor kCheckedFill = QColor::fromRgba(0xFF0197F3);

    explicit RowCheckBox(QWidget *parent = nullptr);
    void setChecked(bool checked);
    bool isChecked() const { return m_checked; }
    void setOnToggle(std::function<void()> onToggle) { m_onToggle = std::move(onToggle); }
    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_checked = false;
    std::function<void()> m_onToggle;
};

// The pink countdown of a self-destructing message: the seconds left, white, bold, size 10.
class CountdownBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 18;
    static inline const QColor kFill = QColor::fromRgba(0xFFFF5F82);
    explicit CountdownBadge(QWidget *parent = nullptr);
    void setSeconds(qint64 seconds);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// A white play arrow (over a video's thumbnail).
class PlayArrow : public QWidget {
    Q_OBJECT
public:
    explicit PlayArrow(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quorvi
