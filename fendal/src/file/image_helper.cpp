/*
 * Measures, compresses, reads and saves pictures, and has thumbnails made for videos. The size and
 * data methods fetch addresses starting with "http" through NetworkImageCache and open anything
 * else as a local file. Decoding runs on worker threads, where a failure shows up as a null QImage
 * that the awaiting coroutine turns into an exception or a null result. The state kept here is the
 * replaceable thumbnail maker.
 */
#include "file/image_helper.h"

#include "file/file_utils.h"
#include "file/network_image_cache.h"
#include "exception/im_error.h"
#include "file/video_thumbnail_maker.h"
#include "util/clock.h"
#include "util/dropped_failure.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace fendal {

namespace {
Q_LOGGING_CATEGORY(lcImageHelper, "fendal.file")

ImageHelper::ThumbnailMaker &thumbnailMaker()
{
    // Starts out empty, which videoThumbnail takes to mean makeVideoThumbnail.
    static ImageHelper::ThumbnailMaker maker;
    return maker;
}

// Decodes the first frame, turned upright by the picture's own orientation.
QImage decode(QIODevice *device)
{
    QImageReader reader(device);
    // Has to be set before read(). A photo stored sideways then has its width and height already
    // swapped, so the sizes reported are those of the upright picture.
    reader.setAutoTransform(true);
    return reader.read();
}

QImage decodeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(&file);
}

QImage decodeBytes(QByteArray bytes)
{
    // The buffer only points at `bytes`; the by-value parameter keeps the data alive until
    // decoding ends.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer);
}

// The compressor's sizing: a picture larger than 1920 x 1080 in both directions shrinks,
// keeping its proportions, until one side reaches its minimum.
QImage shrinkToMinimum(const QImage &image)
{
    // For 4000 x 3000 the ratios are 2.08 and 2.78; the smaller one gives 1920 x 1440. For 4000 x
    // 1000 the smaller is 0.93, raised to 1, so the picture stays as it is. A null image also gets
    // 1 and passes through.
    const double scale = std::max(1.0, std::min(image.width() / 1920.0, image.height() / 1080.0));
    if (scale <= 1.0)
        return image;
    return image.scaled(qRound(image.width() / scale), qRound(image.height() / scale), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

// Joins both steps in one call so that the scaling, too, runs on the worker thread.
QImage decodeShrunk(const QString &path) { return shrinkToMinimum(decodeFile(path)); }

// Writes into a fresh file made from `pattern` (never an existing file or a link); its path, or
// the empty text.
QString writeJpeg(const QImage &image, const QString &pattern, int quality)
{
    QTemporaryFile file(pattern);
    // The path is the result, so the file must outlive this object; the failure branch below
    // removes it explicitly.
    file.setAutoRemove(false);
    if (!file.open())
        return {};
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image) || !file.flush()) {
        file.remove();
        return {};
    }
    return file.fileName();
}

} // namespace

ImageHelper &ImageHelper::instance()
{
    static ImageHelper helper;
    return helper;
}

QCoro::Task<std::optional<QSizeF>> ImageHelper::getImageSize(QString pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        co_return std::nullopt;
    try {
        // Awaited inside the try so that a failed fetch or decode is caught here and becomes null.
        co_return co_await getAsyncImageSize(pathOrUrl);
    } catch (...) {
        dropFailure("ImageHelper::getImageSize");
        co_return std::nullopt;
    }
}

// Throws when the picture cannot be decoded, which includes a local file that cannot be opened;
// only an empty argument gives null.
QCoro::Task<std::optional<QSizeF>> ImageHelper::getAsyncImageSize(QString pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        co_return std::nullopt;
    QImage image;
    if (pathOrUrl.startsWith(QLatin1String("http"))) {
        QByteArray bytes = co_await NetworkImageCache::fetch(pathOrUrl);
        // (GCC 12 mishandles temporaries inside co_await expressions: futures are named first.)
        QFuture<QImage> decoding = QtConcurrent::run(decodeBytes, std::move(bytes));
        image = co_await decoding;
    } else {
        QFuture<QImage> decoding = QtConcurrent::run(decodeFile, pathOrUrl);
        image = co_await decoding;
    }
    if (image.isNull())
        throw Exception(QStringLiteral("cannot decode picture: ") + pathOrUrl);
    co_return QSizeF(image.width(), image.height());
}

