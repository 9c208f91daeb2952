/*
 * Keeps the full text apart from the shown one and cuts it afresh whenever the text or the width
 * changes, so a label that grows gets its words back.
 */
#include "features/meetings/elided_label.h"

namespace quorvi {

namespace {
// Only what can show on one line is measured, however long the text is.
constexpr int kMeasured = 400;
} // namespace

ElidedLabel::ElidedLabel(const TextStyle &style, Qt::Alignment alignment, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(alignment);
    style.applyTo(this);
    // The layout alone sets the width. Since sizeHint() also measures the full text, cutting it
    // can't change the size asked for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setToolTip(text.left(500));
    elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {1, fontMetrics().height()}; }

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_full.left(kMeasured)) + 2, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    QString line = m_full.left(kMeasured);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, width())));
}

} // namespace quorvi
