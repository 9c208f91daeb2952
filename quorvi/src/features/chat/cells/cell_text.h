#pragma once

#include "features/chat/cells/chat_text_spans.h"

#include <QTextLayout>
#include <QWidget>
#include <memory>

namespace quorvi {

// Read-only text of a cell from spans, shown as written (never markup): wrapping, at most
// `maxLines` lines (0: any number) with an ellipsis at the end of the last one, aligned left,
// centred or right.
class CellText : public QWidget {
    Q_OBJECT
public:
    explicit CellText(QWidget *parent = nullptr);
    CellText(const QString &text, const TextStyle &style, QWidget *parent = nullptr);

    void setText(const QString &text, const TextStyle &style);
    void setSpans(TextSpans spans, const TextStyle &style);
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);
    // Shrinks the font until one line fits the width (at least half the size).
    void setScaleDownToFit(bool scale);

    QString text() const { return m_text; }
    const TextSpans &spans() const { return m_spans; }
    // The colour of the span holding offset 0 (the style's colour for a text).
    QColor color() const;
    // The text drawn: ends in "…" when the lines did not hold it all.
    QString shownText() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Laid {
        std::shared_ptr<QTextLayout> layout;
        int shownLines = 0;
        bool elided = false;
        QString lastLine;   // the last shown line, with its ellipsis when elided
        qreal height = 0;
        qreal scale = 1;
        int width = -1;
    };
    const Laid &laidAt(int width) const;
    std::shared_ptr<QTextLayout> layoutAt(int width, qreal scale) const;
    QFont fontAt(int offset, qreal scale) const;
    QColor colorAt(int offset) const;

    TextSpans m_spans;
    QString m_text;
    TextStyle m_style;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    bool m_scaleDown = false;
    mutable Laid m_laid;
};

} // namespace quorvi
