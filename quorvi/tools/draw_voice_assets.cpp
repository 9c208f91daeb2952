// Draws the raster pictures of the voice room (its buttons, marks and the floating window's and
// banner's pictures) into quorvi/assets. Run once from the repository root after changing a
// drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_voice_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QPainterPath>

namespace {

using draw_tools::draw;
using draw_tools::stroke;

const QColor kRed(0xF2, 0x45, 0x4B);
const QColor kGreen(0x2E, 0xC4, 0x6B);
const QColor kBlue(0x2F, 0x7C, 0xF6);
const QColor kGlass(255, 255, 255, 46);

// A round button of `fill` with a light rim; `glyph` draws on a 112 x 112 canvas.
void roundButton(const QString &path, QColor fill, const std::function<void(QPainter &)> &glyph)
{
    draw(path, {112, 112}, [&](QPainter &p, QRectF r) {
        p.setPen(QPen(QColor(255, 255, 255, 70), 2));
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        glyph(p);
    });
}

// A handset, rotated by `angle` degrees about the middle of a 112 canvas, scaled by `scale`.
void handset(QPainter &p, qreal angle, QColor color, qreal scale = 1.0)
{
    p.save();
    // Lying flat (a hang-up) it sits a little low, so that it looks centred.
    p.translate(56, angle == 0 ? 62 : 56);
    p.rotate(angle);
    p.scale(scale, scale);
    QPainterPath path;
    path.moveTo(-30, -6);
    path.cubicTo(-18, -20, 18, -20, 30, -6);
    path.lineTo(26, 6);
    path.lineTo(14, 3);
    path.lineTo(13, -5);
    path.cubicTo(5, -8, -5, -8, -13, -5);
    path.lineTo(-14, 3);
    path.lineTo(-26, 6);
    path.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

void microphone(QPainter &p, QColor color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(46, 28, 20, 36), 10, 10);
    p.setPen(stroke(color, 5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(36, 38, 40, 36), 200 * 16, 140 * 16);
    p.drawLine(QPointF(56, 74), QPointF(56, 84));
}

void screen(QPainter &p, QColor color)
{
    p.setPen(stroke(color, 5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(30, 32, 52, 36), 5, 5);
    p.drawLine(QPointF(48, 80), QPointF(64, 80));
    p.drawLine(QPointF(56, 68), QPointF(56, 80));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString images = QStringLiteral("quorvi/assets/common/images/");
    const QString liquid = QStringLiteral("quorvi/assets/common/liquid/images/");
    const QString desktop = QStringLiteral("quorvi/assets/desktop/images/");

    // The room's menu: glass buttons, white glyphs; "on" states in blue.
    roundButton(images + "voice_call_microphone_on.png", kBlue, [](QPainter &p) { microphone(p, Qt::white); });
    roundButton(images + "voice_call_microphone_off.png", kGlass, [](QPainter &p) {
        microphone(p, Qt::white);
        p.setPen(stroke(QColor(0xFF, 0x6B, 0x6B), 5));
        p.drawLine(QPointF(34, 30), QPointF(78, 82));
    });
    roundButton(images + "voice_call_projection_on.png", kBlue, [](QPainter &p) {
        screen(p, Qt::white);
        p.setPen(stroke(Qt::white, 4));
        p.drawLine(QPointF(56, 60), QPointF(56, 42));
        p.drawPolyline(QPolygonF{{48, 49}, {56, 41}, {64, 49}});
    });
    roundButton(images + "voice_call_projection_off.png", kGlass, [](QPainter &p) {
        screen(p, Qt::white);
        p.setPen(stroke(Qt::white, 4));
        p.drawLine(QPointF(56, 60), QPointF(56, 42));
        p.drawPolyline(QPolygonF{{48, 49}, {56, 41}, {64, 49}});
    });
    roundButton(images + "voice_call_invite.png", kGlass, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(50, 44), 11, 11);
        QPainterPath body;
        body.addRoundedRect(QRectF(30, 60, 40, 22), 11, 11);
        p.drawPath(body);
        p.setPen(stroke(Qt::white, 5));
        p.drawLine(QPointF(78, 46), QPointF(78, 66));
        p.drawLine(QPointF(68, 56), QPointF(88, 56));
    });
    const auto notes = [](QPainter &p) {
        p.setPen(stroke(Qt::white, 4.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(36, 28, 40, 54), 6, 6);
        p.drawLine(QPointF(45, 44), QPointF(67, 44));
        p.drawLine(QPointF(45, 55), QPointF(67, 55));
        p.drawLine(QPointF(45, 66), QPointF(59, 66));
    };
    roundButton(images + "voice_call_record.png", kGlass, notes);
    roundButton(images + "voice_call_record_on.png", kBlue, notes);
    roundButton(images + "voice_call_hangup.png", kRed, [](QPainter &p) { handset(p, 0, Qt::white); });
    roundButton(images + "voice_call_answer.png", kGreen, [](QPainter &p) { handset(p, 225, Qt::white); });
    // The banner's buttons.
    roundButton(images + "call_refuse.png", kRed, [](QPainter &p) { handset(p, 0, Qt::white); });
    roundButton(images + "call_answer.png", kGreen, [](QPainter &p) { handset(p, 225, Qt::white); });

    // The mute mark of a tile's name: a crossed microphone in red.
    draw(images + "voice_call_mute.png", {40, 40}, [](QPainter &p, QRectF) {
        const QColor red(0xFF, 0x5A, 0x5F);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawRoundedRect(QRectF(15, 5, 10, 19), 5, 5);
        p.setPen(stroke(red, 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(9, 10, 22, 20), 200 * 16, 140 * 16);
        p.drawLine(QPointF(20, 30), QPointF(20, 35));
        p.drawLine(QPointF(7, 6), QPointF(33, 34));
    });
    // The sharer's device: a small screen.
    draw(images + "voice_call_equipment.png", {40, 40}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(5, 7, 30, 20), 3, 3);
        p.drawLine(QPointF(14, 34), QPointF(26, 34));
        p.drawLine(QPointF(20, 27), QPointF(20, 34));
    });
    // The share view's enlarge and shrink pictures: corner arrows on a dark round.
    const auto corners = [](QPainter &p, bool outwards) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawEllipse(QRectF(2, 2, 68, 68));
        p.setPen(stroke(Qt::white, 4));
        const qreal a = outwards ? 20 : 30, b = outwards ? 30 : 20;
        p.drawPolyline(QPolygonF{{a, b}, {a, a}, {b, a}});
        p.drawPolyline(QPolygonF{{72 - a, 72 - b}, {72 - a, 72 - a}, {72 - b, 72 - a}});
        p.drawPolyline(QPolygonF{{72 - b, a}, {72 - a, a}, {72 - a, b}});
        p.drawPolyline(QPolygonF{{b, 72 - a}, {a, 72 - a}, {a, 72 - b}});
    };
    draw(images + "share_screen_magnify.png", {72, 72}, [&](QPainter &p, QRectF) { corners(p, true); });
    draw(images + "share_screen_lessen.png", {72, 72}, [&](QPainter &p, QRectF) { corners(p, false); });

