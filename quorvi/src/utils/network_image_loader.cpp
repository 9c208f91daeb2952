#include "utils/network_image_loader.h"

#include "file/network_image_cache.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent>
#include <cmath>

namespace quorvi {

namespace {

// The bytes of a local picture, or nothing when it is missing, not a regular file or too large.
QByteArray readLocal(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > NetworkImageLoader::kMaxEncodedBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(NetworkImageLoader::kMaxEncodedBytes + 1);
}

} // namespace

QString NetworkImageLoader::Request::key() const
{
    const QString budget = maxBytes > 0 ? QStringLiteral("b") + QString::number(maxBytes) : QString();
    // A file read for its owner is never handed to a request that only names the same path.
    return QStringLiteral("%1x%2%3%4%5 ")
               .arg(decodeWidth)
               .arg(decodeHeight)
               .arg(cover ? QStringLiteral("c") : QString(), budget, localFile ? QStringLiteral("f") : QString())
           + source;
}

bool NetworkImageLoader::isWebAddress(const QString &source)
{
    if (!source.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        return false;
    // As the disk cache reads it.
    const QUrl url(source);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

NetworkImageLoader &NetworkImageLoader::instance()
{
    static NetworkImageLoader *loader = new NetworkImageLoader(QCoreApplication::instance());
    return *loader;
}

NetworkImageLoader::NetworkImageLoader(QObject *parent)
    : QObject(parent)
{
    m_memory.setMaxCost(int(kMemoryBudgetBytes / 1024));
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
}

NetworkImageLoader::~NetworkImageLoader()
{
    m_pool.waitForDone();
}

QImage NetworkImageLoader::cached(const Request &request)
{
    if (QImage *image = m_memory.object(request.key()))
        return *image;
    return {};
}

void NetworkImageLoader::load(const Request &request)
{
    if (request.source.isEmpty() || m_loading.contains(request.key()) || m_memory.contains(request.key()))
        return;
    if (!request.localFile && !request.isNetwork()) {
        // A path nobody here chose: nothing of it is read; it fails as the loads do, later.
        QMetaObject::invokeMethod(this, [this, key = request.key()] { Q_EMIT finished(key, false); }, Qt::QueuedConnection);
        return;
    }
    m_loading.insert(request.key());
    fendal::runDetached(run(request), this, QStringLiteral("NetworkImageLoader"));
}

QCoro::Task<> NetworkImageLoader::run(Request request)
{
    QPointer<NetworkImageLoader> self(this);
    QImage image;
    // Futures and closures are named before they are awaited (GCC 12 destroys temporaries made
    // inside a co_await expression twice).
    const int w = request.decodeWidth, h = request.decodeHeight;
    const bool cover = request.cover;
    const qint64 budget = request.maxBytes;
    const bool network = request.isNetwork();
    std::optional<QString> file = network ? fendal::NetworkImageCache::cachedFile(request.source)
                                          : std::optional<QString>(request.source);
    if (file) {
        // Read and decode on a worker: neither touches the event loop.
        const QString path = *file;
        auto job = [path, w, h, cover, budget] { return decode(readLocal(path), w, h, cover, budget); };
        QFuture<QImage> future = QtConcurrent::run(&m_pool, job);
        image = co_await future;
    } else if (network) {
        QByteArray bytes;
        try {
            QCoro::Task<QByteArray> download = fendal::NetworkImageCache::fetch(request.source);
            bytes = co_await download;
        } catch (...) {
            fendal::dropFailure("NetworkImageLoader");
            bytes.clear();
        }
        if (self && !bytes.isEmpty()) {
            auto job = [bytes, w, h, cover, budget] { return decode(bytes, w, h, cover, budget); };
            QFuture<QImage> future = QtConcurrent::run(&m_pool, job);
            image = co_await future;
        }
    }
    if (!self)
        co_return;
    const QString key = request.key();
    m_loading.remove(key);
    if (image.isNull()) {
        evict(request.source);
        Q_EMIT finished(key, false);
        co_return;
    }
    m_memory.insert(key, new QImage(image), int(std::max<qint64>(1, image.sizeInBytes() / 1024)));
    Q_EMIT finished(key, true);
}

void NetworkImageLoader::evict(const QString &source)
{
    const QString suffix = QLatin1Char(' ') + source;
    for (const QString &key : m_memory.keys()) {
        if (key.endsWith(suffix) && key.indexOf(QLatin1Char(' ')) == key.size() - suffix.size())
            m_memory.remove(key);
    }
    if (isWebAddress(source))
        QFile::remove(fendal::NetworkImageCache::cachePathFor(source));
}

void NetworkImageLoader::clear()
{
    m_memory.clear();
}

QSize NetworkImageLoader::decodeSizeFor(QSize natural, int decodeWidth, int decodeHeight, bool cover, qint64 maxBytes)
{
    if (natural.isEmpty())
        return {};
    const QSize sized = sideSizeFor(natural, decodeWidth, decodeHeight, cover);
    if (maxBytes <= 0 || qint64(sized.width()) * sized.height() * 4 <= maxBytes)
        return sized;
    // Both sides shrink by one factor until the pixels fit the budget.
    const double factor = std::sqrt(double(maxBytes) / (4.0 * double(sized.width()) * double(sized.height())));
    QSize fitted(std::max(1, int(std::floor(sized.width() * factor))), std::max(1, int(std::floor(sized.height() * factor))));
    while (qint64(fitted.width()) * fitted.height() * 4 > maxBytes && (fitted.width() > 1 || fitted.height() > 1)) {
        if (fitted.width() >= fitted.height())
            fitted.setWidth(std::max(1, fitted.width() - 1));
        else
            fitted.setHeight(std::max(1, fitted.height() - 1));
    }
    return fitted;
}

QSize NetworkImageLoader::sideSizeFor(QSize natural, int decodeWidth, int decodeHeight, bool cover)
{
    if (cover && decodeWidth >= 1 && decodeHeight >= 1) {
        // The side that needs the larger share decides; the other follows the picture's shape.
        if (double(decodeWidth) / natural.width() >= double(decodeHeight) / natural.height())
            decodeHeight = 0;
        else
            decodeWidth = 0;
    }
    // Never larger than the picture: a small avatar is not blown up to the window's width.
    const int w = decodeWidth >= 1 ? std::min(decodeWidth, natural.width()) : 0;
    const int h = decodeHeight >= 1 ? std::min(decodeHeight, natural.height()) : 0;
    if (w && h)
        return {w, h};
    if (w)
        return {w, std::max(1, int(std::lround(double(natural.height()) * w / natural.width())))};
    if (h)
        return {std::max(1, int(std::lround(double(natural.width()) * h / natural.height()))), h};
    return natural;
}

QImage NetworkImageLoader::decode(const QByteArray &bytes, int decodeWidth, int decodeHeight, bool cover, qint64 maxBytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxEncodedBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // The header's claim is checked before anything is allocated for the pixels.
    const QSize natural = reader.size();
    if (!natural.isValid() || natural.isEmpty() || qint64(natural.width()) * natural.height() > kMaxPixels)
        return {};
    const QSize target = decodeSizeFor(natural, decodeWidth, decodeHeight, cover, maxBytes);
    if (target != natural)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace quorvi
