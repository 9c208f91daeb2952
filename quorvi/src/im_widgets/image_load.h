#pragma once

#include "utils/image_utils.h"

namespace quorvi {

struct ImageLoadOptions {
    bool isGroup = false;
    BoxFit fit = BoxFit::cover;
    std::optional<BorderRadius> borderRadius;
    // The source may be a local file of this installation's (a recorded or picked file). Without
    // it a source that is no http(s) address shows the default picture: texts from messages and
    // the server never name a file that is read.
    bool localFile = false;
};

// The picture of a user, a group or a message from a text source: the default avatar when there
// is none, a network picture for an http(s) address, a local file when the caller says the source
// is one of its own, else the default avatar.
class ImageLoad : public QWidget {
    Q_OBJECT
public:
    enum class Source { defaultIcon, network, file };

    using Options = ImageLoadOptions;

    ImageLoad(const std::optional<QString> &source, qreal radius, qreal width, qreal height, Options options = {},
              QWidget *parent = nullptr);

    // Which picture a source text asks for: none, "" or "null" the default one; an http(s) address
    // the network; another text a local file when `localFile`, else the default one.
    static Source sourceKind(const std::optional<QString> &source, bool localFile = false);
    Source kind() const { return m_kind; }
    // The view shown: an AssetImageView (default icon) or a CachedImage.
    QWidget *content() const { return m_content; }

private:
    Source m_kind;
    QWidget *m_content = nullptr;
};

} // namespace quorvi
