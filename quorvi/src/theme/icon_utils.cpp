/*
 * Draws SVG icons from the Qt resources in two ways: as a widget that paints itself, and as tinted
 * images for code that does its own painting. The widget reads the file's bytes when built, parses
 * them on first need and paints from a pixmap in Qt's shared cache, rendering it on a miss. Both
 * ways tint by drawing the icon on a transparent image and then filling over it with SourceIn. A
 * file that can't be opened gives a transparent picture, not an error.
 */
#include "theme/icon_utils.h"

#include "utils/image_views.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace quorvi {

SvgIconView::SvgIconView(const QString &path, Options options, QWidget *parent)
    : QWidget(parent), m_path(path), m_options(std::move(options))
{
    QFile file(QStringLiteral(":/") + path);
    if (file.open(QIODevice::ReadOnly))
        m_data = file.readAll();
    // Fixed when both sides are given. With one alone, sizeHint takes the other from the file's
    // natural size, without keeping proportions.
    if (m_options.width && m_options.height)
        setFixedSize(QSizeF(*m_options.width, *m_options.height).toSize());
    setAttribute(Qt::WA_TranslucentBackground);
}

void SvgIconView::parse() const
{
    if (m_parsed)
        return;
    // Set before the checks, so that an empty or invalid file is not parsed again on each call.
    m_parsed = true;
    if (m_data.isEmpty())
        return;
    QSvgRenderer renderer(m_data);
    m_loaded = renderer.isValid();
    m_natural = renderer.defaultSize();
}

bool SvgIconView::isLoaded() const
{
    parse();
    return m_loaded;
}

void SvgIconView::setColor(std::optional<QColor> color)
{
    m_options.color = color;
    // paintEvent doesn't compare colours: the null pixmap fails its size check and makes it look
    // up the new colour's key.
    m_drawn = QPixmap();
    update();
}

QSize SvgIconView::sizeHint() const
{
    if (!m_options.width || !m_options.height)
        parse();
    const qreal w = m_options.width.value_or(m_natural.width());
    const qreal h = m_options.height.value_or(m_natural.height());
    return QSizeF(w, h).toSize();
}

QImage SvgIconView::render(QSize size) const
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!isLoaded() || size.isEmpty())
        return image;
    QSvgRenderer renderer(m_data);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter p(&image);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    if (m_options.color) {
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), *m_options.color);
    }
    return image;
}

void SvgIconView::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * dpr).toSize();
    // Sizes are in device pixels: 24 at a ratio of 1.5 is drawn 36 wide. The ratio is compared as
    // well, because 48 at 1 and 24 at 2 both come to 48.
    if (m_drawn.size() != device || m_drawn.devicePixelRatio() != dpr) {
        const QString key = QStringLiteral("svg-icon:%1:%2x%3:%4:%5")
                                .arg(m_path)
                                .arg(device.width())
                                .arg(device.height())
                                .arg(m_options.color ? m_options.color->name(QColor::HexArgb) : QString())
                                .arg(dpr);
        if (!QPixmapCache::find(key, &m_drawn)) {
            m_drawn = QPixmap::fromImage(render(device));
            m_drawn.setDevicePixelRatio(dpr);
            QPixmapCache::insert(key, m_drawn);
        }
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_drawn);
}

QString IconUtils::sfIconResStr(const QString &name)
{
    return QStringLiteral("assets/common/liquid/icons/") + name + QStringLiteral(".svg");
}

QString IconUtils::iconResStr(const QString &name)
{
    return QStringLiteral("assets/common/images/") + name + QStringLiteral(".svg");
}

SvgIconView *IconUtils::assetsSFIcon(const QString &name, Options o, QWidget *parent)
{
    // The two Options types declare width and height in opposite order, so the values are passed
    // by name; a positional copy would swap them.
    return new SvgIconView(sfIconResStr(name), {o.color, o.width, o.height}, parent);
}

SvgIconView *IconUtils::assetsIcon(const QString &name, Options o, QWidget *parent)
{
    return new SvgIconView(iconResStr(name), {o.color, o.width, o.height}, parent);
}

QWidget *IconUtils::assetsSFIconPng(QWidget *parent)
{
    return new AssetImageView(kErrorPicture, AssetImageView::Options{.color = QColor(Qt::red)}, parent);
}

QImage IconUtils::tintedSFIcon(const QString &name, int size, const QColor &color)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFile file(QStringLiteral(":/") + sfIconResStr(name));
    if (!file.open(QIODevice::ReadOnly))
        return image;
    QSvgRenderer renderer(file.readAll());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Unlike SvgIconView::render, no aspect mode is set, so an icon that isn't square is stretched
    // to the square.
    renderer.render(&p, QRectF(0, 0, size, size));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

QPixmap TintedIconCache::icon(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + color.name(QColor::HexArgb)
        + QLatin1Char('/') + QString::number(devicePixelRatio);
    auto found = m_icons.constFind(key);
    if (found == m_icons.constEnd()) {
        // `size` is in logical pixels, the image in device pixels: 18 at a ratio of 1.5 is drawn
        // 27 square and, with the ratio set on it, still paints as 18.
        QPixmap pixmap = QPixmap::fromImage(IconUtils::tintedSFIcon(name, qRound(size * devicePixelRatio), color));
        pixmap.setDevicePixelRatio(devicePixelRatio);
        found = m_icons.insert(key, pixmap);
    }
    return *found;
}

} // namespace quorvi
