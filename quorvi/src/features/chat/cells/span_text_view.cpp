#include "features/chat/cells/span_text_view.h"

#include "util/clock_timer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace quorvi {

namespace {

// QTextLayout breaks lines only at the line separator; a message's "\n" (and a lone "\r") is one.
// The replacement keeps every offset.
QString layoutText(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QChar::LineSeparator;
    }
    return text;
}

QTextCharFormat formatOf(const TextSpan &span, const TextStyle &lineStyle, const QFont &base)
{
    const TextStyle style = lineStyle.merge(span.style);
    QTextCharFormat format;
    format.setFont(style.font(base));
    if (style.color)
        format.setForeground(*style.color);
    if (span.underline) {
        format.setFontUnderline(true);
        format.setUnderlineColor(style.color.value_or(QColor(Qt::white)));
    }
    return format;
}

// Whether the text holds a run without a place to break a line that is longer than a few lines
// (a hash, a link, a hostile text without blanks). The layout looks for the end of such a run
// again for each of its lines; breaking anywhere instead keeps the cost linear.
bool hasLongUnbrokenRun(const QString &text)
{
    constexpr qsizetype kLongRun = 400;
    qsizetype run = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Blanks, and the scripts written without them (CJK, kana, hangul, full-width forms),
        // offer breaks.
        const bool breaks = c.isSpace() || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7AF)
                            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF) || u == u'-';
        run = breaks ? 0 : run + 1;
        if (run > kLongRun)
            return true;
    }
    return false;
}

} // namespace

SpanTextView::SpanTextView(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SpanTextView::~SpanTextView() = default;

void SpanTextView::setSpans(TextSpans spans, const TextStyle &lineStyle)
{
    m_spans = std::move(spans);
    m_text.clear();
    m_spanStarts.clear();
    m_formats.clear();
    m_drawFormats.clear();
    m_lineFont = lineStyle.font(font());
    m_textColor = lineStyle.color.value_or(QColor(Qt::white));
    for (const TextSpan &span : std::as_const(m_spans)) {
        m_spanStarts << int(m_text.size());
        if (!span.text.isEmpty()) {
            const TextStyle merged = lineStyle.merge(span.style);
            TextStyle sameColour = merged;
            sameColour.color = lineStyle.color;
            if (sameColour != lineStyle) {
                m_formats << QTextLayout::FormatRange{int(m_text.size()), int(span.text.size()),
                                                      formatOf(span, lineStyle, font())};
            } else if (merged.color != lineStyle.color || span.underline) {
                // The same font: drawn in its colour over the layout.
                QTextCharFormat format;
                format.setForeground(merged.color.value_or(m_textColor));
                if (span.underline) {
                    format.setFontUnderline(true);
                    format.setUnderlineColor(merged.color.value_or(m_textColor));
                }
                m_drawFormats << QTextLayout::FormatRange{int(m_text.size()), int(span.text.size()), format};
            }
        }
        m_text += span.text;
    }
    // Lines keep the style's height (a multiple of its size), centred in their box.
    const qreal natural = QFontMetricsF(m_lineFont).height();
    m_pitchScale = lineStyle.height && lineStyle.fontSize && natural > 0
                       ? *lineStyle.height * *lineStyle.fontSize / natural
                       : 1.0;
    m_breakAnywhere = hasLongUnbrokenRun(m_text);
    m_selStart = m_selEnd = m_anchor = -1;
    m_pressedSpan = -1;
    invalidate();
}

void SpanTextView::invalidate()
{
    m_laid = Laid{};
    m_idealWidth = -1;
    m_unwrappedWidth = -1;
    updateGeometry();
    update();
}

void SpanTextView::breakLines(int width) const
{
    Laid &laid = m_laid;
    if (!laid.layout) {
        laid.layout = std::make_unique<QTextLayout>(layoutText(m_text), m_lineFont);
        laid.layout->setFormats(m_formats);
        QTextOption option;
        option.setWrapMode(m_breakAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(m_alignment);
        option.setUseDesignMetrics(true);
        laid.layout->setTextOption(option);
        laid.layout->setCacheEnabled(true);
    }
    laid.lineTops.clear();
    laid.pitches.clear();
    laid.naturalWidth = 0;
    qreal y = 0;
    bool wrapped = false;
    laid.layout->beginLayout();
    for (QTextLine line = laid.layout->createLine(); line.isValid(); line = laid.layout->createLine()) {
        line.setLineWidth(std::max(1, width));
        const qreal pitch = line.height() * m_pitchScale;
        line.setPosition(QPointF(0, y + (pitch - line.height()) / 2));
        laid.lineTops << y;
        laid.pitches << pitch;
        laid.naturalWidth = std::max(laid.naturalWidth, line.naturalTextWidth());
        y += pitch;
        const int end = line.textStart() + line.textLength();
        wrapped = wrapped || !(end >= m_text.size() || m_text.at(end - 1) == QLatin1Char('\n') || m_text.at(end - 1) == QLatin1Char('\r'));
    }
    laid.layout->endLayout();
    laid.height = y;
    laid.width = width;
    // No line wrapped: at any width at least as wide the lines, and so the height, stay the same.
    if (!wrapped) {
        m_unwrappedWidth = laid.naturalWidth;
        m_unwrappedHeight = y;
    }
}

const SpanTextView::Laid &SpanTextView::laidAt(int width) const
{
    if (m_laid.width != width || !m_laid.layout)
        breakLines(width);
    return m_laid;
}

qreal SpanTextView::idealWidth() const
{
    if (m_idealWidth < 0) {
        // The widest paragraph unwrapped: the advances of its lines at the width laid out last
        // (a default one when none was), added up. No second line breaking is needed.
        const int guess = maximumWidth() < QWIDGETSIZE_MAX ? maximumWidth() : 1 << 16;
        const Laid &laid = laidAt(m_laid.layout && m_laid.width > 0 ? m_laid.width : guess);
        qreal widest = 0;
        qreal paragraph = 0;
        for (int i = 0; i < laid.layout->lineCount(); ++i) {
            const QTextLine line = laid.layout->lineAt(i);
            const int end = line.textStart() + line.textLength();
            const bool hardEnd = end >= m_text.size() || m_text.at(end - 1) == QLatin1Char('\n')
                                 || m_text.at(end - 1) == QLatin1Char('\r');
            paragraph += hardEnd ? line.naturalTextWidth() : line.horizontalAdvance();
            if (hardEnd) {
                widest = std::max(widest, paragraph);
                paragraph = 0;
            }
        }
        m_idealWidth = std::max(widest, paragraph);
    }
    return m_idealWidth;
}

int SpanTextView::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    // Shaping the text again (every new line breaking does) is most of a layout's cost: a width
    // at which nothing wraps needs none.
    if (m_unwrappedWidth >= 0 && width >= std::ceil(m_unwrappedWidth) && m_laid.width != width)
        return int(std::ceil(m_unwrappedHeight));
    return int(std::ceil(laidAt(width).height));
}

QSize SpanTextView::sizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    const int width = std::min(int(std::ceil(idealWidth())) + 1, maximumWidth());
    // The height at the width laid out last: layouts ask heightForWidth for the real one, and
    // breaking the lines once more only for a hint costs as much as the layout itself.
    if (m_laid.layout && m_laid.width > 0)
        return {width, int(std::ceil(m_laid.height))};
    return {width, heightForWidth(width)};
}

