#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

class QPainter;
class QPainterPath;

class QWidget;

namespace quorvi {

namespace AppColors {
// The fill of glass panels that float over the message list (the voice-room banner, the pinned
// bar, the drag hint's card): rows scroll under them and no blur is taken of rows on the move,
// so it is opaque.
inline const QColor overMessages = QColor(46, 40, 96);
} // namespace AppColors

// What `window` shows in `area` (its own coordinates) over `base`, drawn at a quarter of the size
// and blurred by `sigma` of the window's pixels: the backdrop of a glass surface about to show
// there, taken while that surface is hidden so that it is not drawn into its own backdrop.
QImage blurredWindowArea(QWidget *window, const QRect &area, qreal sigma, QColor base);

// Draws a glass surface's blurred `backdrop` over `box`, inside `shape`; nothing while it has none.
void drawBackdrop(QPainter &p, const QImage &backdrop, const QRectF &box, const QPainterPath &shape);

} // namespace quorvi
