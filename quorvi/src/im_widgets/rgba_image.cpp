/*
 * Shows raw RGBA bytes as a picture and builds two small desktop views from bundled images. The
 * constructor starts a coroutine that decodes on a worker thread, then stores the result, asks for
 * a new layout and emits imageChanged. Until then, and after a failed decode, the view paints
 * nothing and its size hint is 0 by 0.
 */
#include "im_widgets/rgba_image.h"

#include "util/detached.h"
#include "utils/image_utils.h"
#include "utils/network_image_loader.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace quorvi {

QImage RgbaImage::decodePixels(const QByteArray &pixels, int width, int height, PixelFormat)
{
    // Widening to 64 bits before multiplying keeps huge sizes from overflowing and slipping past
    // the limit.
    if (width <= 0 || height <= 0 || qint64(width) * height > NetworkImageLoader::kMaxPixels)
        return {};
    const qint64 needed = qint64(width) * height * 4;
    // Surplus bytes are ignored; a 2 by 2 picture needs 16.
    if (pixels.size() < needed)
        return {};
    // A deep copy: the picture owns its pixels once the byte list goes.
    return QImage(reinterpret_cast<const uchar *>(pixels.constData()), width, height, width * 4,
                  QImage::Format_RGBA8888)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

RgbaImage::RgbaImage(QByteArray pixels, int width, int height, PixelFormat pixelFormat, QWidget *parent)
    : QWidget(parent)
    , m_pixels(std::move(pixels))
    , m_width(width)
    , m_height(height)
    , m_pixelFormat(pixelFormat)
{
    fendal::runDetached(_loadImage(), this, QStringLiteral("RgbaImage"));
}

RgbaImage::~RgbaImage()
{
    // The decoded picture is large: released with the view.
    m_image.reset();
}

QCoro::Task<> RgbaImage::_loadImage()
{
    // The widget can be deleted while the coroutine is suspended, so after the wait no member may
    // be touched before self is checked.
    QPointer<RgbaImage> self(this);
    const QByteArray pixels = m_pixels;
    const int w = m_width, h = m_height;
    const PixelFormat format = m_pixelFormat;
    // The job holds its own copies and never reaches into the widget, which may change or go while
    // it runs.
    auto job = [pixels, w, h, format] { return decodePixels(pixels, w, h, format); };
    QFuture<QImage> future = QtConcurrent::run(job);
    QImage decoded = co_await future;
    // Closed meanwhile: the picture is dropped, nothing is rebuilt.
    if (!self || decoded.isNull())
        co_return;
    m_image = std::move(decoded);
    // The raw bytes are dropped only once a picture replaces them.
    m_pixels.clear();
    updateGeometry();
    update();
    Q_EMIT imageChanged();
}

QSize RgbaImage::sizeHint() const
{
    return m_image ? m_image->size() : QSize(0, 0);
}

void RgbaImage::paintEvent(QPaintEvent *)
{
    if (!m_image)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to the widget's whole area, whatever its proportions.
    p.drawImage(rect(), *m_image);
}

PcCommonSearchIcon::PcCommonSearchIcon(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ImageUtils::desktopAssetsImageWebp(QStringLiteral("pc_msg_search"), 20, 20, QColor(Qt::white)));
    setFixedSize(20, 20);
}

PcNoDataView::PcNoDataView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(ImageUtils::assetsLiquidPng(QStringLiteral("empty_state"), {.height = 100, .width = 100}), 0,
                      Qt::AlignHCenter);
    layout->addStretch(1);
    setFixedWidth(167);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

} // namespace quorvi
