/*
 * Encodes a text with libqrencode and paints the result. setText() keeps the encoded matrix, so
 * repaints do not encode again; paintEvent() draws the modules as one path, leaves out the three
 * finder patterns and draws those as round eyes.
 */
#include "features/login/desktop/qr_code_view.h"

#include "theme/styles.h"

#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

namespace quorvi {

QrMatrix QrMatrix::encode(const QString &text)
{
    QrMatrix matrix;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the bytes.
    QRcode *code = QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                                     QR_ECLEVEL_L);
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.dark.resize(qsizetype(code->width) * code->width);
    // Only the lowest bit of a module's byte is its colour; the others are the library's flags.
    for (int i = 0; i < code->width * code->width; ++i)
        matrix.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return matrix;
}

// For 21 modules the far patterns start at 14 and cover 14 to 20.
bool QrMatrix::inFinder(int x, int y) const
{
    const auto in = [](int v, int start) { return v >= start && v < start + 7; };
    return (in(x, 0) && in(y, 0)) || (in(x, size - 7) && in(y, 0)) || (in(x, 0) && in(y, size - 7));
}

QrCodeView::QrCodeView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
}

void QrCodeView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // An empty text clears the code and leaves the bare panel.
    m_matrix = text.isEmpty() ? QrMatrix{} : QrMatrix::encode(text);
    update();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::white(0.85));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    if (m_matrix.isEmpty())
        return;

    const qreal area = kSize - 2.0 * kQuietZone;
    // 180 pixels remain inside the quiet zone, so 25 modules get 7.2 pixels each.
    const qreal unit = area / m_matrix.size;
    const QPointF origin(kQuietZone, kQuietZone);
    p.setBrush(Qt::black);
    QPainterPath modules;
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            // The extra 0.02 makes neighbours overlap, against hairlines from antialiasing.
            if (m_matrix.isDark(x, y) && !m_matrix.inFinder(x, y))
                modules.addRect(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit + 0.02, unit + 0.02));
        }
    }
    p.drawPath(modules);

    // Each eye: a round ring of 7 modules with a round 3-module pupil.
    const auto eye = [&](int mx, int my) {
        const QRectF outer(origin.x() + mx * unit, origin.y() + my * unit, 7 * unit, 7 * unit);
        QPainterPath ring;
        ring.addRoundedRect(outer, 2.2 * unit, 2.2 * unit);
        ring.addRoundedRect(outer.adjusted(unit, unit, -unit, -unit), 1.5 * unit, 1.5 * unit);
        // The odd-even rule leaves the inner rectangle open, which makes a ring one module thick.
        ring.setFillRule(Qt::OddEvenFill);
        p.drawPath(ring);
        p.drawRoundedRect(outer.adjusted(2 * unit, 2 * unit, -2 * unit, -2 * unit), 1.2 * unit, 1.2 * unit);
    };
    eye(0, 0);
    eye(m_matrix.size - 7, 0);
    eye(0, m_matrix.size - 7);
}

} // namespace quorvi