QSize SpanTextView::minimumSizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    const qreal line = m_laid.pitches.isEmpty() ? QFontMetricsF(m_lineFont).height() * m_pitchScale : m_laid.pitches.first();
    return {std::min(int(std::ceil(idealWidth())) + 1, 20), int(std::ceil(line))};
}

void SpanTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void SpanTextView::paintEvent(QPaintEvent *event)
{
    if (m_text.isEmpty())
        return;
    const Laid &laid = laidAt(width());
    const QRect clip = event->rect();
    const int first = lineAtY(clip.top());
    const int last = lineAtY(clip.bottom());
    if (first < 0 || last < first)
        return;
    // Only the coloured runs of the lines in the clip: the layout measures every range it is
    // given against every line it draws.
    const QTextLine firstLine = laid.layout->lineAt(first);
    const QTextLine lastLine = laid.layout->lineAt(last);
    const int from = firstLine.textStart();
    const int to = lastLine.textStart() + lastLine.textLength();
    QList<QTextLayout::FormatRange> selections;
    auto it = std::lower_bound(m_drawFormats.cbegin(), m_drawFormats.cend(), from,
                               [](const QTextLayout::FormatRange &r, int at) { return r.start + r.length <= at; });
    for (; it != m_drawFormats.cend() && it->start < to; ++it)
        selections << *it;
    if (m_selStart >= 0 && m_selEnd > m_selStart && m_selStart < to && m_selEnd > from) {
        QTextCharFormat selected;
        selected.setBackground(kSelectionColor);
        selections << QTextLayout::FormatRange{m_selStart, m_selEnd - m_selStart, selected};
    }
    QPainter painter(this);
    painter.setPen(m_textColor);
    laid.layout->draw(&painter, QPointF(0, 0), selections, QRectF(clip));
}

int SpanTextView::offsetAt(const QPointF &point) const
{
    if (m_text.isEmpty())
        return 0;
    const Laid &laid = laidAt(width());
    const int count = laid.layout->lineCount();
    if (count == 0)
        return 0;
    if (point.y() < 0)
        return 0;
    if (point.y() >= laid.height)
        return int(m_text.size());
    const int index = std::max(0, lineAtY(point.y()));
    return laid.layout->lineAt(index).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
}

int SpanTextView::spanOfOffset(int offset) const
{
    // The last span starting at or before the offset; empty spans share the next one's start.
    auto it = std::upper_bound(m_spanStarts.cbegin(), m_spanStarts.cend(), offset);
    for (qsizetype i = (it - m_spanStarts.cbegin()) - 1; i >= 0; --i) {
        if (offset < m_spanStarts.at(i) + m_spans.at(i).text.size())
            return int(i);
        if (!m_spans.at(i).text.isEmpty())
            break;
    }
    return -1;
}

