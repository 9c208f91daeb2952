// Draws the main window's background into quorvi/assets.
// Run once from the repository root after changing the drawing:
//   g++ -std=c++20 -fPIC quorvi/tools/draw_main_assets.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw && /tmp/draw
#include "draw_helpers.h"

#include <QGuiApplication>
#include <QRadialGradient>

using draw_tools::draw;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A deep night-blue field with three soft glows, calm enough for white text on glass.
    draw(QStringLiteral("quorvi/assets/desktop/images/liquid/main_desktop_background.webp"), QSize(1600, 1144),
         [](QPainter &p, QRectF r) {
             QLinearGradient base(r.topLeft(), r.bottomRight());
             base.setColorAt(0, QColor(0x12, 0x1A, 0x3A));
             base.setColorAt(0.55, QColor(0x1B, 0x1F, 0x4A));
             base.setColorAt(1, QColor(0x0E, 0x23, 0x38));
             p.fillRect(r, base);
             const struct {
                 QPointF centre;
                 qreal radius;
                 QColor colour;
             } glows[] = {
                 {{r.width() * 0.12, r.height() * 0.18}, r.width() * 0.45, QColor(0x3A, 0x5B, 0xD9, 150)},
                 {{r.width() * 0.82, r.height() * 0.30}, r.width() * 0.40, QColor(0x8A, 0x3F, 0xC9, 120)},
                 {{r.width() * 0.55, r.height() * 0.95}, r.width() * 0.50, QColor(0x1F, 0xA3, 0xB8, 110)},
             };
             for (const auto &glow : glows) {
                 QRadialGradient g(glow.centre, glow.radius);
                 g.setColorAt(0, glow.colour);
                 QColor clear = glow.colour;
                 clear.setAlpha(0);
                 g.setColorAt(1, clear);
                 p.fillRect(r, g);
             }
         });
    return 0;
}
