#pragma once

#include "file/file_progress_manager.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QVariantAnimation;

namespace quorvi {

class SvgIconView;

// The transfer progress of one message, as a media cell holds it: the shared value of the
// message's local id while the cell shows that message. Letting go (another message, the cell
// going) drops the registry's entry unless someone else still holds it (an open download card);
// a running transfer makes a new one at its next report.
class CellProgress {
public:
    CellProgress() = default;
    CellProgress(const CellProgress &) = delete;
    CellProgress &operator=(const CellProgress &) = delete;
    ~CellProgress() { release(); }

    // Holds `id`'s value and calls `changed` with each new fraction while `context` lives; the
    // same id again keeps the value and the listener.
    void bind(const QString &id, QObject *context, std::function<void(double)> changed);
    void release();
    double value() const { return m_value ? m_value->value() : 0.0; }
    QString id() const { return m_id; }
    const std::shared_ptr<fendal::ProgressValue> &shared() const { return m_value; }

private:
    QString m_id;
    std::shared_ptr<fendal::ProgressValue> m_value;
    QMetaObject::Connection m_listening;
};

// The round progress mark laid over a picture or a video while its file moves: a 48 x 48 disc in
// blue at 40 %, a ring of radius 18 and width 2.5 (its background, then the part done), the
// pause mark in the middle.
class MediumProgressView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 48;
    static constexpr qreal kRingRadius = 18;
    static constexpr qreal kRingWidth = 2.5;
    static inline const QColor kDiscColor = QColor(0x01, 0x97, 0xF3, 102);
    static inline const QColor kDefaultBackground = QColor(0x01, 0x97, 0xF3, 128);

    explicit MediumProgressView(QWidget *parent = nullptr);

    // Clamped to 0 … 1.
    void setProgress(double fraction);
    double progress() const { return m_progress; }
    void setColors(QColor progress, QColor background = kDefaultBackground);
    QColor progressColor() const { return m_progressColor; }
    QColor backgroundColor() const { return m_background; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
    QColor m_progressColor = Qt::white;
    QColor m_background = kDefaultBackground;
    SvgIconView *m_pause = nullptr;
};

// A turning arc: the media cells' waiting mark. It turns only while it is shown.
class SpinningIndicator : public QWidget {
    Q_OBJECT
public:
    SpinningIndicator(int side, QColor color, qreal stroke = 2, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    qreal m_stroke;
    QVariantAnimation *m_turn = nullptr;
};

} // namespace quorvi