    // The room page's call picture: a handset in a green gradient round.
    draw(liquid + "call_avatar.png", {88, 88}, [](QPainter &p, QRectF r) {
        QLinearGradient fill(0, 0, 0, 88);
        fill.setColorAt(0, QColor(0x4C, 0xD9, 0x64));
        fill.setColorAt(1, QColor(0x1E, 0xA0, 0x4E));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.save();
        p.scale(88.0 / 112, 88.0 / 112);
        handset(p, 225, Qt::white, 0.8);
        p.restore();
    });
    // The waiting mark of a tile: an hourglass.
    draw(liquid + "waitjoin.png", {96, 96}, [](QPainter &p, QRectF) {
        p.setPen(stroke(Qt::white, 6));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(26, 16), QPointF(70, 16));
        p.drawLine(QPointF(26, 80), QPointF(70, 80));
        QPainterPath glass;
        glass.moveTo(32, 16);
        glass.cubicTo(32, 40, 48, 40, 48, 48);
        glass.cubicTo(48, 56, 32, 56, 32, 80);
        glass.moveTo(64, 16);
        glass.cubicTo(64, 40, 48, 40, 48, 48);
        glass.cubicTo(48, 56, 64, 56, 64, 80);
        p.drawPath(glass);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        QPainterPath sand;
        sand.moveTo(38, 78);
        sand.cubicTo(40, 66, 56, 66, 58, 78);
        sand.closeSubpath();
        p.drawPath(sand);
    });
    // The picker's close picture: a cross in a light round.
    draw(desktop + "pc_cancel.webp", {56, 56}, [](QPainter &p, QRectF r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 40));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.setPen(stroke(Qt::white, 4));
        p.drawLine(QPointF(20, 20), QPointF(36, 36));
        p.drawLine(QPointF(36, 20), QPointF(20, 36));
    });
    return 0;
}
