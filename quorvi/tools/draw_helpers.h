// What the asset-drawing tools share: painting one picture into a file, and a rounded pen.
#pragma once

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <functional>

namespace draw_tools {

inline void draw(const QString &path, QSize size, const std::function<void(QPainter &, QRectF)> &paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(QPointF(0, 0), size));
    p.end();
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    image.save(path, nullptr, 90);
}

inline QPen stroke(QColor c, qreal w)
{
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace draw_tools
