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
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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

// Area averaging from a source of any size down to the output size, fed one source row at a
// time: the full-size picture never exists as RGB, only its rows pass through.
class RowScaler {
public:
    RowScaler(int sourceWidth, int sourceHeight, QSize target)
        : m_sourceHeight(sourceHeight), m_target(target), m_image(target, QImage::Format_RGB888)
    {
        m_columns = weights(sourceWidth, target.width());
        m_rowWeights = weights(sourceHeight, target.height());
        m_accumulated.assign(size_t(target.width()) * 3, 0.0f);
        m_scaledRow.assign(size_t(target.width()) * 3, 0.0f);
    }

    bool isValid() const { return !m_image.isNull(); }

    // Source row `y` as 3 floats (R, G, B in 0..255) a pixel.
    void addRow(int y, const float *rgb)
    {
        // Horizontally first: the row at the output's width.
        std::fill(m_scaledRow.begin(), m_scaledRow.end(), 0.0f);
        for (const Weight &w : m_columns) {
            float *out = &m_scaledRow[size_t(w.target) * 3];
            const float *in = rgb + size_t(w.source) * 3;
            out[0] += in[0] * w.share;
            out[1] += in[1] * w.share;
            out[2] += in[2] * w.share;
        }
        // Then into the output rows this source row covers, in order.
        while (m_nextRowWeight < m_rowWeights.size() && m_rowWeights[m_nextRowWeight].source == y) {
            const Weight &w = m_rowWeights[m_nextRowWeight++];
            if (w.target != m_currentRow) {
                flush();
                m_currentRow = w.target;
            }
            for (size_t i = 0; i < m_accumulated.size(); ++i)
                m_accumulated[i] += m_scaledRow[i] * w.share;
        }
        if (y == m_sourceHeight - 1)
            flush();
    }

    QImage take() { return std::move(m_image); }

private:
    struct Weight {
        int source;
        int target;
        float share; // of the target's area
    };

    // For each source index, in order, the targets it covers with their shares.
    static std::vector<Weight> weights(int sourceSize, int targetSize)
    {
        std::vector<Weight> list;
        const double scale = double(sourceSize) / targetSize;
        for (int s = 0; s < sourceSize; ++s) {
            const int first = int(std::floor(s / scale));
            const int last = std::min(targetSize - 1, int(std::floor((s + 1) / scale - 1e-9)));
            for (int t = first; t <= last; ++t) {
                const double from = std::max<double>(s, t * scale);
                const double to = std::min<double>(s + 1, (t + 1) * scale);
                if (to > from)
                    list.push_back({s, t, float((to - from) / scale)});
            }
        }
        return list;
    }

    void flush()
    {
        if (m_currentRow < 0)
            return;
        uchar *line = m_image.scanLine(m_currentRow);
        for (size_t i = 0; i < m_accumulated.size(); ++i)
            line[i] = uchar(std::clamp(m_accumulated[i] + 0.5f, 0.0f, 255.0f));
        std::fill(m_accumulated.begin(), m_accumulated.end(), 0.0f);
        m_currentRow = -1;
    }

    int m_sourceHeight;
    QSize m_target;
    QImage m_image;
    std::vector<Weight> m_columns;
    std::vector<Weight> m_rowWeights;
    size_t m_nextRowWeight = 0;
    std::vector<float> m_accumulated;
    std::vector<float> m_scaledRow;
    int m_currentRow = -1;
};

// Reads the samples of one plane of a decoded HEIF image, 8 bits or more.
struct Plane {
    const uint8_t *data = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    int bits = 8;

    bool read(const heif_image *image, heif_channel channel)
    {
        data = heif_image_get_plane_readonly(image, channel, &stride);
        width = heif_image_get_width(image, channel);
        height = heif_image_get_height(image, channel);
        bits = heif_image_get_bits_per_pixel_range(image, channel);
        return data && width > 0 && height > 0 && bits >= 1 && bits <= 16 && stride >= width * (bits > 8 ? 2 : 1);
    }
    // The sample at (x, y) on 0..255.
    float at(int x, int y) const
    {
        const uint8_t *row = data + size_t(y) * size_t(stride);
        if (bits <= 8)
            return row[x];
        const int value = row[2 * x] | (row[2 * x + 1] << 8);
        return float(value) * 255.0f / float((1 << bits) - 1);
    }
};

