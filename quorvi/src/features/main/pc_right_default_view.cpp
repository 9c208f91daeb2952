/*
 * Shows one fixed picture centred in a pane, shrunk when the pane is too small. The constructor
 * requests it early, the first paint takes it, and later paints reuse a scaled copy.
 */
#include "features/main/pc_right_default_view.h"

#include "utils/image_views.h"

#include <QPainter>

namespace quorvi {

namespace {
const QString kPicture = QStringLiteral("assets/common/liquid/images/empty_state.png");
}

PcRightDefaultView::PcRightDefaultView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PcRightDefaultView"));
    // Decoded beside the page's building; taken at the first paint.
    AssetImageView::prefetch(kPicture);
}

QRect PcRightDefaultView::pictureRect() const
{
    // The outer max turns a negative size into 0, and paintEvent() then skips scaling.
    const int side = std::max(0, std::min({kPictureSize, width(), height()}));
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void PcRightDefaultView::paintEvent(QPaintEvent *)
{
    const QRect target = pictureRect();
    const QSize device = target.size() * devicePixelRatioF();
    if (m_picture.isNull())
        m_picture = AssetImageView::load(kPicture);
    // Compared in device pixels, so a changed pixel ratio also triggers rescaling.
    if (m_scaled.size() != device && !m_picture.isNull() && !device.isEmpty()) {
        // Scaled once per size, not at every paint.
        m_scaled = m_picture.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
    }
    QPainter p(this);
    p.drawImage(target.topLeft(), m_scaled);
}

} // namespace quorvi
