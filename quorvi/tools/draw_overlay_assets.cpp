// Draws the raster pictures of the overlay layer, dialogs and buttons into quorvi/assets. Run once
// from the repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_overlay_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {

using draw_tools::draw;
using draw_tools::stroke;

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString images = QStringLiteral("quorvi/assets/common/images/");
    const QString liquid = QStringLiteral("quorvi/assets/common/liquid/images/");
    const QString desktop = QStringLiteral("quorvi/assets/desktop/images/");

    // A white tick: the icon toast's default.
    draw(images + "ic_right_white.png", {80, 80}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 7));
        p.drawPolyline(QPolygonF{{18, 42}, {34, 57}, {62, 26}});
    });
    // A circle with an exclamation mark; tinted when shown.
    draw(desktop + "liquid/icon_error_red.png", {48, 48}, [](QPainter &p, QRectF r) {
        p.setPen(stroke(Qt::black, 3.5));
        p.drawEllipse(r.adjusted(4, 4, -4, -4));
        p.drawLine(QPointF(24, 14), QPointF(24, 28));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(24, 34.5), 2.4, 2.4);
    });
    // A back chevron.
    draw(images + "nav_back.webp", {48, 48}, [](QPainter &p, QRectF) {
        p.setPen(stroke(QColor(0x1C, 0x1C, 0x1E), 5));
        p.drawPolyline(QPolygonF{{30, 10}, {16, 24}, {30, 38}});
    });
    // A grey disc with a cross: clears a search field.
    draw(desktop + "pc_search_delete.webp", {54, 54}, [](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xC4, 0xC1, 0xCE));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.setPen(stroke(Qt::white, 4));
        p.drawLine(QPointF(19, 19), QPointF(35, 35));
        p.drawLine(QPointF(35, 19), QPointF(19, 35));
    });
    // The application's mark: a rounded violet square with two speech bubbles.
    draw(liquid + "app_logo.png", {192, 192}, [](QPainter &p, QRectF r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(0xB1, 0x8C, 0xFF));
        g.setColorAt(1, QColor(0x67, 0x15, 0xFF));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r.adjusted(8, 8, -8, -8), 44, 44);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(40, 52, 84, 58), 22, 22);
        p.drawPolygon(QPolygonF{{58, 104}, {56, 126}, {80, 106}});
        p.setBrush(QColor(255, 255, 255, 170));
        p.drawRoundedRect(QRectF(86, 88, 70, 48), 20, 20);
        p.drawPolygon(QPolygonF{{138, 130}, {142, 148}, {122, 132}});
    });
    // The service-stopped scene: a gear and a wrench over a soft sky.
    draw(images + "stop_service.webp", {560, 426}, [](QPainter &p, QRectF r) {
        QLinearGradient sky(r.topLeft(), r.bottomLeft());
        sky.setColorAt(0, QColor(0xEF, 0xE8, 0xFF));
        sky.setColorAt(1, QColor(0xFF, 0xFF, 0xFF));
        p.fillRect(r, sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD9, 0xCC, 0xFF));
        p.drawEllipse(QPointF(280, 230), 150, 150);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(280, 220);
            t.rotate(i * 45);
            QPainterPath tooth;
            tooth.addRoundedRect(QRectF(-14, -92, 28, 30), 5, 5);
            gear.addPath(t.map(tooth));
        }
        gear.addEllipse(QPointF(280, 220), 70, 70);
        gear.setFillRule(Qt::WindingFill);
        QPainterPath hole;
        hole.addEllipse(QPointF(280, 220), 28, 28);
        p.setBrush(QColor(0x9D, 0x6F, 0xFF));
        p.drawPath(gear.simplified().subtracted(hole));
        p.setPen(stroke(QColor(0x5B, 0x3D, 0xB8), 18));
        p.drawLine(QPointF(360, 300), QPointF(440, 380));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5B, 0x3D, 0xB8));
        p.drawEllipse(QPointF(352, 292), 22, 22);
        p.setBrush(QColor(0xEF, 0xE8, 0xFF));
        p.drawEllipse(QPointF(346, 286), 10, 10);
    });
    return 0;
}
