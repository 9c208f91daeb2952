/*
 * Holds two filters for text from outside and three small widgets painted by hand. The filters
 * turn a picture address or a text into something a row can load or show on one line. The widgets
 * keep little state: their setters repaint only on a change, and the check box reports clicks
 * without changing itself. The badge and the arrow let the mouse through to what lies beneath
 * them.
 */
#include "features/chat/rows/row_pieces.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <algorithm>

namespace quorvi {

QString safeImageSource(const std::optional<QString> &address)
{
    if (!address || address->isEmpty())
        return {};
    const QUrl url(*address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return *address;
}

QString oneLineText(const QString &text)
{
    // No line of a row shows more than this; measuring the rest on every layout is waste.
    constexpr qsizetype kMaxChars = 300;
    QString line = text.left(kMaxChars);
    // The cut counts UTF-16 units and may split a pair: an emoji on units 300 and 301 would leave
    // half a character, so the text then ends at 299.
    if (!line.isEmpty() && line.back().isHighSurrogate())
        line.chop(1);
    // Replaced one for one, so "\r\n" becomes two spaces and the length stays.
    for (QChar &c : line) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t' || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C)
            c = QLatin1Char(' ');
    }
    return line;
}

RowCheckBox::RowCheckBox(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RowCheckBox"));
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
}

// Does not call m_onToggle, so the owner can set the state from within that callback without a
// loop.
void RowCheckBox::setChecked(bool checked)
{
    if (checked == m_checked)
        return;
    m_checked = checked;
    update();
}

// Accepting the press makes Qt send the release here too; an ignored press would go on to the
// parent.
void RowCheckBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

// A release outside the box cancels the click. m_checked is left alone: the owner answers with
// setChecked.
void RowCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    event->accept();
    if (m_onToggle)
        m_onToggle();
}

void RowCheckBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = kSide * kScale;
    // 20 * 0.8 = 16, so the circle starts 2 px from each edge.
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (m_checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(kCheckedFill);
        p.drawEllipse(box);
        QPainterPath tick;
        tick.moveTo(box.left() + side * 0.27, box.top() + side * 0.52);
        tick.lineTo(box.left() + side * 0.44, box.top() + side * 0.68);
        tick.lineTo(box.left() + side * 0.74, box.top() + side * 0.35);
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else {
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards keeps the 1 px ring within the box.
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

CountdownBadge::CountdownBadge(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CountdownBadge"));
    setFixedSize(kSide, kSide);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    setFont(f);
}

// A negative rest shows as "0". Until the first call the text is empty and only the disc is drawn.
void CountdownBadge::setSeconds(qint64 seconds)
{
    const QString text = QString::number(std::max<qint64>(0, seconds));
    if (text == m_text)
        return;
    m_text = text;
    update();
}

void CountdownBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kFill);
    p.drawEllipse(QRectF(rect()));
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

// A click on the arrow reaches the view beneath, such as the reply's jump button.
PlayArrow::PlayArrow(int size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PlayArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = width();
    QPainterPath arrow;
    // The corners are fractions of the side: at 28 px the tip lies at (22.4, 14). The round 2 px
    // pen softens them.
    arrow.moveTo(s * 0.34, s * 0.22);
    arrow.lineTo(s * 0.80, s * 0.50);
    arrow.lineTo(s * 0.34, s * 0.78);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

} // namespace quorvi