int SpanTextView::lineAtY(qreal y) const
{
    const Laid &laid = m_laid;
    if (laid.lineTops.isEmpty())
        return -1;
    // The line whose box holds y; above the first the first, below the last the last.
    auto it = std::upper_bound(laid.lineTops.cbegin(), laid.lineTops.cend(), y);
    return int(std::max<qsizetype>(0, (it - laid.lineTops.cbegin()) - 1));
}

int SpanTextView::spanAt(const QPointF &point) const
{
    if (m_text.isEmpty())
        return -1;
    const Laid &laid = laidAt(width());
    if (point.y() < 0 || point.y() >= laid.height)
        return -1;
    const int i = lineAtY(point.y());
    if (i < 0)
        return -1;
    const QTextLine line = laid.layout->lineAt(i);
    const qreal left = line.cursorToX(line.textStart());
    const qreal right = line.cursorToX(line.textStart() + line.textLength());
    if (point.x() < std::min(left, right) || point.x() > std::max(left, right))
        return -1;
    return spanOfOffset(line.xToCursor(point.x(), QTextLine::CursorOnCharacter));
}

QRectF SpanTextView::spanRect(int index) const
{
    if (index < 0 || index >= m_spans.size() || m_spans.at(index).text.isEmpty())
        return {};
    const Laid &laid = laidAt(width());
    const int start = m_spanStarts.at(index);
    const QTextLine line = laid.layout->lineForTextPosition(start);
    if (!line.isValid())
        return {};
    const qreal x = line.cursorToX(start);
    const qreal next = line.cursorToX(start + 1);
    const int n = line.lineNumber();
    return QRectF(std::min(x, next), laid.lineTops.at(n), std::max<qreal>(2, std::abs(next - x)), laid.pitches.at(n));
}

void SpanTextView::setSelectable(bool selectable)
{
    m_selectable = selectable;
    setSelectionEnabled(selectable);
}

void SpanTextView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    invalidate();
}

void SpanTextView::setSelectionEnabled(bool enabled)
{
    m_selectionEnabled = enabled && m_selectable;
    if (!enabled) {
        m_anchor = -1;
        m_dragging = false;
    }
}

void SpanTextView::setSelection(int start, int end)
{
    changeSelection(start, end);
}

QString SpanTextView::selectedText() const
{
    if (m_selStart < 0 || m_selEnd < 0 || m_selStart == m_selEnd)
        return QString();
    return m_text.mid(m_selStart, m_selEnd - m_selStart);
}

void SpanTextView::changeSelection(int start, int end)
{
    const int size = int(m_text.size());
    start = std::clamp(start, -1, size);
    end = std::clamp(end, -1, size);
    if (start > end)
        std::swap(start, end);
    if (start == m_selStart && end == m_selEnd)
        return;
    m_selStart = start;
    m_selEnd = end;
    update();
    Q_EMIT selectionChanged(start, end);
}

void SpanTextView::updateCursor(const QPointF &point)
{
    const int span = spanAt(point);
    const bool link = span >= 0 && m_spans.at(span).isLink();
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SpanTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The right click belongs to the row's menu: no selection for a moment.
        setSelectionEnabled(false);
        if (!m_pause) {
            m_pause = new fendal::ClockTimer(this);
            m_pause->setSingleShot(true);
            connect(m_pause, &fendal::ClockTimer::timeout, this, [this] { setSelectionEnabled(true); });
        }
        m_pause->start(kSecondaryPauseMs);
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressPoint = event->position();
    m_pressedSpan = spanAt(event->position());
    m_dragging = false;
    m_anchor = m_selectionEnabled ? offsetAt(event->position()) : -1;
    if (m_anchor >= 0 && m_selStart >= 0)
        changeSelection(m_anchor, m_anchor);
    event->accept();
}

void SpanTextView::mouseMoveEvent(QMouseEvent *event)
{
    updateCursor(event->position());
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0 || !m_selectionEnabled)
        return;
    if (!m_dragging && (event->position() - m_pressPoint).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    changeSelection(m_anchor, offsetAt(event->position()));
}

void SpanTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int span = spanAt(event->position());
    if (!m_dragging && m_pressedSpan >= 0 && span == m_pressedSpan && m_spans.at(span).isLink())
        Q_EMIT linkActivated(m_spans.at(span).text);
    m_pressedSpan = -1;
    m_dragging = false;
    m_anchor = -1;
}

void SpanTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selectionEnabled || m_text.isEmpty()) {
        event->ignore();
        return;
    }
    const int at = offsetAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
    words.setPosition(std::min(at, int(m_text.size())));
    int start = at;
    int end = at;
    if (!words.isAtBoundary() || (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        end = int(words.toNextBoundary());
        words.setPosition(at);
        start = words.isAtBoundary() ? at : int(words.toPreviousBoundary());
    }
    if (start >= 0 && end > start)
        changeSelection(start, end);
    m_anchor = -1;
}

void SpanTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // No menu of its own: the row's is the only one.
    event->ignore();
}

} // namespace quorvi
