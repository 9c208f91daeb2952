#pragma once

#include <QtGlobal>

class QImage;

namespace quorvi {

// Blurs `image` in its own memory (three box passes approximate a Gaussian of `sigma` pixels);
// it ends premultiplied ARGB32. `blurred` (theme/styles.h) is the copying form.
void blurInPlace(QImage &image, qreal sigma);

} // namespace quorvi
