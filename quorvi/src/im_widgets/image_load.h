#pragma once

#include "utils/image_utils.h"

namespace quorvi {

struct ImageLoadOptions {
    bool isGroup = false;
    BoxFit fit = BoxFit::cover;
    std::optional<BorderRadius> borderRadius;
};

// The picture of a user, a group or a message from a text source: the default avatar when there
// is none, a network picture for an address, else a local file.
class ImageLoad : public QWidget {
    Q_OBJECT
public:
    enum class Source { defaultIcon, network, file };

    using Options = ImageLoadOptions;

    ImageLoad(const std::optional<QString> &source, qreal radius, qreal width, qreal height, Options options = {},
              QWidget *parent = nullptr);

    // Which picture a source text asks for: none, "" or "null" the default one; "http…" the network.
    static Source sourceKind(const std::optional<QString> &source);
    Source kind() const { return m_kind; }
    // The view shown: an AssetImageView (default icon) or a CachedImage.
    QWidget *content() const { return m_content; }

private:
    Source m_kind;
    QWidget *m_content = nullptr;
};

} // namespace quorvi
