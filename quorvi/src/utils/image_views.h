#pragma once

#include "utils/image_geometry.h"
#include "utils/network_image_loader.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace quorvi {

// A picture of the application's assets (":/" + path) with an optional tint, fit and size; a box
// with corners when asked. A missing asset shows the red outlined-picture mark at the given width.
class AssetImageView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QColor> color;
        BoxFit fit = BoxFit::scaleDown;
        std::optional<qreal> width;
        std::optional<qreal> height;
        BorderRadius radius;
    };
    AssetImageView(const QString &path, Options options, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    const Options &options() const { return m_options; }
    bool isLoaded() const
    {
        ensureLoaded();
        return !m_image.isNull();
    }
    QSize sizeHint() const override;

    // The asset's picture (cached); null when it is missing. GUI thread.
    static QImage load(const QString &path);
    // Starts decoding the asset on a worker, for a `load` soon after (a view being built).
    static void prefetch(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Both sides given: the size does not depend on the picture.
    bool hasFixedBox() const;
    void ensureLoaded() const;

    QString m_path;
    Options m_options;
    // Decoded (and tinted) on first need.
    mutable QImage m_image;
    mutable bool m_loaded = false;
};

// A picture from an address: a network address through the picture component (memory and disk
// cache, decoded on workers at a reduced size) or a local file path. Shows the placeholder while
// it loads, keeps the previous picture on screen while a new address loads, and the failure view
// when it cannot be shown.
class CachedImage : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };

    struct Options {
        std::optional<int> cacheHeight;
        std::optional<int> cacheWidth;
        QWidget *errorWidget = nullptr;   // taken over by the view
        BoxFit fit = BoxFit::scaleDown;
        std::optional<qreal> height;
        std::optional<qreal> width;
        std::optional<QString> key;
        QWidget *placeholder = nullptr;   // taken over by the view
        std::optional<BorderRadius> radius;
        // Decoded pixels kept within this many bytes (the picture scaled down to fit); none: no budget.
        std::optional<qint64> maxBytes;
        // The source may be a local file of this installation's (else only an http(s) address loads).
        bool localFile = false;
    };

    // The placeholder colour of network pictures and the corner radius of their boxes.
    static inline const QColor kPlaceholderColor{0xF7, 0xF4, 0xFD};
    static constexpr qreal kDefaultBoxRadius = 5;

    CachedImage(const QString &source, Options options, QWidget *parent = nullptr,
                NetworkImageLoader *loader = nullptr);

    QString source() const { return m_source; }
    // What identifies the picture: the given key, else the address.
    QString key() const { return m_options.key.value_or(m_source); }
    void setSource(const QString &source);
    State state() const { return m_state; }
    const Options &options() const { return m_options; }
    // The decode size asked of the component; the width follows the window unless given.
    NetworkImageLoader::Request request() const;
    // The decoded picture on screen (the previous one while a new address loads).
    QImage image() const { return m_image; }
    QWidget *placeholder() const { return m_options.placeholder; }
    QWidget *errorWidget() const { return m_options.errorWidget; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void start();
    void onFinished(const QString &key, bool ok);
    void showState();
    BorderRadius boxRadius() const;

    QString m_source;
    Options m_options;
    QPointer<NetworkImageLoader> m_loader;
    State m_state = State::loading;
    QString m_pendingKey;
    NetworkImageLoader::Request m_pendingRequest;
    QImage m_image;
    QPixmap m_scaled;
};

// Decode width of a network picture when the caller gives none: 0.75 of the window's width in
// logical units (the primary screen's when the view has no window yet), at least 1.
int defaultDecodeWidth(const QWidget *view);

} // namespace quorvi
