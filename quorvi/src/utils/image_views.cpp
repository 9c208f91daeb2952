/*
 * Draws pictures in two widgets, one for assets in the application's resources and one for
 * pictures that come through a loader. An asset goes from the decode cache or a worker's result
 * through an optional tint to a pixmap shared by views of the same look. A CachedImage sends its
 * loader a request, waits for the finished signal with the matching key and moves between loading,
 * loaded and failed, while showState brings child widgets and layout in line. Both share the
 * helpers for fit, clip and size hint. The asset cache has no lock, so load belongs on the GUI
 * thread.
 */
#include "utils/image_views.h"

#include "theme/styles.h"
#include "utils/pictures_in_making.h"

#include <QCache>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <cmath>

namespace quorvi {

namespace {

// Side of the missing-asset mark, in logical units, when no width was given.
constexpr qreal kMissingAssetIconSize = 24;
const QColor kMissingAssetColor(0xF4, 0x43, 0x36);
const QColor kFailureIconColor(0xB8, 0xB5, 0xC4);

// Replaces the picture's colours and keeps its shape: SourceIn weighs the fill by the alpha
// already there. A half-transparent pixel tinted opaque red becomes half-transparent red, and a
// clear one stays clear.
QImage tinted(const QImage &image, const QColor &color)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

// Draws `image` into `box` by `fit`, clipped by `radius`.
void paintFitted(QPainter &p, const QImage &image, const QRectF &box, BoxFit fit, const BorderRadius &radius)
{
    const FittedRects rects = applyBoxFit(fit, image.size(), box);
    if (rects.target.isEmpty())
        return;
    // Keeps the hints and the clip from leaking into what the caller draws next.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip follows the box, not the target: a picture that does not reach the box's corners
    // keeps its own corners square.
    if (!radius.isZero())
        p.setClipPath(radius.path(box));
    p.drawImage(rects.target, image, rects.source);
    p.restore();
}

// Completes a size from the sides given and the picture's own size. A side that is absent or
// negative is worked out by the aspect ratio: width 100 with a 400 x 200 picture gives 100 x 50.
QSize hintFrom(std::optional<qreal> width, std::optional<qreal> height, QSizeF natural)
{
    qreal w = width.value_or(-1), h = height.value_or(-1);
    // With no picture either, this is the invalid size (-1, -1), which Qt layouts read as no
    // preference.
    if (w < 0 && h < 0)
        return natural.toSize();
    // Also keeps the divisions below from meeting a zero side.
    if (natural.isEmpty())
        return QSizeF(std::max<qreal>(w, 0), std::max<qreal>(h, 0)).toSize();
    if (w < 0)
        w = h * natural.width() / natural.height();
    if (h < 0)
        h = w * natural.height() / natural.width();
    return QSizeF(w, h).toSize();
}

} // namespace

// ---- AssetImageView ----

namespace {

// Untinted decoded assets by path. Costs are counted in KiB, so the limit is 32 MiB; the least
// recently used pictures go first.
QCache<QString, QImage> &assetCache()
{
    static QCache<QString, QImage> cache(32 * 1024);
    return cache;
}

// Assets being decoded on a worker, by path.
PicturesInMaking &assetsDecoding()
{
    static PicturesInMaking decoding;
    return decoding;
}

// Runs on the GUI thread from load or on a worker from prefetch, so it must not touch the cache or
// other shared state. A missing asset comes back null.
QImage decodeAsset(const QString &path)
{
    QImage image(QStringLiteral(":/") + path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage AssetImageView::load(const QString &path)
{
    QCache<QString, QImage> &cache = assetCache();
    // The cache owns the object and may delete it at a later insert, so a QImage is returned by
    // value; it shares the pixels.
    if (QImage *hit = cache.object(path))
        return *hit;
    // A result from prefetch is used up here, which saves a second decode.
    std::optional<QImage> decoded = assetsDecoding().take(path);
    const QImage image = decoded ? std::move(*decoded) : decodeAsset(path);
    // A missing asset is not cached, so the next view that asks for it looks again.
    if (image.isNull())
        return {};
    // Cost in KiB, at least 1: 200 x 100 pixels of 4 bytes are 80000 bytes, so 78. QCache deletes
    // at once an object that costs more than the whole limit, hence the return of the local image.
    cache.insert(path, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
    return image;
}

void AssetImageView::prefetch(const QString &path)
{
    if (!onGuiThread() || assetCache().contains(path) || assetsDecoding().contains(path))
        return;
    // The path is captured by value because the job can outlive this call. The result reaches the
    // cache only when load takes it.
    assetsDecoding().start(path, [path] { return decodeAsset(path); });
}

AssetImageView::AssetImageView(const QString &path, Options options, QWidget *parent)
    : QWidget(parent)
    , m_path(path)
    , m_options(std::move(options))
{
    // A box of a given size needs no picture to be laid out: it is decoded on a worker meanwhile
    // and taken when first drawn or asked for.
    if (hasFixedBox())
        prefetch(m_path);
    else
        ensureLoaded();
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a fixed box this reads m_image, so it has to come after ensureLoaded.
    const QSize hint = sizeHint();
    if (m_options.width)
        setFixedWidth(hint.width());
    if (m_options.height)
        setFixedHeight(hint.height());
    // A fixed box may also have a null picture here, still being decoded; the width test leaves it
    // out. A missing asset with no sizes becomes 24 x 24, with only a height of 40 it becomes 24 x
    // 40.
    if (m_image.isNull() && !m_options.width)
        setFixedSize(hint);
}

// A negative side counts as not given, as in hintFrom.
bool AssetImageView::hasFixedBox() const
{
    return m_options.width && m_options.height && *m_options.width >= 0 && *m_options.height >= 0;
}

void AssetImageView::ensureLoaded() const
{
    if (m_loaded)
        return;
    // Set before the result is known, so a missing asset is not looked up again at each repaint.
    m_loaded = true;
    m_image = load(m_path);
    // The tint goes onto a separate image; the cached one keeps its colours for other views.
    if (!m_image.isNull() && m_options.color)
        m_image = tinted(m_image, *m_options.color);
}

QSize AssetImageView::sizeHint() const
{
    if (hasFixedBox())
        return hintFrom(m_options.width, m_options.height, {});
    if (m_image.isNull()) {
        const qreal side = m_options.width.value_or(kMissingAssetIconSize);
        return hintFrom(side, m_options.height.value_or(side), {});
    }
    return hintFrom(m_options.width, m_options.height, m_image.size());
}

void AssetImageView::paintEvent(QPaintEvent *)
{
    ensureLoaded();
    QPainter p(this);
    const QRectF box = rect();
    if (m_image.isNull()) {
        const qreal side = m_options.width.value_or(kMissingAssetIconSize);
        paintPictureGlyph(p, QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), kMissingAssetColor);
        return;
    }
    // Scaled once per size, look and window scale, shared by every view of it (the default avatar
    // of each message row): a scaled draw of a large picture waits on Qt's worker threads.
    const qreal dpr = devicePixelRatioF();
    const QSize device = (box.size() * dpr).toSize();
    const BorderRadius &r = m_options.radius;
    // The key has to name everything that changes the pixels. An option that affects drawing but
    // is left out would make views with different looks share one pixmap.
    const QString key = QStringLiteral("asset|%1|%2|%3x%4|%5|%6,%7,%8,%9|%10")
                            .arg(m_path, m_options.color ? m_options.color->name(QColor::HexArgb) : QString())
                            .arg(device.width())
                            .arg(device.height())
                            .arg(int(m_options.fit))
                            .arg(r.topLeft)
                            .arg(r.topRight)
                            .arg(r.bottomRight)
                            .arg(r.bottomLeft)
                            .arg(dpr);
    // The lambda refers to locals of this call, so it must not be kept for later.
    p.drawPixmap(0, 0, drawnOnce(key, size(), dpr, [&](QPainter &c) { paintFitted(c, m_image, box, m_options.fit, m_options.radius); }));
}

// ---- CachedImage ----

int defaultDecodeWidth(const QWidget *view)
{
    // A view that is its own window has not been placed in one yet, so its width is passed over
    // for the screen's. A window 1366 wide gives 1024 (1024.5 rounded down); without a screen the
    // result is 1.
    int width = 0;
    if (view && view->window() && view->window()->width() > 0 && view->window() != view)
        width = view->window()->width();
    if (width <= 0 && QGuiApplication::primaryScreen())
        width = QGuiApplication::primaryScreen()->geometry().width();
    return std::max(1, int(std::floor(width * 0.75)));
}

CachedImage::CachedImage(const QString &source, Options options, QWidget *parent, NetworkImageLoader *loader)
    : QWidget(parent)
    , m_source(source)
    , m_options(std::move(options))
    , m_loader(loader ? loader : &NetworkImageLoader::instance())
{
    setAttribute(Qt::WA_TranslucentBackground);
    // As children they are destroyed with the view. They stay hidden until showState picks one.
    for (QWidget *child : {m_options.placeholder, m_options.errorWidget}) {
        if (child) {
            child->setParent(this);
            child->hide();
        }
    }
    if (m_options.width)
        setFixedWidth(int(std::lround(*m_options.width)));
    if (m_options.height)
        setFixedHeight(int(std::lround(*m_options.height)));
    // The loader may serve other views too, so their results also arrive here; onFinished tells
    // them apart by key.
    connect(m_loader, &NetworkImageLoader::finished, this, &CachedImage::onFinished);
    // Loading waits for showEvent, so a view that is never shown requests nothing.
    showState();
}

NetworkImageLoader::Request CachedImage::request() const
{
    NetworkImageLoader::Request r{m_source};
    r.localFile = m_options.localFile;
    if (r.isNetwork()) {
        // A cache size below 1 counts as not given.
        r.decodeWidth = m_options.cacheWidth.value_or(0) >= 1 ? *m_options.cacheWidth : defaultDecodeWidth(this);
        r.decodeHeight = m_options.cacheHeight.value_or(0) >= 1 ? *m_options.cacheHeight : 0;
    } else {
        // A local file is decoded as large as the box it is shown in, in its own shape (the fit
        // then places it).
        const qreal dpr = devicePixelRatioF();
        // Rounded up to whole device pixels: 100.5 at a ratio of 1.25 is 125.625, so 126.
        r.decodeWidth = m_options.width ? std::max(1, int(std::ceil(*m_options.width * dpr))) : 0;
        r.decodeHeight = m_options.height ? std::max(1, int(std::ceil(*m_options.height * dpr))) : 0;
        r.cover = true;
    }
    r.maxBytes = m_options.maxBytes.value_or(0);
    return r;
}

void CachedImage::setSource(const QString &source)
{
    if (source == m_source)
        return;
    m_source = source;
    // With the key gone, onFinished ignores a late result for the old source.
    m_pendingKey.clear();
    if (isVisible())
        start();
}

void CachedImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A load under way is not started twice, while a failed one is tried again when the view is
    // next shown.
    if (m_pendingKey.isEmpty() && (m_state != State::loaded || m_image.isNull()))
        start();
}

void CachedImage::start()
{
    // m_loader is a QPointer: a loader destroyed before the view reads as null here.
    if (m_source.isEmpty() || !m_loader) {
        m_state = State::failed;
        showState();
        return;
    }
    const NetworkImageLoader::Request r = request();
    // A picture already in memory goes up at once, without passing through the placeholder.
    const QImage hit = m_loader->cached(r);
    if (!hit.isNull()) {
        m_image = hit;
        m_scaled = {};
        m_state = State::loaded;
        m_pendingKey.clear();
        showState();
        return;
    }
    // The previous picture stays while the new one loads.
    m_state = State::loading;
    // Stored before load is called, so a finished signal sent during that call already finds its
    // key.
    m_pendingKey = r.key();
    m_pendingRequest = r;
    showState();
    m_loader->load(r);
}

void CachedImage::onFinished(const QString &key, bool ok)
{
    if (key != m_pendingKey)
        return;
    m_pendingKey.clear();
    if (ok) {
        // Uses the stored request, since a new one could carry another decode size if the window's
        // width has changed meanwhile.
        m_image = m_loader->cached(m_pendingRequest);
        m_scaled = {};
        // The signal brings no picture, so one that the loader no longer holds counts as failed.
        m_state = m_image.isNull() ? State::failed : State::loaded;
    } else {
        m_image = {};
        m_scaled = {};
        m_state = State::failed;
    }
    showState();
}

void CachedImage::showState()
{
    // While an earlier picture is still held, neither child widget covers it.
    const bool showImage = !m_image.isNull();
    if (m_options.placeholder)
        m_options.placeholder->setVisible(!showImage && m_state == State::loading);
    if (m_options.errorWidget)
        m_options.errorWidget->setVisible(!showImage && m_state == State::failed);
    for (QWidget *child : {m_options.placeholder, m_options.errorWidget}) {
        if (child)
            child->setGeometry(rect());
    }
    // The size hint depends on the picture, so the layout has to ask again.
    updateGeometry();
    update();
}

BorderRadius CachedImage::boxRadius() const
{
    return m_options.radius.value_or(BorderRadius::circular(kDefaultBoxRadius));
}

QSize CachedImage::sizeHint() const
{
    QSizeF natural;
    // In logical units: 400 pixels at a ratio of 2 count as 200.
    if (!m_image.isNull())
        natural = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    return hintFrom(m_options.width, m_options.height, natural);
}

void CachedImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scaled = {};
    // No layout manages these children, so they follow the view's size by hand.
    for (QWidget *child : {m_options.placeholder, m_options.errorWidget}) {
        if (child)
            child->setGeometry(rect());
    }
}

void CachedImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box = rect();
    if (!m_image.isNull()) {
        // Scaled once per size: repaints only copy pixels.
        const qreal dpr = devicePixelRatioF();
        const QSize device = (box.size() * dpr).toSize();
        // The comparison in device pixels also catches a changed window scale, which need not
        // bring a resize: a 100 x 50 box needs 150 x 75 at 1.5.
        if (m_scaled.isNull() || m_scaled.size() != device) {
            QImage canvas(device, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter c(&canvas);
            // Lets paintFitted work in the box's logical units on a canvas of device pixels.
            c.scale(dpr, dpr);
            paintFitted(c, m_image, box, m_options.fit, m_options.radius.value_or(BorderRadius{}));
            c.end();
            m_scaled = QPixmap::fromImage(canvas);
            m_scaled.setDevicePixelRatio(dpr);
        }
        p.drawPixmap(0, 0, m_scaled);
        return;
    }
    // The child widget shows this state, so nothing is painted beneath it.
    if ((m_state == State::loading && m_options.placeholder) || (m_state == State::failed && m_options.errorWidget))
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(boxRadius().path(box), kPlaceholderColor);
    if (m_state == State::failed) {
        constexpr qreal icon = 24;
        paintPictureGlyph(p, QRectF(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), kFailureIconColor);
    }
}

} // namespace quorvi
