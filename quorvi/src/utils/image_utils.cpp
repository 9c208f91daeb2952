/*
 * Turns short picture names and option sets into ready views: AssetImageView for bundled assets,
 * CachedImage for network addresses and local files. The path builders join a fixed folder, the
 * name and an extension, and the named asset calls send the result through one local helper that
 * copies the options across. No state is kept between calls. The new view belongs to the parent
 * passed in; with a null parent the caller has to place or delete it.
 */
#include "utils/image_utils.h"

namespace quorvi {

namespace {

AssetImageView *asset(const QString &path, const ImageUtils::AssetOptions &o, QWidget *parent)
{
    // Corner radii are not copied, so views made here keep square corners.
    return new AssetImageView(path, {.color = o.color, .fit = o.fit, .width = o.width, .height = o.height}, parent);
}

} // namespace

QString ImageUtils::imageWebpResStr(const QString &name)
{
    return QStringLiteral("assets/common/images/") + name + QStringLiteral(".webp");
}
QString ImageUtils::imagePngResStr(const QString &name)
{
    return QStringLiteral("assets/common/images/") + name + QStringLiteral(".png");
}
QString ImageUtils::liquidPngResStr(const QString &name)
{
    return QStringLiteral("assets/common/liquid/images/") + name + QStringLiteral(".png");
}
QString ImageUtils::desktopWebpImageResStr(const QString &name)
{
    return QStringLiteral("assets/desktop/images/") + name + QStringLiteral(".webp");
}
QString ImageUtils::desktopImagePngResStr(const QString &name)
{
    return QStringLiteral("assets/desktop/images/") + name + QStringLiteral(".png");
}

AssetImageView *ImageUtils::assetsImageWebp(const QString &name, AssetOptions options, QWidget *parent)
{
    return asset(imageWebpResStr(name), options, parent);
}

AssetImageView *ImageUtils::assetsImagePng(const QString &name, AssetOptions options, QWidget *parent)
{
    return asset(imagePngResStr(name), options, parent);
}

AssetImageView *ImageUtils::assetsLiquidPng(const QString &name, AssetOptions options, QWidget *parent)
{
    // The options are this call's own copy, so dropping the colour leaves the caller's set as it
    // was.
    options.color.reset();
    return asset(liquidPngResStr(name), options, parent);
}

AssetImageView *ImageUtils::desktopAssetsImageWebp(const QString &name, qreal height, qreal width,
                                                   std::optional<QColor> color, QWidget *parent)
{
    // The fit is not named here and stays scaleDown. With both sides given as non-negative
    // numbers, the view can start decoding on a worker.
    return asset(desktopWebpImageResStr(name), {.color = color, .height = height, .width = width}, parent);
}

AssetImageView *ImageUtils::desktopAssetsImagePng(const QString &name, QWidget *parent)
{
    return asset(desktopImagePngResStr(name), {.color = QColor(Qt::white), .height = 22, .width = 86}, parent);
}

CachedImage *ImageUtils::lowMemoryNetworkImage(const QString &address, NetworkOptions o, QWidget *parent)
{
    // The single radius has to become four corners: 8 turns into {8, 8, 8, 8}. localFile stays
    // false and maxBytes stays empty.
    CachedImage::Options options;
    options.cacheHeight = o.cacheHeight;
    options.cacheWidth = o.cacheWidth;
    options.errorWidget = o.errorWidget;
    options.fit = o.fit;
    options.height = o.height;
    options.width = o.width;
    options.key = o.key;
    options.placeholder = o.placeholder;
    // Only an absent radius gives the boxes their 5; 0 squares them too.
    if (o.borderRadius)
        options.radius = o.borderRadius;
    else if (o.radius)
        options.radius = BorderRadius::circular(*o.radius);
    return new CachedImage(address, options, parent);
}

CachedImage *ImageUtils::networkImage(const QString &address, QWidget *parent)
{
    // The 12s set the box only. cacheWidth stays empty, so the decode width still comes from
    // defaultDecodeWidth.
    return lowMemoryNetworkImage(address, {.height = 12, .width = 12}, parent);
}

CachedImage *ImageUtils::assetsImageFile(const QString &path, qreal height, qreal width, QWidget *parent, BoxFit fit,
                                         BorderRadius radius)
{
    CachedImage::Options options;
    options.fit = fit;
    options.height = height;
    options.width = width;
    // Set even when all corners are 0: the optional then holds a value, and boxRadius gives square
    // boxes instead of its default of 5.
    options.radius = radius;
    options.localFile = true;
    return new CachedImage(path, options, parent);
}

AssetImageView *ImageUtils::defaultIcon(bool isGroup, qreal height, qreal width, QWidget *parent,
                                        std::optional<BorderRadius> radius)
{
    const QString name = isGroup ? QStringLiteral("login_avatar_group") : QStringLiteral("login_avatar");
    // The 5 applies only when no radius was passed; a passed radius of zeros keeps the corners
    // square.
    return new AssetImageView(imagePngResStr(name),
                              {.fit = BoxFit::cover, .width = width, .height = height,
                               .radius = radius.value_or(BorderRadius::circular(5))},
                              parent);
}

} // namespace quorvi
