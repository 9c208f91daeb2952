// Draws the floating notification button's pictures into quorvi/assets. Run once from the
// repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_shell_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QPainterPath>

using draw_tools::draw;
using draw_tools::stroke;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString images = QStringLiteral("quorvi/assets/common/images/");

    // A bell with its clapper, white.
    draw(images + "floating_window_icon.webp", {72, 72}, [](QPainter &p, QRectF) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        QPainterPath bell;
        bell.moveTo(14, 52);
        bell.lineTo(58, 52);
        bell.quadTo(52, 46, 52, 34);
        bell.cubicTo(52, 20, 45, 13, 36, 13);
        bell.cubicTo(27, 13, 20, 20, 20, 34);
        bell.quadTo(20, 46, 14, 52);
        p.drawPath(bell);
        p.drawEllipse(QRectF(30, 54, 12, 8));
        p.drawEllipse(QRectF(33, 8, 6, 6));
    });
    // A chevron pointing right, white.
    draw(images + "white_arrow.webp", {36, 36}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 5));
        p.drawPolyline(QPolygonF{{13, 8}, {24, 18}, {13, 28}});
    });
    return 0;
}