// Converts the decoded planes (YCbCr at any subsampling, monochrome, or planar RGB) into the
// scaler, a row at a time; transparent parts become white, as JPEG has no transparency.
bool scalePlanes(const heif_image *image, const heif_image_handle *handle, RowScaler &scaler, int width, int height)
{
    const heif_colorspace space = heif_image_get_colorspace(image);
    Plane y, cb, cr, alpha;
    bool hasAlpha = heif_image_has_channel(image, heif_channel_Alpha) && alpha.read(image, heif_channel_Alpha);
    if (hasAlpha && (alpha.width != width || alpha.height != height))
        hasAlpha = false;
    bool ycc = false;
    if (space == heif_colorspace_YCbCr) {
        if (!y.read(image, heif_channel_Y) || !cb.read(image, heif_channel_Cb) || !cr.read(image, heif_channel_Cr))
            return false;
        ycc = true;
    } else if (space == heif_colorspace_monochrome) {
        if (!y.read(image, heif_channel_Y))
            return false;
    } else if (space == heif_colorspace_RGB && heif_image_get_chroma_format(image) == heif_chroma_444) {
        // Planar RGB: read through the same three planes.
        if (!y.read(image, heif_channel_G) || !cb.read(image, heif_channel_B) || !cr.read(image, heif_channel_R))
            return false;
    } else {
        return false;
    }
    if (y.width != width || y.height != height)
        return false;

    // The matrix and range the picture declares; BT.601 at full range when it declares none.
    float kr = 0.299f, kb = 0.114f;
    bool fullRange = true;
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
        fullRange = nclx->full_range_flag != 0;
        switch (nclx->matrix_coefficients) {
        case heif_matrix_coefficients_ITU_R_BT_709_5: kr = 0.2126f; kb = 0.0722f; break;
        case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
        case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance: kr = 0.2627f; kb = 0.0593f; break;
        case heif_matrix_coefficients_SMPTE_240M: kr = 0.212f; kb = 0.087f; break;
        default: break;
        }
        heif_nclx_color_profile_free(nclx);
    }
    const float kg = 1.0f - kr - kb;
    const float lumaScale = fullRange ? 1.0f : 255.0f / 219.0f;
    const float chromaScale = fullRange ? 1.0f : 255.0f / 224.0f;
    const float lumaOffset = fullRange ? 0.0f : 16.0f;

    std::vector<float> row(size_t(width) * 3);
    std::vector<int> chromaColumn(size_t(width), 0);
    for (int x = 0; ycc && x < width; ++x)
        chromaColumn[size_t(x)] = std::min(cb.width - 1, int(qint64(x) * cb.width / width));
    for (int line = 0; line < height; ++line) {
        float *out = row.data();
        const int chromaLine = ycc ? std::min(cb.height - 1, int(qint64(line) * cb.height / height)) : line;
        for (int x = 0; x < width; ++x, out += 3) {
            float r, g, b;
            if (ycc) {
                const int cx = chromaColumn[size_t(x)];
                const float luma = (y.at(x, line) - lumaOffset) * lumaScale;
                const float u = (cb.at(cx, chromaLine) - 128.0f) * chromaScale;
                const float v = (cr.at(cx, chromaLine) - 128.0f) * chromaScale;
                r = luma + 2.0f * (1.0f - kr) * v;
                b = luma + 2.0f * (1.0f - kb) * u;
                g = (luma - kr * r - kb * b) / kg;
            } else if (space == heif_colorspace_monochrome) {
                r = g = b = (y.at(x, line) - lumaOffset) * lumaScale;
            } else {
                g = y.at(x, line);
                b = cb.at(x, line);
                r = cr.at(x, line);
            }
            if (hasAlpha) {
                const float a = alpha.at(x, line) / 255.0f;
                r = r * a + 255.0f * (1.0f - a);
                g = g * a + 255.0f * (1.0f - a);
                b = b * a + 255.0f * (1.0f - a);
            }
            out[0] = std::clamp(r, 0.0f, 255.0f);
            out[1] = std::clamp(g, 0.0f, 255.0f);
            out[2] = std::clamp(b, 0.0f, 255.0f);
        }
        scaler.addRow(line, row.data());
    }
    return true;
}

QImage decodeHeif(const QString &path)
{
    std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        return {};
    // libheif's own limits stay on; this one also bounds what a file may claim before decoding.
    heif_context_set_maximum_image_size_limit(context.get(), kMaxPictureSide);
    // Tiles one after another: each decoder in flight holds frames of its own.
    heif_context_set_max_decoding_threads(context.get(), 1);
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

    // In the picture's own planes (YCbCr, subsampled): a third of the RGB picture's size for the
    // usual 4:2:0. The RGB picture is only ever made at the output's size.
    std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options *)> options(heif_decoding_options_alloc(),
                                                                                      heif_decoding_options_free);
    heif_image *rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_undefined, heif_chroma_undefined, options.get());
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (error.code != heif_error_Ok || !image) {
        qCInfo(lcHostPicture) << "HEIF picture not decoded:" << error.message;
        return {};
    }
    // The decoded size may differ from the handle's (rotation): check it again.
    const heif_channel main = heif_image_get_colorspace(image.get()) == heif_colorspace_RGB ? heif_channel_G : heif_channel_Y;
    const int width = heif_image_get_width(image.get(), main);
    const int height = heif_image_get_height(image.get(), main);
    if (!sizeAllowed(width, height))
        return {};
    RowScaler scaler(width, height, outputSize(QSize(width, height)));
    if (!scaler.isValid() || !scalePlanes(image.get(), handle.get(), scaler, width, height)) {
        qCInfo(lcHostPicture) << "HEIF picture in a layout not converted";
        return {};
    }
    return scaler.take();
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
    if (size.isValid() && !sizeAllowed(size.width(), size.height())) {
        qCInfo(lcHostPicture) << "picture too large:" << size;
        return {};
    }
    // Formats that decode only at full size: refused when that alone would pass the bound.
    const qint64 fullBytes = size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) && outputSize(size) != size && fullBytes > kMaxFullDecodeBytes) {
        qCWarning(lcHostPicture).noquote() << QStringLiteral("%1 picture of %2 x %3 not converted: it decodes only at full size, "
                                                             "%4 MiB, more than the %5 MiB a conversion may take")
                                                  .arg(QString::fromLatin1(format.toUpper()))
                                                  .arg(size.width())
                                                  .arg(size.height())
                                                  .arg(fullBytes / (1024 * 1024))
                                                  .arg(kMaxFullDecodeBytes / (1024 * 1024));
        return {};
    }
    // Qt's own ceiling would refuse such a picture anyway; within ours it is allowed.
    reader.setAllocationLimit(int(kMaxFullDecodeBytes / (1024 * 1024)) + 1);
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
