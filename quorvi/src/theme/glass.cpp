#include "theme/glass.h"

#include "theme/styles.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>

namespace quorvi {

QImage blurredWindowArea(QWidget *window, const QRect &area, qreal sigma, QColor base)
{
    if (!window || area.isEmpty())
        return {};
    // The area's top-left lands at the image's origin.
    QImage full(area.size(), QImage::Format_ARGB32_Premultiplied);
    full.fill(base);
    QPainter p(&full);
    window->render(&p, QPoint(), QRegion(area));
    p.end();
    // Blurred at a quarter of the size: the blur hides the lost detail and stays cheap.
    constexpr qreal scale = 0.25;
    const QImage small = full.scaled(std::max(1, int(area.width() * scale)), std::max(1, int(area.height() * scale)),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return blurred(small, sigma * scale);
}

void drawBackdrop(QPainter &p, const QImage &backdrop, const QRectF &box, const QPainterPath &shape)
{
    if (backdrop.isNull())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(shape, Qt::IntersectClip);
    p.drawImage(box, backdrop);
    p.restore();
}

} // namespace quorvi
