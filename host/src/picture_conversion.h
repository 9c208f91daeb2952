#pragma once

#include <QImage>
#include <QString>

namespace host {

// The largest picture converted: each side and the whole area, as the file declares them. Larger
// ones are refused before anything is decoded. The area is that of a 48-megapixel camera's
// pictures (8064 x 6048).
constexpr int kMaxPictureSide = 16384;
constexpr qint64 kMaxPicturePixels = 50'000'000;
// The most a picture may take decoded at its full size, for the formats that cannot be decoded
// scaled (PNG, TIFF, GIF, BMP): a conversion stays within about twice this. A HEIF picture is
// decoded in its own planes and scaled row by row instead; JPEG and WebP decode scaled.
constexpr qint64 kMaxFullDecodeBytes = 96LL * 1024 * 1024;
// The converted picture's longer side at most: a chat never shows a picture larger, so larger
// ones are scaled down (JPEG already while it is decoded).
constexpr int kMaxOutputSide = 4096;

// Decodes a picture file, scaled to fit kMaxOutputSide: HEIF/HEIC/AVIF through libheif, and the
// raster formats PNG, JPEG, GIF, BMP, WebP and TIFF through Qt, each known by its content (the
// file's name is not trusted). Anything else (SVG and other formats that can name further files,
// text formats) is no picture here. A null image when the file is missing, no such picture,
// damaged or too large (each refusal says why in the log).
QImage decodePicture(const QString &path);

// Converts the picture at `sourcePath` into a JPEG (quality 30) in "<documentsFolder>/file",
// named by 32 lowercase hexadecimal digits and ".jpeg", and returns the new file's path; an empty
// string on any failure, leaving no file behind. Runs on any thread.
QString convertPictureToJpeg(const QString &sourcePath, const QString &documentsFolder);

} // namespace host
