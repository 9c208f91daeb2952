#pragma once

#include <QCoroTask>
#include <QString>

namespace fendal {

// Decodes the first frame of a video with QtMultimedia and writes it as a PNG fitted into
// 300 x 300 (quality 90) at `targetPath`. False when the video yields no frame in time
// (Timings::videoThumbnailTimeoutMs) or the picture cannot be written.
QCoro::Task<bool> makeVideoThumbnail(QString videoPath, QString targetPath);

} // namespace fendal
