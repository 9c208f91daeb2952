// Draws the raster pictures of the shared widgets (avatars, empty states, small marks) into
// quorvi/assets. Run once from the repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_widget_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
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

// Paints small widget pictures with QPainter, handing each to draw as a path, a size and a
// callback that receives the painter and a rectangle. Two helpers serve several pictures: this one
// puts a head and shoulders on a disc, and picture puts a landscape on a rounded panel. The
// shoulders ellipse reaches down to 1.08 of the width, past the disc, so it is intersected with
// the disc before it is filled. Shapes drawn at several sizes take proportions from the rectangle,
// while marks with a single size also use plain pixel coordinates.
void person(QPainter &p, QRectF r, QColor back, QColor fore)
{
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawEllipse(r);
    p.setBrush(fore);
    const qreal s = r.width();
    p.drawEllipse(QRectF(r.x() + s * 0.34, r.y() + s * 0.2, s * 0.32, s * 0.32));
    QPainterPath body;
    body.addEllipse(QRectF(r.x() + s * 0.2, r.y() + s * 0.58, s * 0.6, s * 0.5));
    QPainterPath clip;
    clip.addEllipse(r);
    p.drawPath(body.intersected(clip));
}

void picture(QPainter &p, QRectF r, QColor back, QColor fore)
{
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    // Both radii come from the width, which keeps the corners circular: 14.4 px for a panel 120 px
    // wide.
    p.drawRoundedRect(r, r.width() * 0.12, r.width() * 0.12);
    p.setBrush(fore);
    const qreal s = r.width();
    p.drawEllipse(QRectF(s * 0.6, s * 0.22, s * 0.16, s * 0.16));
    QPolygonF hill{{s * 0.15, s * 0.8}, {s * 0.42, s * 0.42}, {s * 0.6, s * 0.66}, {s * 0.7, s * 0.55}, {s * 0.88, s * 0.8}};
    p.drawPolygon(hill);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString images = QStringLiteral("quorvi/assets/common/images/");
    const QString liquid = QStringLiteral("quorvi/assets/common/liquid/images/");
    const QString desktop = QStringLiteral("quorvi/assets/desktop/images/");
    const QColor purple(0x9D, 0x6F, 0xFF);

    draw(images + "login_avatar.png", {120, 120}, [](QPainter &p, QRectF r) { person(p, r, QColor(0xE4DAFB), QColor(0x9D6FFF)); });
    draw(images + "login_avatar_group.png", {120, 120}, [](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE4DAFB));
        p.drawEllipse(r);
        // The shared disc is already painted, so each person gets a transparent back that leaves
        // it visible. At 120 px the squares span x 9.6 to 69.6 and 48 to 108; where they overlap,
        // the darker figure drawn second covers the first.
        person(p, QRectF(r.width() * 0.08, r.height() * 0.22, r.width() * 0.5, r.width() * 0.5), Qt::transparent, QColor(0xB99BFF));
        person(p, QRectF(r.width() * 0.4, r.height() * 0.22, r.width() * 0.5, r.width() * 0.5), Qt::transparent, QColor(0x9D6FFF));
    });
    draw(images + "default_avatar.webp", {120, 120}, [](QPainter &p, QRectF r) { person(p, r, QColor(0xD9D6E5), QColor(0x918F99)); });
    draw(images + "image_default.webp", {120, 120}, [](QPainter &p, QRectF r) { picture(p, r, QColor(0xF7F4FD), QColor(0xC9BFE6)); });
    draw(images + "login_code.png", {60, 60}, [&](QPainter &p, QRectF) {
        p.setPen(stroke(purple, 5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(10, 26, 40, 28), 6, 6);
        // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock, so 180 *
        // 16 traces only the upper half. Its ends lie at y 23, just above the box that starts at y
        // 26.
        p.drawArc(QRectF(18, 6, 24, 34), 0, 180 * 16);
    });
    draw(images + "lan_select.webp", {96, 96}, [&](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(purple);
        p.drawEllipse(r.adjusted(6, 6, -6, -6));
        p.setPen(stroke(Qt::white, 9));
        // The brush is still purple here, but drawPolyline uses the pen alone, so the tick is not
        // filled.
        p.drawPolyline(QPolygonF{{28, 50}, {42, 64}, {68, 36}});
    });
    draw(images + "net_warning_white.webp", {168, 168}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 12));
        p.setBrush(Qt::NoBrush);
        QPolygonF tri{{84, 18}, {156, 146}, {12, 146}};
        p.drawPolygon(tri);
        p.drawLine(QPointF(84, 66), QPointF(84, 104));
        // A point is painted as wide as the pen, here 12 px, covering y 120 to 132. That keeps it
        // clear of the triangle's base, whose stroke begins at y 140.
        p.drawPoint(QPointF(84, 126));
    });
    draw(images + "transmit_more_gray.webp", {60, 60}, [](QPainter &p, QRectF) {
        p.setPen(stroke(QColor(0x918F99), 5));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{{34, 12}, {52, 28}, {34, 44}});
        QPainterPath arm;
        // The shaft starts at the arrow's tip. The curve's control point (8, 28) is level with the
        // shaft and straight above the end point, so the bend leaves horizontally and finishes
        // vertically without a kink.
        arm.moveTo(52, 28);
        arm.lineTo(26, 28);
        arm.quadTo(8, 28, 8, 50);
        p.drawPath(arm);
    });
    const auto clearMark = [](QColor back) {
        // The colour is captured by value because the returned callback outlives this call and its
        // parameter.
        return [back](QPainter &p, QRectF r) {
            p.setPen(Qt::NoPen);
            p.setBrush(back);
            p.drawEllipse(r.adjusted(4, 4, -4, -4));
            p.setPen(stroke(Qt::white, r.width() * 0.08));
            // The cross runs between 0.36 and 0.64 of the width, from 25.92 to 46.08 at 72 px, and
            // its pen scales too, so both sizes keep the same look.
            const qreal a = r.width() * 0.36, b = r.width() * 0.64;
            p.drawLine(QPointF(a, a), QPointF(b, b));
            p.drawLine(QPointF(a, b), QPointF(b, a));
        };
    };
    draw(images + "text_field_delete.webp", {72, 72}, clearMark(QColor(0xB8B5C4)));
    draw(images + "pc_search_clear.webp", {60, 60}, clearMark(QColor(0x918F99)));
    draw(images + "down.webp", {40, 40}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 5));
        p.drawPolyline(QPolygonF{{8, 14}, {20, 26}, {32, 14}});
    });
    const auto emptyState = [](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(r.adjusted(10, 10, -10, -10));
        // For a square r the insets leave 0.44 of each side, 158.4 px out of 360. The larger top
        // inset, 0.3 against 0.26, sets the panel slightly below the centre.
        picture(p, r.adjusted(r.width() * 0.28, r.height() * 0.3, -r.width() * 0.28, -r.height() * 0.26),
                QColor(255, 255, 255, 90), QColor(255, 255, 255, 200));
    };
    draw(liquid + "logo_empty_state.png", {360, 360}, emptyState);
    draw(liquid + "empty_state.png", {300, 300}, emptyState);
    draw(desktop + "pc_msg_search.webp", {60, 60}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(8, 8, 34, 34));
        // The lens has its centre at (25, 25) and radius 17, so its rim crosses the diagonal at
        // about 37, where the handle begins.
        p.drawLine(QPointF(37, 37), QPointF(52, 52));
    });
    return 0;
}
