#pragma once

#include "features/chat/cells/chat_text_spans.h"

#include <QTextLayout>
#include <QWidget>
#include <memory>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

// Spans laid out as one wrapping, selectable text. A drag with the primary button selects; a
// double click selects a word; a tap on a link activates it. Every change of the selection is
// reported. A secondary press turns selection off for a moment (the right click that opens the
// message's menu neither selects nor changes the selection) and is passed on, as is the context
// menu request: the view has no menu of its own.
class SpanTextView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSecondaryPauseMs = 500;
    static inline const QColor kSelectionColor = QColor(255, 255, 255, 90);

    explicit SpanTextView(QWidget *parent = nullptr);
    ~SpanTextView() override;

    // `lineStyle`: the style whose size and line height set the lines' pitch.
    void setSpans(TextSpans spans, const TextStyle &lineStyle);
    const TextSpans &spans() const { return m_spans; }
    const QString &fullText() const { return m_text; }

    // A text that is not selectable only opens its links.
    void setSelectable(bool selectable);
    void setAlignment(Qt::Alignment alignment);

    bool selectionEnabled() const { return m_selectionEnabled; }
    void setSelectionEnabled(bool enabled);
    // The selection as offsets into fullText(); both -1 when there is none.
    int selectionStart() const { return m_selStart; }
    int selectionEnd() const { return m_selEnd; }
    void setSelection(int start, int end);
    // The selected part of fullText(): "" when nothing or a collapsed range is selected.
    QString selectedText() const;

    // The span under a point of the view, or -1.
    int spanAt(const QPointF &point) const;
    // The text offset nearest to a point of the view.
    int offsetAt(const QPointF &point) const;
    // Where the first character of span `index` is drawn (its line's box), for taps in tests.
    QRectF spanRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged(int start, int end);
    void linkActivated(const QString &linkText);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // One layout of the text: shaped once, its lines broken again for each width.
    struct Laid {
        std::unique_ptr<QTextLayout> layout;
        QList<qreal> lineTops;   // the top of each line's box
        QList<qreal> pitches;    // the height of each line's box
        qreal height = 0;
        qreal naturalWidth = 0;
        int width = -1;
    };
    void breakLines(int width) const;
    const Laid &laidAt(int width) const;
    qreal idealWidth() const;
    void invalidate();
    void updateCursor(const QPointF &point);
    void changeSelection(int start, int end);
    int spanOfOffset(int offset) const;
    // The line of the last layout whose box holds `y` (clamped to the first and the last); -1
    // when there are none.
    int lineAtY(qreal y) const;

    TextSpans m_spans;
    QString m_text;
    QList<int> m_spanStarts;
    // Runs in another font shape the layout; runs that differ only in colour or underline are
    // drawn over it (shaping is the costly part of a long text).
    QList<QTextLayout::FormatRange> m_formats;
    QList<QTextLayout::FormatRange> m_drawFormats;
    QColor m_textColor = Qt::white;
    QFont m_lineFont;
    qreal m_pitchScale = 1;
    bool m_breakAnywhere = false;
    mutable Laid m_laid;
    mutable qreal m_idealWidth = -1;
    // The widest line and the height of a layout in which no line wrapped; -1: none was made.
    mutable qreal m_unwrappedWidth = -1;
    mutable qreal m_unwrappedHeight = 0;

    bool m_selectable = true;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_selectionEnabled = true;
    int m_selStart = -1;
    int m_selEnd = -1;
    int m_anchor = -1;
    int m_pressedSpan = -1;
    QPointF m_pressPoint;
    bool m_dragging = false;
    fendal::ClockTimer *m_pause = nullptr;
};

} // namespace quorvi
