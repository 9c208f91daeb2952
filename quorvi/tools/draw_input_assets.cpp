// Draws the pictures of the chat input box into quorvi/assets: the service-account bar's two
// switches and the two segments of the emoji panel's tab bar.
// Run once from the repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_input_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QPainterPath>

using draw_tools::draw;
using draw_tools::stroke;

namespace {

// A chevron in a soft round button, pointing down or up.
void drawSwitch(const QString &path, bool down, QColor fill, QColor mark)
{
    draw(path, QSize(96, 96), [&](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(4, 4, -4, -4));
        p.setPen(stroke(mark, 8));
        p.setBrush(Qt::NoBrush);
        QPainterPath chevron;
        const qreal y = down ? 40 : 56;
        const qreal tip = down ? 58 : 38;
        chevron.moveTo(30, y);
        chevron.lineTo(48, tip);
        chevron.lineTo(66, y);
        p.drawPath(chevron);
    });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString desktop = QStringLiteral("quorvi/assets/desktop/images/");
    const QString common = QStringLiteral("quorvi/assets/common/images/");

    drawSwitch(desktop + QStringLiteral("pc_service_input_down.webp"), true, QColor(255, 255, 255, 46), Qt::white);
    drawSwitch(common + QStringLiteral("br_service_input_up.webp"), false, QColor(0x9D, 0x6F, 0xFF, 40), QColor(0x6A, 0x4B, 0xD6));

    // The standard tab: a smiling face.
    draw(desktop + QStringLiteral("pc_emg.webp"), QSize(72, 72), [](QPainter &p, QRectF) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0xC8, 0x3D));
        p.drawEllipse(QRectF(6, 6, 60, 60));
        p.setBrush(QColor(0x5A, 0x3A, 0x12));
        p.drawEllipse(QRectF(23, 25, 7, 10));
        p.drawEllipse(QRectF(42, 25, 7, 10));
        p.setPen(stroke(QColor(0x5A, 0x3A, 0x12), 5));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(20, 24, 32, 28), -20 * 16, -140 * 16);
    });
    // The favourites tab: a heart.
    draw(common + QStringLiteral("icon_emoji_my.webp"), QSize(72, 72), [](QPainter &p, QRectF) {
        QPainterPath heart;
        heart.moveTo(36, 62);
        heart.cubicTo(8, 44, 6, 26, 14, 18);
        heart.cubicTo(22, 10, 32, 12, 36, 22);
        heart.cubicTo(40, 12, 50, 10, 58, 18);
        heart.cubicTo(66, 26, 64, 44, 36, 62);
        heart.closeSubpath();
        QLinearGradient g(0, 10, 0, 62);
        g.setColorAt(0, QColor(0xFF, 0x7A, 0x9C));
        g.setColorAt(1, QColor(0xE0, 0x3E, 0x6B));
        p.setPen(Qt::NoPen);
        p.fillPath(heart, g);
    });
    return 0;
}
