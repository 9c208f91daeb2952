/*
 * Paints avatars with rounded corners and remembers the finished pixmaps, so that repainting a row
 * is mostly a copy. paint() tries the rounded cache, then known failures, then the loader's own
 * cache, and otherwise draws a placeholder and starts a load. When that load ends, changed() is
 * emitted; nothing is painted from there, so the owner has to repaint. The sets of waiting and
 * failed keys link the two halves.
 */
#include "im_widgets/avatar_painter.h"

#include "im_widgets/image_load.h"
#include "utils/image_views.h"
#include "utils/image_utils.h"

#include <QPainter>
#include <cmath>

namespace quorvi {

AvatarPainter::AvatarPainter(QObject *parent, NetworkImageLoader *loader)
    : QObject(parent)
    , m_loader(loader ? loader : &NetworkImageLoader::instance())
    , m_rounded(16 * 1024)
{
    // The pictures of rows without an avatar: decoded beside the building of the list.
    for (const QString &name : {QStringLiteral("login_avatar"), QStringLiteral("login_avatar_group")})
        AssetImageView::prefetch(ImageUtils::imagePngResStr(name));
    connect(m_loader, &NetworkImageLoader::finished, this, [this](const QString &key, bool ok) {
        // The loader reports loads requested by others too; only keys this painter is waiting for
        // pass, and each is taken out as it arrives.
        if (!m_waiting.remove(key))
            return;
        // From now on paint() draws the default picture for this key instead of asking the loader
        // again.
        if (!ok)
            m_failed.insert(key);
        Q_EMIT changed();
    });
}

QPixmap AvatarPainter::rounded(const QString &cacheKey, const QImage &image, QSize device, qreal radius, qreal dpr)
{
    if (QPixmap *hit = m_rounded.object(cacheKey))
        return *hit;
    QImage canvas(device, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner block ends the painter before the canvas is turned into a pixmap.
        QPainter c(&canvas);
        c.setRenderHint(QPainter::Antialiasing);
        c.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(QPointF(0, 0), QSizeF(device));
        // The canvas is measured in device pixels, so the radius is scaled as well: 8 at a ratio
        // of 2 clips with 16.
        c.setClipPath(BorderRadius::circular(radius * dpr).path(box));
        const FittedRects r = applyBoxFit(BoxFit::cover, image.size(), box);
        c.drawImage(r.target, image, r.source);
    }
    return keep(cacheKey, canvas, dpr);
}

QPixmap AvatarPainter::keep(const QString &key, const QImage &canvas, qreal dpr)
{
    QPixmap pixmap = QPixmap::fromImage(canvas);
    // With the ratio set, an 80 pixel wide pixmap at a ratio of 2 covers 40 units when drawn at a
    // point.
    pixmap.setDevicePixelRatio(dpr);
    // The cost is in KiB, which makes the cache limit of 16 * 1024 equal 16 MiB; an 80 x 80 canvas
    // costs 25. Tiny canvases count as 1 so that none is free. The cache owns its copy and may
    // drop it at once, so the local pixmap is returned.
    m_rounded.insert(key, new QPixmap(pixmap), std::max(1, int(canvas.sizeInBytes() / 1024)));
    return pixmap;
}

QPixmap AvatarPainter::placeholder(QSize device, qreal radius, qreal dpr)
{
    // Kept once per size: a list's first frame draws one for every row, and filling the round
    // shape each time costs far more than copying it.
    const QString key = QStringLiteral("placeholder %1x%2 r%3").arg(device.width()).arg(device.height()).arg(radius * dpr);
    if (QPixmap *hit = m_rounded.object(key))
        return *hit;
    QImage canvas(device, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter c(&canvas);
        c.setRenderHint(QPainter::Antialiasing);
        c.fillPath(BorderRadius::circular(radius * dpr).path(QRectF(QPointF(0, 0), QSizeF(device))), CachedImage::kPlaceholderColor);
    }
    return keep(key, canvas, dpr);
}

void AvatarPainter::paint(QPainter &painter, const QRectF &rect, const QString &source, qreal radius, bool isGroup,
                          qreal dpr, bool localFile)
{
    // An empty rectangle ends here, before any load is started.
    const QSize device = (rect.size() * dpr).toSize();
    if (device.isEmpty())
        return;
    // Whole pixels: a copy to a fractional place is a smoothed, far slower draw.
    const QPoint at = rect.topLeft().toPoint();
    const auto drawDefault = [&] {
        const QString path = ImageUtils::imagePngResStr(isGroup ? QStringLiteral("login_avatar_group")
                                                                : QStringLiteral("login_avatar"));
        const QImage image = AssetImageView::load(path);
        if (!image.isNull())
            painter.drawPixmap(at, rounded(QStringLiteral("asset %1 %2x%3 %4").arg(path).arg(device.width())
                                                           .arg(device.height()).arg(radius),
                                                       image, device, radius, dpr));
    };
    // Sources that stand for the default icon never reach the loader.
    if (ImageLoad::sourceKind(source, localFile) == ImageLoad::Source::defaultIcon) {
        drawDefault();
        return;
    }
    // Decoded at the drawn size: a list keeps only small pictures in memory.
    NetworkImageLoader::Request request{source, device.width(), device.height(), true};
    request.localFile = localFile;
    const QString key = request.key();
    const QString roundedKey = key + QStringLiteral(" r%1").arg(radius);
    // A hit here needs neither the loader nor the decoded image.
    if (QPixmap *hit = m_rounded.object(roundedKey)) {
        painter.drawPixmap(at, *hit);
        return;
    }
    if (m_failed.contains(key)) {
        drawDefault();
        return;
    }
    const QImage image = m_loader->cached(request);
    if (!image.isNull()) {
        painter.drawPixmap(at, rounded(roundedKey, image, device, radius, dpr));
        return;
    }
    painter.drawPixmap(at, placeholder(device, radius, dpr));
    // The key is noted before load(), so a finish reported during that call would still be
    // recognised. Repaints while waiting leave a single entry.
    m_waiting.insert(key);
    m_loader->load(request);
}

} // namespace quorvi