QCoro::Task<std::optional<QString>> ImageHelper::compressImageUntilSize(QString path)
{
    const std::optional<QString> temp = co_await FileUtils::getTempDir();
    if (!temp)
        co_return std::nullopt;
    const QString source = QFileInfo(path).absoluteFilePath();
    QFuture<QImage> decoding = QtConcurrent::run(decodeShrunk, source);
    const QImage image = co_await decoding;
    const qint64 limit = compressTargetBytes;
    // Tries 95, 85 and so on down to 15; the next value, 5, is below 11 and ends the search with
    // null. Each round encodes the same decoded image, not the previous JPEG, so losses do not add
    // up. Even a small source is written anew as a JPEG.
    for (int quality = 95;; quality -= 10) {
        if (quality < 11)
            co_return std::nullopt;
        if (image.isNull())
            co_return std::nullopt;
        const QString pattern = *temp + QStringLiteral("/compressed_") + QString::number(quality) + QStringLiteral("-XXXXXX.jpg");
        QFuture<QString> writing = QtConcurrent::run(writeJpeg, image, pattern, quality);
        const QString target = co_await writing;
        if (target.isEmpty())
            co_return std::nullopt;
        const qint64 size = QFileInfo(target).size();
        qCInfo(lcImageHelper).noquote() << QStringLiteral("质量 ") + QString::number(quality) + QStringLiteral(" 时文件大小: ")
                + QString::number(double(size) / 1048576.0) + QStringLiteral(" MB");
        if (size <= limit)
            co_return target;
    }
}

QString ImageHelper::thumbnailPathFor(const QString &videoPath)
{
    // Only the extension of the file name is replaced; a name without one keeps all of it.
    const QString name = FileUtils::getFileName(videoPath);
    // "/v/clip.mp4" loses the 4 characters of ".mp4" and becomes "/v/clipimage.png".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? videoPath : videoPath.left(videoPath.size() - (name.size() - dot));
    return stem + QStringLiteral("image.png");
}

// An address gives an empty text, while null stands for an empty path or a thumbnail that could
// not be made.
QCoro::Task<std::optional<QString>> ImageHelper::videoThumbnail(QString videoPath)
{
    if (videoPath.startsWith(QLatin1String("http")))
        co_return QString();
    if (videoPath.isEmpty())
        co_return std::nullopt;
    const QString target = thumbnailPathFor(videoPath);
    // A source named "image.png" has an empty stem and maps onto itself; stopping here keeps the
    // maker from writing over it.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(videoPath).absoluteFilePath())
        co_return std::nullopt;
    // A copy, so that setThumbnailMaker() can replace the stored maker during the await without
    // destroying the one in use.
    const ThumbnailMaker maker = thumbnailMaker() ? thumbnailMaker() : ThumbnailMaker(makeVideoThumbnail);
    try {
        auto making = maker(videoPath, target);
        if (!co_await making)
            co_return std::nullopt;
    } catch (const std::exception &e) {
        qCInfo(lcImageHelper).noquote() << QStringLiteral("videoThumbnail error: ") + QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
    co_return target;
}

// An empty maker brings makeVideoThumbnail back.
void ImageHelper::setThumbnailMaker(ThumbnailMaker maker) { thumbnailMaker() = std::move(maker); }

QCoro::Task<std::optional<QString>> ImageHelper::getImageLocalPath(QString url)
{
    co_return NetworkImageCache::cachedFile(url);
}

QCoro::Task<QString> ImageHelper::uint8ListToFile(QByteArray bytes)
{
    const QString path = co_await FileUtils::getLocalPathByUrl(_generateDefaultFileName());
    // QSaveFile puts the data under the final name only on commit(), so a failed write leaves no
    // partial picture there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    co_return path;
}

QString ImageHelper::_generateDefaultFileName()
{
    return QStringLiteral("image_") + Clock::now().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".png");
}

// A local file that cannot be opened is logged and gives null, whereas an exception from the fetch
// reaches the caller. The local read is done directly, without a worker thread.
QCoro::Task<std::optional<QByteArray>> ImageHelper::getImageData(QString pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        co_return std::nullopt;
    if (pathOrUrl.startsWith(QLatin1String("http")))
        co_return co_await NetworkImageCache::fetch(pathOrUrl);
    QFile file(pathOrUrl);
    if (!file.open(QIODevice::ReadOnly)) {
        qCInfo(lcImageHelper).noquote() << file.errorString();
        co_return std::nullopt;
    }
    co_return file.readAll();
}

} // namespace fendal
