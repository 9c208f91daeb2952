/*
 * Lays out and paints text made of styled spans, wrapped to the widget's width, with an optional
 * line limit ending in an ellipsis and an optional shrinking to fit. The setters store their input
 * and, where it affects the layout, empty the cached one in m_laid. Height queries, shownText and
 * painting all go through laidAt, which rebuilds that cache when it is empty or was made for
 * another width. Span positions are offsets into m_text, the joined text of all spans, and the
 * layout must keep the same offsets.
 */
#include "features/chat/cells/cell_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace quorvi {

namespace {

QString layoutText(QString text)
{
    // QTextLayout handles one paragraph and breaks at a line separator, not at a line feed.
    // Characters are replaced one for one, so the span offsets still fit.
    for (QChar &c : text) {
        if (c == QChar::LineFeed || c == QChar::CarriageReturn)
            c = QChar::LineSeparator;
    }
    return text;
}

QFont scaled(QFont font, qreal scale)
{
    // A font sized in points has pixel size -1 and is left as it is. The result is rounded and
    // kept at 1 or more: 15 at scale 0.5 gives 7.5, so 8.
    if (scale != 1 && font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    return font;
}

} // namespace

CellText::CellText(QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

CellText::CellText(const QString &text, const TextStyle &style, QWidget *parent) : CellText(parent)
{
    setText(text, style);
}

void CellText::setText(const QString &text, const TextStyle &style)
{
    setSpans({TextSpan{.text = text}}, style);
}

void CellText::setSpans(TextSpans spans, const TextStyle &style)
{
    m_spans = std::move(spans);
    m_style = style;
    // m_text is rebuilt from the spans here and nowhere else, which keeps offsets into it in step
    // with them.
    m_text.clear();
    for (const TextSpan &span : std::as_const(m_spans))
        m_text += span.text;
    m_laid = Laid{};
    updateGeometry();
    update();
}

void CellText::setMaxLines(int lines)
{
    // 0 means no limit, and a negative number counts as 0.
    m_maxLines = std::max(0, lines);
    m_laid = Laid{};
    updateGeometry();
    update();
}

void CellText::setAlignment(Qt::Alignment alignment)
{
    // Alignment is applied while painting, so the cached layout stays valid.
    m_alignment = alignment;
    update();
}

void CellText::setScaleDownToFit(bool scale)
{
    m_scaleDown = scale;
    m_laid = Laid{};
    updateGeometry();
    update();
}

void CellText::changeEvent(QEvent *event)
{
    // The span fonts are derived from the widget's font, so a layout made with the old one no
    // longer fits.
    if (event->type() == QEvent::FontChange) {
        m_laid = Laid{};
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QFont CellText::fontAt(int offset, qreal scale) const
{
    int at = 0;
    for (const TextSpan &span : m_spans) {
        // With spans of 3 and 4 characters, offset 3 belongs to the second. An offset past the end
        // takes the last span's style; the base style alone is used when there are no spans.
        if (offset < at + span.text.size() || &span == &m_spans.constLast())
            return scaled(m_style.merge(span.style).font(font()), scale);
        at += int(span.text.size());
    }
    return scaled(m_style.font(font()), scale);
}

QColor CellText::colorAt(int offset) const
{
    int at = 0;
    for (const TextSpan &span : m_spans) {
        // The same walk as in fontAt; white stands in when neither the span nor the base style has
        // a colour.
        if (offset < at + span.text.size() || &span == &m_spans.constLast())
            return m_style.merge(span.style).color.value_or(QColor(Qt::white));
        at += int(span.text.size());
    }
    return m_style.color.value_or(QColor(Qt::white));
}

QColor CellText::color() const
{
    return colorAt(0);
}

std::shared_ptr<QTextLayout> CellText::layoutAt(int width, qreal scale) const
{
    auto layout = std::make_shared<QTextLayout>(layoutText(m_text), scaled(m_style.font(font()), scale));
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const TextSpan &span : m_spans) {
        if (!span.text.isEmpty()) {
            const TextStyle style = m_style.merge(span.style);
            QTextCharFormat format;
            format.setFont(scaled(style.font(font()), scale));
            formats << QTextLayout::FormatRange{at, int(span.text.size()), format};
        }
        at += int(span.text.size());
    }
    layout->setFormats(formats);
    QTextOption option;
    // Breaks between words where possible, but inside a word that is wider than the line, so that
    // it does not run out of the widget.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The lines are stacked by hand, as QTextLayout does not position them itself. The width
        // is kept at 1 or more.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

const CellText::Laid &CellText::laidAt(int width) const
{
    // Only the width is compared, so whatever else changes the layout must reset m_laid. The
    // returned reference points to that cache, and a call with another width overwrites it.
    if (m_laid.layout && m_laid.width == width)
        return m_laid;
    Laid laid;
    laid.width = width;
    if (m_scaleDown && !m_text.isEmpty()) {
        // At this huge width only line separators break the text, so the first line shows its
        // unwrapped width. A natural 200 in a width of 150 gives scale 0.75; 400 would give 0.375,
        // is held at 0.5, and the text then wraps.
        const std::shared_ptr<QTextLayout> one = layoutAt(1 << 24, 1);
        const qreal natural = one->lineCount() ? one->lineAt(0).naturalTextWidth() : 0;
        if (natural > width && natural > 0)
            laid.scale = std::max(0.5, width / natural);
    }
    laid.layout = layoutAt(width, laid.scale);
    const int lines = laid.layout->lineCount();
    laid.shownLines = m_maxLines > 0 ? std::min(lines, m_maxLines) : lines;
    laid.elided = laid.shownLines < lines;
    if (laid.shownLines > 0) {
        const QTextLine last = laid.layout->lineAt(laid.shownLines - 1);
        // The bottom of the last shown line, so lines beyond the limit take no height.
        laid.height = last.y() + last.height();
        if (laid.elided) {
            // The rest of the text from the last line's start, cut to the width.
            const int start = last.textStart();
            QString rest = m_text.mid(start);
            // elidedText yields a single line, so the rest is cut at its first line break; the
            // added ellipsis stands for the text after it.
            const qsizetype newline = rest.indexOf(QRegularExpression(QStringLiteral("[\\n\\r\\x{2028}]")));
            if (newline >= 0)
                rest = rest.left(newline) + QStringLiteral("…");
            laid.lastLine = QFontMetricsF(fontAt(start, laid.scale)).elidedText(rest, Qt::ElideRight, width);
            // The rest may fit by this measure although the layout wrapped it, and would then look
            // complete. Adding ellipses and cutting again marks that text is missing.
            if (!laid.lastLine.endsWith(QStringLiteral("…")))
                laid.lastLine = QFontMetricsF(fontAt(start, laid.scale))
                                    .elidedText(rest + QStringLiteral("……"), Qt::ElideRight, width);
        }
    }
    m_laid = std::move(laid);
    return m_laid;
}

QString CellText::shownText() const
{
    const Laid &laid = laidAt(std::max(1, width()));
    if (!laid.elided)
        return m_text;
    const QTextLine last = laid.layout->lineAt(laid.shownLines - 1);
    // Everything before the last shown line, then that line in its shortened form.
    return m_text.left(last.textStart()) + laid.lastLine;
}

int CellText::heightForWidth(int width) const
{
    if (m_text.isEmpty())
        return 0;
    // A layout asks at its own width, but the text never gets more than its maximum: the height
    // is that of the lines it will really have (a caption under a file card took one line too
    // few and was drawn over the card).
    return int(std::ceil(laidAt(std::min(width, maximumWidth())).height));
}

QSize CellText::sizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    const std::shared_ptr<QTextLayout> one = layoutAt(1 << 24, 1);
    qreal natural = 0;
    for (int i = 0; i < one->lineCount(); ++i)
        natural = std::max(natural, one->lineAt(i).naturalTextWidth());
    // A widest line of 100.2 gives 101 + 1 = 102, a little spare so that the text does not wrap at
    // its own hint. The height is then taken at the limited width.
    const int width = std::min(int(std::ceil(natural)) + 1, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize CellText::minimumSizeHint() const
{
    if (m_text.isEmpty())
        return {0, 0};
    // One line: the height that the width needs comes through heightForWidth.
    return {16, int(std::ceil(QFontMetricsF(m_style.font(font())).height()))};
}

void CellText::paintEvent(QPaintEvent *)
{
    if (m_text.isEmpty())
        return;
    const Laid &laid = laidAt(width());
    QPainter painter(this);
    const qreal top = m_alignment & Qt::AlignVCenter ? (height() - laid.height) / 2 : 0;
    for (int i = 0; i < laid.shownLines; ++i) {
        const QTextLine line = laid.layout->lineAt(i);
        const bool elidedLine = laid.elided && i == laid.shownLines - 1;
        // The layout's own width for this line is that of the uncut text, so the shortened string
        // is measured anew for the alignment.
        const qreal lineWidth = elidedLine ? QFontMetricsF(fontAt(line.textStart(), laid.scale)).horizontalAdvance(laid.lastLine)
                                           : line.naturalTextWidth();
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - lineWidth) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = width() - lineWidth;
        // The shortened string is not part of the layout, so it is drawn as plain text on the
        // line's baseline, in the font and colour of the line's first character.
        if (elidedLine) {
            painter.setFont(fontAt(line.textStart(), laid.scale));
            painter.setPen(colorAt(line.textStart()));
            painter.drawText(QPointF(x, top + line.y() + line.ascent()), laid.lastLine);
            continue;
        }
        // Each run in its span's colour.
        int at = 0;
        for (const TextSpan &span : m_spans) {
            // The part of the span that lies on this line. A span over offsets 0 to 9 and a line
            // of 8 characters from offset 6 give 6 to 10, so 4 characters in the span's colour.
            const int from = std::max(at, line.textStart());
            const int to = std::min(at + int(span.text.size()), line.textStart() + line.textLength());
            if (from < to) {
                const QList<QGlyphRun> runs = line.glyphRuns(from, to - from);
                painter.setPen(m_style.merge(span.style).color.value_or(QColor(Qt::white)));
                for (const QGlyphRun &run : runs)
                    painter.drawGlyphRun(QPointF(x, top), run);
            }
            at += int(span.text.size());
        }
    }
}

} // namespace quorvi
