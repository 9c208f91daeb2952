// Draws the pictures of the message cells into quorvi/assets: the unread self-destructing text's
// mark, the call icon of call records and the keep-duration notice's bubbles.
// Run once from the repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_cell_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>

using draw_tools::draw;
using draw_tools::stroke;

namespace {

// A telephone handset in a box of side `s` at the origin.
QPainterPath handset(qreal s)
{
    QPainterPath path;
    path.moveTo(0.22 * s, 0.12 * s);
    path.cubicTo(0.10 * s, 0.18 * s, 0.08 * s, 0.34 * s, 0.20 * s, 0.52 * s);
    path.cubicTo(0.32 * s, 0.70 * s, 0.48 * s, 0.86 * s, 0.66 * s, 0.90 * s);
    path.cubicTo(0.78 * s, 0.93 * s, 0.88 * s, 0.86 * s, 0.90 * s, 0.78 * s);
    path.lineTo(0.74 * s, 0.64 * s);
    path.lineTo(0.62 * s, 0.72 * s);
    path.cubicTo(0.50 * s, 0.66 * s, 0.36 * s, 0.52 * s, 0.30 * s, 0.40 * s);
    path.lineTo(0.38 * s, 0.28 * s);
    path.closeSubpath();
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString images = QStringLiteral("quorvi/assets/common/images/");

    // An eye under a closed lid's lashes: a message waiting to be looked at.
    draw(images + "read_text_unread.webp", {60, 60}, [](QPainter &p, QRectF r) {
        QPainterPath eye;
        eye.moveTo(4, 30);
        eye.quadTo(30, 4, 56, 30);
        eye.quadTo(30, 56, 4, 30);
        p.setPen(stroke(Qt::white, 5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0xFF, 0xA2));
        p.drawEllipse(r.center(), 9, 9);
        p.setBrush(Qt::white);
        p.drawEllipse(r.center() + QPointF(-3, -3), 3, 3);
    });

    // A round purple badge with a white handset.
    draw(images + "ic_meeting_item.webp", {132, 132}, [](QPainter &p, QRectF r) {
        QLinearGradient fill(r.topLeft(), r.bottomRight());
        fill.setColorAt(0, QColor(0xB9, 0x9B, 0xFF));
        fill.setColorAt(1, QColor(0x7B, 0x4D, 0xF0));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.translate(r.width() * 0.24, r.height() * 0.24);
        p.setBrush(Qt::white);
        p.drawPath(handset(r.width() * 0.52));
    });

    // Two overlapping rounded speech bubbles, the front one with a clock's hands.
    draw(images + "icon_rounded_bubbles.webp", {96, 80}, [](QPainter &p, QRectF) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 110));
        p.drawRoundedRect(QRectF(4, 6, 52, 40), 16, 16);
        QPainterPath back;
        back.moveTo(14, 40);
        back.lineTo(8, 54);
        back.lineTo(26, 44);
        p.drawPath(back);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(34, 22, 56, 44), 18, 18);
        QPainterPath tail;
        tail.moveTo(76, 60);
        tail.lineTo(86, 76);
        tail.lineTo(64, 64);
        p.drawPath(tail);
        p.setPen(stroke(QColor(0x7B, 0x4D, 0xF0), 5));
        p.drawLine(QPointF(62, 44), QPointF(62, 32));
        p.drawLine(QPointF(62, 44), QPointF(72, 48));
    });
    return 0;
}
