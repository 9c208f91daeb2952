#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

// Measures, compresses and converts pictures, and makes video thumbnails.
class ImageHelper {
public:
    // The single helper of the process, made at first use.
    static ImageHelper &instance();

    // Width and height in pixels; null for "" or when the picture cannot be read.
    QCoro::Task<std::optional<QSizeF>> getImageSize(QString pathOrUrl);
    // Null for ""; throws when the picture cannot be loaded or decoded. Addresses starting with
    // "http" come through the network-image cache.
    QCoro::Task<std::optional<QSizeF>> getAsyncImageSize(QString pathOrUrl);
    // JPEG at qualities 95, 85, ... 15 into a fresh "compressed_<quality>-<unique>.jpg" of the temporary folder until
    // one is at most compressTargetBytes; null when none is, or the picture cannot be decoded.
    QCoro::Task<std::optional<QString>> compressImageUntilSize(QString path);

    // The size a compressed picture must reach: 10 MiB.
    qint64 compressTargetBytes = 10485760;

    // A PNG thumbnail beside the video (clip.mp4 -> clipimage.png), fitted into 300 x 300.
    // "" for addresses starting with "http"; null when the thumbnail cannot be made.
    static QCoro::Task<std::optional<QString>> videoThumbnail(QString videoPath);
    // The network-image cache's file for an address, or null.
    static QCoro::Task<std::optional<QString>> getImageLocalPath(QString url);
    // Writes picture bytes into the file folder under _generateDefaultFileName(); throws on failure.
    static QCoro::Task<QString> uint8ListToFile(QByteArray bytes);
    // "image_yyyyMMdd_HHmmss.png", local time.
    static QString _generateDefaultFileName();
    // The bytes of a local picture (null when unreadable) or of a network picture (downloaded
    // through the cache when missing; download failures are thrown).
    static QCoro::Task<std::optional<QByteArray>> getImageData(QString pathOrUrl);

    // Makes the thumbnail picture of `videoPath` at `targetPath`; false when it cannot.
    using ThumbnailMaker = std::function<QCoro::Task<bool>(QString videoPath, QString targetPath)>;
    // Replaces the thumbnail maker (the QtMultimedia one by default); an empty function restores it.
    static void setThumbnailMaker(ThumbnailMaker maker);
    // Where the thumbnail of `videoPath` goes; never the video itself.
    static QString thumbnailPathFor(const QString &videoPath);

private:
    ImageHelper() = default;
};

} // namespace fendal
