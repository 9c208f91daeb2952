/*
 * Splits a text into plain and keyword pieces once, at construction, then lays it out afresh for
 * each question about size, shown text or painting. All of these go through layOut(), so measuring
 * and drawing share the same cut and the same line breaks. formatsFor() turns the pieces into
 * style ranges by adding up their lengths, which works because the pieces joined together give the
 * text back exactly.
 */
#include "im_widgets/light_text.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace quorvi {

namespace {
const QString kEllipsis = QStringLiteral("\u2026");
}

QList<LightText::Piece> LightText::pieces(const QString &text, const QString &keyword)
{
    // An empty keyword would be found at every position without moving the scan forward, so the
    // loop below would not end.
    if (keyword.isEmpty())
        return {{text, false}};
    QList<Piece> out;
    qsizetype p = 0;
    while (true) {
        const qsizetype at = text.indexOf(keyword, p, Qt::CaseSensitive);
        if (at < 0)
            break;
        out.append({text.mid(p, at - p), false});
        out.append({keyword, true});
        // The scan goes on behind the match: "aaa" with keyword "aa" gives "", "aa", "a", not two
        // overlapping matches.
        p = at + keyword.size();
    }
    out.append({text.mid(p), false});
    return out;
}

// The pieces are built from m_text, since the parameter has been moved from by then; this relies
// on m_text being declared before m_pieces.
LightText::LightText(QString text, QString keyword, QTextCharFormat normalStyle, QTextCharFormat highlightStyle,
                     std::optional<int> maxLines, Overflow overflow, QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_pieces(pieces(m_text, keyword))
    , m_normal(std::move(normalStyle))
    , m_highlight(std::move(highlightStyle))
    , m_maxLines(maxLines)
    , m_overflow(overflow)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without a font property in the normal style the widget keeps its own font, which layOut()
    // and the size hints read through font().
    if (m_normal.hasProperty(QTextFormat::FontFamilies) || m_normal.hasProperty(QTextFormat::FontPointSize)
        || m_normal.hasProperty(QTextFormat::FontPixelSize) || m_normal.hasProperty(QTextFormat::FontWeight))
        setFont(m_normal.font());
}

QList<QTextLayout::FormatRange> LightText::formatsFor(int length) const
{
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    // Every piece in turn: empty normal pieces (a text starting with the keyword, two matches
    // side by side) take no room and must not end the drawing.
    for (const Piece &piece : m_pieces) {
        if (start >= length)
            break;
        // The last piece is shortened to fit a cut text: "xaby" with keyword "ab" and length 2
        // gives x plain at 0 and only the a highlighted at 1.
        const int len = std::min<int>(int(piece.text.size()), length - start);
        if (len == 0)
            continue;
        formats.append({start, len, piece.highlighted ? m_highlight : m_normal});
        start += len;
    }
    if (start < length)
        formats.append({start, length - start, m_normal}); // the ellipsis
    return formats;
}

LightText::Laid LightText::layOut(qreal width, QTextLayout *into) const
{
    const auto run = [&](const QString &text, QTextLayout &layout) {
        layout.setText(text);
        layout.setFont(font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setFormats(formatsFor(int(text.size())));
        layout.beginLayout();
        qreal y = 0;
        int lines = 0;
        int cutAt = -1;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            // The limit is tested once a further line exists, so a text that exactly fills the
            // allowed lines counts as uncut. With a limit of 2, a third line starting at 14 gives
            // cutAt 14 and adds nothing to the height.
            if (m_maxLines && lines == *m_maxLines) {
                cutAt = line.textStart();
                break;
            }
            line.setPosition(QPointF(0, y));
            y += line.height();
            ++lines;
        }
        layout.endLayout();
        return std::tuple{lines, y, cutAt};
    };

    Laid laid;
    laid.text = m_text;
    QTextLayout probe;
    auto [lines, height, cutAt] = run(m_text, probe);
    if (cutAt >= 0) {
        // More lines than allowed: the text ends with the last allowed line.
        QString cut = m_text.left(cutAt);
        if (m_overflow == Overflow::ellipsis) {
            // The ellipsis needs room of its own, so characters go from the end until the text
            // with it fits the line limit; each try is a full layout.
            while (!cut.isEmpty()) {
                QTextLayout trial;
                auto [l, h, c] = run(cut + kEllipsis, trial);
                if (c < 0)
                    break;
                cut.chop(1);
            }
            cut += kEllipsis;
        }
        laid.text = cut;
    }
    // The final run fills the caller's layout when there is one, ready to draw; callers that only
    // measure pass null.
    QTextLayout local;
    QTextLayout &layout = into ? *into : local;
    auto [finalLines, finalHeight, finalCut] = run(laid.text, layout);
    Q_UNUSED(finalCut);
    laid.lines = finalLines;
    laid.height = finalHeight;
    laid.formats = formatsFor(int(laid.text.size()));
    return laid;
}

QList<QTextLayout::FormatRange> LightText::drawnRanges() const
{
    return layOut(std::max(1, width()), nullptr).formats;
}

QString LightText::shownText() const
{
    return layOut(std::max(1, width()), nullptr).text;
}

int LightText::heightForWidth(int width) const
{
    return int(std::ceil(layOut(std::max(1, width), nullptr).height));
}

QSize LightText::sizeHint() const
{
    // Rounding up plus one spare pixel keeps the text from wrapping at its own natural width: an
    // advance of 80.2 gives 82.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1;
    return {natural, heightForWidth(natural)};
}

QSize LightText::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void LightText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QTextLayout layout;
    layOut(width(), &layout);
    // The pen colours ranges whose format has no foreground of its own.
    p.setPen(m_normal.foreground().style() != Qt::NoBrush ? m_normal.foreground().color() : palette().color(QPalette::WindowText));
    p.setClipRect(rect());
    layout.draw(&p, QPointF(0, 0));
}

} // namespace quorvi
