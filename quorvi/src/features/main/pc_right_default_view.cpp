#include "features/main/pc_right_default_view.h"

#include <QPainter>

namespace quorvi {

PcRightDefaultView::PcRightDefaultView(QWidget *parent)
    : QWidget(parent), m_picture(QStringLiteral(":/assets/common/liquid/images/empty_state.png"))
{
    setObjectName(QStringLiteral("PcRightDefaultView"));
}

QRect PcRightDefaultView::pictureRect() const
{
    const int side = std::max(0, std::min({kPictureSize, width(), height()}));
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void PcRightDefaultView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(), m_picture);
}

} // namespace quorvi
