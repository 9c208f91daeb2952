#pragma once

#include <QImage>
#include <QString>

namespace host {

// The largest picture converted: each side and the whole area. Larger ones (or files that claim to
// be) are refused before anything is decoded.
constexpr int kMaxPictureSide = 16384;
constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;

// Decodes a picture file: HEIF/HEIC/AVIF through libheif, every other format Qt reads. A null
// image when the file is missing, no picture, damaged or too large.
QImage decodePicture(const QString &path);

// Converts the picture at `sourcePath` into a JPEG (quality 30) in "<documentsFolder>/file",
// named by 32 lowercase hexadecimal digits and ".jpeg", and returns the new file's path; an empty
// string on any failure, leaving no file behind.
QString convertPictureToJpeg(const QString &sourcePath, const QString &documentsFolder);

} // namespace host
