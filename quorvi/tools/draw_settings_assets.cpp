// Draws the pictures of the settings pages and the notification list into quorvi/assets: the
// e-mail mark of the account box, the three inline icons of notification texts and the index
// bar's bubble. Run once from the repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_settings_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QPainterPath>

using draw_tools::draw;
using draw_tools::stroke;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString images = QStringLiteral("quorvi/assets/common/images/");
    const QColor purple(0x67, 0x15, 0xFF);
    const QColor ink(0x31, 0x2B, 0x3E);

    // An envelope, purple lines (beside the login code's mark).
    draw(images + "login_email.png", {90, 90}, [&](QPainter &p, QRectF) {
        p.setPen(stroke(purple, 6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(14, 24, 62, 44), 8, 8);
        p.drawPolyline(QPolygonF{{17, 28}, {45, 50}, {73, 28}});
    });
    // A padlock.
    draw(images + "icon_lock.webp", {40, 40}, [&](QPainter &p, QRectF) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(8, 18, 24, 18), 4, 4);
        p.setPen(stroke(ink, 4));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(13, 19);
        shackle.lineTo(13, 13);
        shackle.arcTo(QRectF(13, 5, 14, 16), 180, -180);
        shackle.lineTo(27, 19);
        p.drawPath(shackle);
    });
    // A clock face.
    draw(images + "icon_time.webp", {40, 40}, [&](QPainter &p, QRectF) {
        p.setPen(stroke(ink, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5, 5, 30, 30));
        p.drawPolyline(QPolygonF{{20, 11}, {20, 20}, {27, 24}});
    });
    // Two people.
    draw(images + "icon_people2.webp", {40, 40}, [&](QPainter &p, QRectF) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(ink.red(), ink.green(), ink.blue(), 150));
        p.drawEllipse(QRectF(22, 7, 11, 11));
        p.drawChord(QRectF(17, 20, 21, 22), 0, 180 * 16);
        p.setBrush(ink);
        p.drawEllipse(QRectF(8, 8, 12, 12));
        p.drawChord(QRectF(2, 22, 24, 24), 0, 180 * 16);
    });
    // The bubble: a purple rounded box with its point to the right, towards the bar.
    draw(images + "index_bar_tip.webp", {160, 120}, [&](QPainter &p, QRectF) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(4, 8, 112, 104), 22, 22);
        QPainterPath point;
        point.moveTo(110, 40);
        point.lineTo(152, 60);
        point.lineTo(110, 80);
        point.closeSubpath();
        bubble = bubble.united(point);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawPath(bubble.translated(0, 3));
        p.setBrush(QColor(0x8B, 0x5C, 0xF6));
        p.drawPath(bubble);
    });
    return 0;
}
