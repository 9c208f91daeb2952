#pragma once

#include "utils/image_views.h"

namespace quorvi {

struct ImageAssetOptions {
    std::optional<QColor> color;
    BoxFit fit = BoxFit::scaleDown;
    std::optional<qreal> height;
    std::optional<qreal> width;
};

struct NetworkImageOptions {
    std::optional<int> cacheHeight;
    std::optional<int> cacheWidth;
    QWidget *errorWidget = nullptr;
    BoxFit fit = BoxFit::scaleDown;
    std::optional<qreal> height;
    std::optional<QString> key;
    QWidget *placeholder = nullptr;
    std::optional<qreal> radius;
    std::optional<qreal> width;
    // Per-corner radii in place of `radius` (the clip of ImageLoad).
    std::optional<BorderRadius> borderRadius;
};

// The application's pictures: assets by short name, network pictures decoded at a reduced size,
// pictures of local files and the default avatar. Each call makes a view.
class ImageUtils {
public:
    static QString imageWebpResStr(const QString &name);
    static QString imagePngResStr(const QString &name);
    static QString liquidPngResStr(const QString &name);
    static QString desktopWebpImageResStr(const QString &name);
    static QString desktopImagePngResStr(const QString &name);

    using AssetOptions = ImageAssetOptions;
    static AssetImageView *assetsImageWebp(const QString &name, AssetOptions options = {}, QWidget *parent = nullptr);
    static AssetImageView *assetsImagePng(const QString &name, AssetOptions options = {}, QWidget *parent = nullptr);
    // Never tinted: a colour in `options` is ignored.
    static AssetImageView *assetsLiquidPng(const QString &name, AssetOptions options = {}, QWidget *parent = nullptr);
    // The first number is the height.
    static AssetImageView *desktopAssetsImageWebp(const QString &name, qreal height, qreal width,
                                                  std::optional<QColor> color = {}, QWidget *parent = nullptr);
    // Tinted white, 86 wide and 22 high.
    static AssetImageView *desktopAssetsImagePng(const QString &name, QWidget *parent = nullptr);

    // A network picture decoded at `cacheWidth` (else 0.75 of the window's width) and
    // `cacheHeight` (else by the picture's aspect ratio); `radius` rounds the picture (none when
    // absent or 0) and the placeholder and failure boxes (5 when absent).
    using NetworkOptions = NetworkImageOptions;
    static CachedImage *lowMemoryNetworkImage(const QString &address, NetworkOptions options = {},
                                              QWidget *parent = nullptr);
    // 12 x 12.
    static CachedImage *networkImage(const QString &address, QWidget *parent = nullptr);
    // The picture of a local file of this installation's at the given size (never a path from outside).
    static CachedImage *assetsImageFile(const QString &path, qreal height, qreal width, QWidget *parent = nullptr,
                                        BoxFit fit = BoxFit::scaleDown, BorderRadius radius = {});
    // "login_avatar_group" for a group, else "login_avatar": filling a box with corners of 5.
    static AssetImageView *defaultIcon(bool isGroup, qreal height, qreal width, QWidget *parent = nullptr,
                                       std::optional<BorderRadius> radius = {});
};

} // namespace quorvi
