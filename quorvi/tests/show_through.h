#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace testkit {

// How much of what lies under `area` (the panel's coordinates) shows through `panel`: the panel
// drawn once over black and once over white, the mean difference of the two pictures in `area`,
// from 0 (nothing underneath shows) to 1 (the panel draws nothing there).
inline double showThrough(QWidget &panel, QRect area)
{
    area &= panel.rect();
    if (area.isEmpty())
        return 1;
    auto drawnOver = [&](Qt::GlobalColor under) {
        QImage picture(panel.size(), QImage::Format_ARGB32);
        picture.fill(under);
        QPainter p(&picture);
        panel.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        return picture;
    };
    // A fade's effect draws nothing into another device: the panel is drawn as it shows at rest.
    QGraphicsEffect *effect = panel.graphicsEffect();
    const bool effectOn = effect && effect->isEnabled();
    if (effectOn)
        effect->setEnabled(false);
    const QImage onBlack = drawnOver(Qt::black);
    const QImage onWhite = drawnOver(Qt::white);
    if (effectOn)
        effect->setEnabled(true);
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = onBlack.pixel(x, y), b = onWhite.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    }
    return sum / (3.0 * 255.0 * area.width() * area.height());
}

} // namespace testkit
