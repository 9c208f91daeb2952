#include "picture_conversion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

#include <libheif/heif.h>
#include <memory>

Q_LOGGING_CATEGORY(lcHostPicture, "tessbon.host.picture")

namespace host {

namespace {

bool sizeAllowed(qint64 width, qint64 height)
{
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide
        && width * height <= kMaxPicturePixels;
}

// The size a picture is converted at: its own, or scaled to fit kMaxOutputSide.
QSize outputSize(QSize size)
{
    if (size.width() <= kMaxOutputSide && size.height() <= kMaxOutputSide)
        return size;
    return size.scaled(kMaxOutputSide, kMaxOutputSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage fitted(const QImage &image)
{
    const QSize size = outputSize(image.size());
    return size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Whether the file starts like an ISO base media file of the HEIF family.
bool looksLikeHeif(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (head.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), head.size())
        != heif_filetype_no;
}

struct ContextDeleter {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image *i) const { heif_image_release(i); }
};

QImage decodeHeif(const QString &path)
{
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        return {};
    // libheif's own limits stay on; this one also bounds what a file may claim before decoding.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxPictureSide);
    heif_error error = heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr);
    if (error.code != heif_error_Ok) {
        qCInfo(lcHostPicture) << "not a readable HEIF file:" << error.message;
        return {};
    }
    heif_image_handle *rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    if (error.code != heif_error_Ok || !handle)
        return {};
    if (!sizeAllowed(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()))) {
        qCInfo(lcHostPicture) << "HEIF picture too large";
        return {};
    }

    heif_image *rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (error.code != heif_error_Ok || !image) {
        qCInfo(lcHostPicture) << "HEIF picture not decoded:" << error.message;
        return {};
    }
    // The decoded size may differ from the handle's (rotation): check it again.
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || !sizeAllowed(width, height) || stride < width * 3)
        return {};
    // The pixels belong to libheif's image: scaled, or copied, before it goes.
    const QImage decoded(pixels, width, height, stride, QImage::Format_RGB888);
    const QImage out = fitted(decoded);
    return out.constBits() == decoded.constBits() ? decoded.copy() : out;
}

// The raster formats a picture to send may come in. SVG may draw other files into the picture,
// and the remaining formats Qt reads are no photos.
bool isAcceptedRasterFormat(const QByteArray &format)
{
    static const QList<QByteArray> accepted{"png", "jpeg", "jpg", "gif", "bmp", "webp", "tiff", "tif"};
    return accepted.contains(format.toLower());
}

QImage decodeWithQt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // By its content alone: a name ending in ".png" does not make an SVG file a PNG picture.
    const QByteArray format = QImageReader::imageFormat(&file);
    if (!isAcceptedRasterFormat(format))
        return {};
    QImageReader reader(&file, format);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !sizeAllowed(size.width(), size.height()))
        return {};
    // JPEG decodes scaled; other formats are scaled once read. The box is square, so a rotation
    // applied after reading keeps the picture inside it.
    if (size.isValid())
        reader.setScaledSize(outputSize(size));
    QImage image = reader.read();
    if (image.isNull() || !sizeAllowed(image.width(), image.height()))
        return {};
    image = fitted(image);
    if (!image.hasAlphaChannel())
        return image;
    // JPEG has no transparency: transparent parts become white.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.setDevicePixelRatio(image.devicePixelRatio());
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    painter.end();
    return opaque;
}

} // namespace

QImage decodePicture(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return looksLikeHeif(path) ? decodeHeif(path) : decodeWithQt(path);
}

QString convertPictureToJpeg(const QString &sourcePath, const QString &documentsFolder)
{
    const QImage image = decodePicture(sourcePath);
    if (image.isNull())
        return {};

    const QString folder = QDir(documentsFolder).filePath(QStringLiteral("file"));
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(documentsFolder))
            return {};
        // App's pictures: readable by their user alone.
        if (!QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && !QFileInfo(folder).isDir())
            return {};
    }

    const QString name = QUuid::createUuid().toString(QUuid::Id128).toLower() + QStringLiteral(".jpeg");
    const QString target = QDir(folder).filePath(name);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(30);
    if (!writer.write(image)) {
        qCInfo(lcHostPicture) << "JPEG not written:" << writer.errorString();
        file.cancelWriting();
        return {};
    }
    if (!file.commit())
        return {};
    return target;
}

} // namespace host
