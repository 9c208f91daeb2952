#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace quorvi {

// How a picture fills its box.
enum class BoxFit { fill, contain, cover, fitWidth, fitHeight, none, scaleDown };

// The part of a picture of `image` size that is drawn and where it lands in `box`.
struct FittedRects {
    QRectF source;
    QRectF target;
};
FittedRects applyBoxFit(BoxFit fit, QSizeF image, const QRectF &box);

// Corner radii of a clip, one per corner.
struct BorderRadius {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    static BorderRadius circular(qreal r) { return {r, r, r, r}; }
    bool isZero() const { return topLeft <= 0 && topRight <= 0 && bottomRight <= 0 && bottomLeft <= 0; }
    bool operator==(const BorderRadius &) const = default;
    // The outline of `rect` with these corners (each at most half the shorter side).
    QPainterPath path(const QRectF &rect) const;
};

// The outlined-picture mark drawn where a picture cannot be shown.
void paintPictureGlyph(QPainter &painter, const QRectF &rect, const QColor &color);

} // namespace quorvi
