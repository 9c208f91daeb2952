// Draws the media preview window's pictures into quorvi/assets/common/images.
// Run once from the repository root after changing a drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_preview_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QPainterPath>

using draw_tools::draw;
using draw_tools::stroke;

namespace {

// The bar's icons are drawn at 48 × 48 and shown 24 wide.
constexpr QSize kIcon{48, 48};

// Draws in fixed coordinates, so it fits only the 48 by 48 canvas of kIcon. The lens is centred on
// (20, 20), and both signs share the level bar from x 13 to 27; plus adds the upright one.
void magnifier(QPainter &p, bool plus)
{
    p.setPen(stroke(Qt::white, 3.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(6, 6, 28, 28));
    // The handle starts on the rim: at 45 degrees a radius of 14 reaches 20 + 14 * 0.707, about
    // 30.
    p.drawLine(QPointF(30, 30), QPointF(42, 42));
    p.drawLine(QPointF(13, 20), QPointF(27, 20));
    if (plus)
        p.drawLine(QPointF(20, 13), QPointF(20, 27));
}

// Sizes the chevron from the canvas width alone, on both axes, so the canvas has to be square. At
// 128 wide, c is 64, h about 21.8 and w about 11.5, so the left arrow has its tip near x 52.5 and
// its ends near 75.5.
void arrowButton(QPainter &p, QRectF r, bool left)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 46));
    p.drawEllipse(r.adjusted(4, 4, -4, -4));
    p.setPen(stroke(Qt::white, r.width() * 0.07));
    p.setBrush(Qt::NoBrush);
    const qreal c = r.width() / 2, h = r.width() * 0.17, w = r.width() * 0.09;
    if (left)
        p.drawPolyline(QPolygonF{{c + w, c - h}, {c - w, c}, {c + w, c + h}});
    else
        p.drawPolyline(QPolygonF{{c - w, c - h}, {c + w, c}, {c - w, c + h}});
}

} // namespace

// Every draw call paints with a new painter on its own image, so no pen or brush carries over and
// the pictures can be reordered freely.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The path is relative and draw creates missing folders, so a run from elsewhere builds a new
    // tree there. QImage picks the format by suffix, so Qt needs its WebP plugin.
    const QString images = QStringLiteral("quorvi/assets/common/images/");

    // A picture that cannot be shown: a grey frame with a hill, a sun and a crack.
    draw(images + "preview_image.webp", {200, 200}, [](QPainter &p, QRectF) {
        const QColor grey(0x8C, 0x89, 0x96);
        p.setPen(stroke(grey, 8));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(24, 36, 152, 128), 16, 16);
        // Without this the sun and hill would also get the frame's 8 wide outline.
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        p.drawEllipse(QRectF(56, 62, 26, 26));
        QPainterPath hill;
        // The hill stays 8 clear of the frame's inner edge: the bottom line at 164 is 8 wide and
        // so begins at 160, while the base is at 152.
        hill.moveTo(36, 152);
        hill.lineTo(84, 104);
        hill.lineTo(112, 130);
        hill.lineTo(138, 100);
        hill.lineTo(164, 130);
        hill.lineTo(164, 152);
        hill.closeSubpath();
        p.drawPath(hill);
        // Painted last, in an opaque dark colour, to cut across frame and hill; it covers them and
        // does not make the picture transparent there.
        p.setPen(stroke(QColor(0x1A, 0x1A, 0x1A), 10));
        p.drawPolyline(QPolygonF{{128, 30}, {112, 78}, {136, 96}, {116, 170}});
    });
    // The download mark of a remote video: a white arrow into a tray on a dark disc.
    draw(images + "preview_download_video.webp", {88, 88}, [](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.setPen(stroke(Qt::white, 5));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(44, 22), QPointF(44, 54));
        p.drawPolyline(QPolygonF{{31, 42}, {44, 55}, {57, 42}});
        p.drawPolyline(QPolygonF{{26, 58}, {26, 66}, {62, 66}, {62, 58}});
    });
    draw(images + "preview_left.webp", {128, 128}, [](QPainter &p, QRectF r) { arrowButton(p, r, true); });
    draw(images + "preview_right.webp", {128, 128}, [](QPainter &p, QRectF r) { arrowButton(p, r, false); });
    draw(images + "preview_zoom-in.webp", kIcon, [](QPainter &p, QRectF) { magnifier(p, true); });
    draw(images + "preview_zoom-out.webp", kIcon, [](QPainter &p, QRectF) { magnifier(p, false); });
    // Locate: a crosshair.
    draw(images + "preview_location.webp", kIcon, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 3.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10, 10, 28, 28));
        p.setBrush(Qt::white);
        // The pen is still on, so the dot comes out about 11.6 across, not 8.
        p.drawEllipse(QRectF(20, 20, 8, 8));
        p.drawLine(QPointF(24, 3), QPointF(24, 10));
        p.drawLine(QPointF(24, 38), QPointF(24, 45));
        p.drawLine(QPointF(3, 24), QPointF(10, 24));
        p.drawLine(QPointF(38, 24), QPointF(45, 24));
    });
    // Copy: two sheets.
    draw(images + "preview_copy.webp", kIcon, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 3.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(16, 16, 24, 26), 4, 4);
        // The rear sheet is left open where the front one lies, because the front sheet has no
        // fill to hide its lines.
        p.drawPolyline(QPolygonF{{10, 32}, {8, 32}, {8, 8}, {30, 8}, {30, 10}});
    });
    // Forward: a bent arrow to the right.
    draw(images + "preview_share.webp", kIcon, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 3.6));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{{28, 8}, {42, 21}, {28, 34}});
        QPainterPath arm;
        // The arm starts at the arrow's tip, runs left, then bends down to (6, 40).
        arm.moveTo(42, 21);
        arm.lineTo(22, 21);
        arm.quadTo(6, 21, 6, 40);
        p.drawPath(arm);
    });
    // Delete: a bin.
    draw(images + "preview_delete.webp", kIcon, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 3.6));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(7, 12), QPointF(41, 12));
        p.drawPolyline(QPolygonF{{18, 12}, {18, 6}, {30, 6}, {30, 12}});
        // The bin narrows from 26 at the lid to 22 at the base.
        p.drawPolyline(QPolygonF{{11, 12}, {13, 42}, {35, 42}, {37, 12}});
        p.drawLine(QPointF(20, 20), QPointF(20, 34));
        p.drawLine(QPointF(28, 20), QPointF(28, 34));
    });
    // Save: a blue arrow into a tray.
    draw(images + "preview_download.webp", kIcon, [](QPainter &p, QRectF) {
        p.setPen(stroke(QColor(0x3D, 0x8B, 0xFF), 3.8));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(24, 5), QPointF(24, 31));
        p.drawPolyline(QPolygonF{{13, 21}, {24, 32}, {35, 21}});
        p.drawPolyline(QPolygonF{{7, 32}, {7, 42}, {41, 42}, {41, 32}});
    });
    return 0;
}
