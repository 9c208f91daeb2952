/*
 * Picks one of three picture views from a source text and shows it, clipped and at a fixed size,
 * as the widget's content. sourceKind decides first, and the constructor then builds the matching
 * view.
 */
#include "im_widgets/image_load.h"

#include <QVBoxLayout>

namespace quorvi {

ImageLoad::Source ImageLoad::sourceKind(const std::optional<QString> &source, bool localFile)
{
    if (!source || source->isEmpty() || *source == QLatin1String("null"))
        return Source::defaultIcon;
    // Tested before localFile, so an http(s) address goes to the network even when local files are
    // allowed.
    if (NetworkImageLoader::isWebAddress(*source))
        return Source::network;
    return localFile ? Source::file : Source::defaultIcon;
}

ImageLoad::ImageLoad(const std::optional<QString> &source, qreal radius, qreal width, qreal height, Options options,
                     QWidget *parent)
    : QWidget(parent)
    , m_kind(sourceKind(source, options.localFile))
{
    // The clip of the whole view: the given corners, else `radius` on all four.
    const BorderRadius clip = options.borderRadius.value_or(BorderRadius::circular(radius));
    switch (m_kind) {
    case Source::defaultIcon:
        m_content = ImageUtils::defaultIcon(options.isGroup, height, width, nullptr, clip);
        break;
    case Source::network: {
        ImageUtils::NetworkOptions o;
        o.fit = BoxFit::cover;
        o.radius = radius;
        o.borderRadius = clip;
        o.width = width;
        o.height = height;
        // The picture for a failed download gets the same size and corners, so the outline stays.
        o.errorWidget = ImageUtils::defaultIcon(options.isGroup, height, width, nullptr, clip);
        m_content = ImageUtils::lowMemoryNetworkImage(*source, o);
        break;
    }
    case Source::file:
        m_content = ImageUtils::assetsImageFile(*source, height, width, nullptr, options.fit, clip);
        break;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    // toSize rounds: 40.6 x 40.4 becomes 41 x 40.
    setFixedSize(QSizeF(width, height).toSize());
}

} // namespace quorvi
