/*
 * Geometry and painting helpers for pictures. applyBoxFit turns an image size and a box into two
 * rectangles, the part of the image to take and the place to draw it, so that scaling the first
 * onto the second gives the fit. The other two build a rectangle's outline with separate corner
 * radii and stroke a small picture symbol. They share no state and do not call one another.
 */
#include "utils/image_geometry.h"

#include <QPainter>
#include <algorithm>

namespace quorvi {

FittedRects applyBoxFit(BoxFit fit, QSizeF image, const QRectF &box)
{
    // Keeps zero sizes out of the aspect divisions below.
    if (image.isEmpty() || box.isEmpty())
        return {};
    // Starts from the whole image on the whole box, which is already fill; the other cases shrink
    // one side or both. An image of 400x200 (aspect 2) in a box of 100x100 (aspect 1) gets a
    // target of 100x50 with contain and a source of 200x200 with cover.
    QSizeF source = image;
    QSizeF target = box.size();
    const qreal imageAspect = image.width() / image.height();
    const qreal boxAspect = box.width() / box.height();
    switch (fit) {
    case BoxFit::fill:
        break;
    case BoxFit::contain:
        target = boxAspect > imageAspect ? QSizeF(box.height() * imageAspect, box.height())
                                         : QSizeF(box.width(), box.width() / imageAspect);
        break;
    case BoxFit::cover:
        source = boxAspect > imageAspect ? QSizeF(image.width(), image.width() / boxAspect)
                                         : QSizeF(image.height() * boxAspect, image.height());
        break;
    // The full image width spans the box width: a relatively wider box crops the height as cover
    // does, a narrower one leaves space above and below as contain does. fitHeight mirrors this.
    case BoxFit::fitWidth:
        if (boxAspect > imageAspect) {
            source = QSizeF(image.width(), image.width() / boxAspect);
        } else {
            target = QSizeF(box.width(), box.width() / imageAspect);
        }
        break;
    case BoxFit::fitHeight:
        if (boxAspect > imageAspect) {
            target = QSizeF(box.height() * imageAspect, box.height());
        } else {
            source = QSizeF(image.height() * boxAspect, image.height());
        }
        break;
    case BoxFit::none:
        // Equal sizes mean no scaling; 400x50 in 100x100 shows the middle 100x50 of the image.
        source = QSizeF(std::min(image.width(), box.width()), std::min(image.height(), box.height()));
        target = source;
        break;
    case BoxFit::scaleDown:
        // Never enlarges: an image that fits keeps its size, a larger one shrinks as with contain.
        target = image;
        if (target.width() > box.width() || target.height() > box.height())
            target = boxAspect > imageAspect ? QSizeF(box.height() * imageAspect, box.height())
                                             : QSizeF(box.width(), box.width() / imageAspect);
        break;
    }
    // Both pieces are centred, as the toolkit aligns pictures by default.
    const QRectF sourceRect(QPointF((image.width() - source.width()) / 2, (image.height() - source.height()) / 2), source);
    // The source is in image coordinates from 0, the target in the box's own: 100x50 in a 100x100
    // box at (10, 10) lands at (10, 35).
    const QRectF targetRect(QPointF(box.x() + (box.width() - target.width()) / 2, box.y() + (box.height() - target.height()) / 2),
                            target);
    return {sourceRect, targetRect};
}

QPainterPath BorderRadius::path(const QRectF &rect) const
{
    QPainterPath path;
    if (isZero()) {
        path.addRect(rect);
        return path;
    }
    // Half the shorter side is the largest radius at which neighbouring arcs do not overlap: in
    // 100x40 a radius of 30 becomes 20. std::clamp needs this to be 0 or more, so the rectangle
    // must not have a negative size.
    const qreal most = std::min(rect.width(), rect.height()) / 2;
    const auto r = [most](qreal v) { return std::clamp(v, 0.0, most); };
    const qreal tl = r(topLeft), tr = r(topRight), br = r(bottomRight), bl = r(bottomLeft);
    // Runs clockwise from the top edge. Qt counts arc angles counter-clockwise from three o'clock,
    // hence the sweeps of -90; each arc starts where the line before it ends.
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

void paintPictureGlyph(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0)
        return;
    const QRectF box(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the symbol but stays at least 1 wide: side 24 gives 2, side 6 gives
    // 1.
    QPen pen(color, std::max(1.0, side / 12));
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Insets are fractions of the side, so side 100 gives a frame of 76x64. The shapes below are
    // placed relative to it and scale along.
    const QRectF frame = box.adjusted(side * 0.12, side * 0.18, -side * 0.12, -side * 0.18);
    painter.drawRoundedRect(frame, side * 0.08, side * 0.08);
    painter.drawEllipse(QPointF(frame.left() + frame.width() * 0.7, frame.top() + frame.height() * 0.3), side * 0.06, side * 0.06);
    painter.drawPolyline(QPolygonF{QPointF(frame.left(), frame.bottom() - frame.height() * 0.15),
                                   QPointF(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.45),
                                   QPointF(frame.left() + frame.width() * 0.65, frame.bottom() - frame.height() * 0.1)});
    painter.restore();
}

} // namespace quorvi
