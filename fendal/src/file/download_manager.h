#pragma once

#include "util/cancel_token.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

// The validators of a partly downloaded file ("<target>.resume.json").
struct DownloadResumeInfo {
    std::optional<QString> etag;
    std::optional<QString> lastModified;

    // Throws JsonTypeError when the text is not an object or a value is not text.
    static DownloadResumeInfo fromJson(const QByteArray &text);
    QByteArray toJson() const; // "etag", then "lastModified", nulls included
};

// Downloads into the file cache, streamed to disk, resuming what an earlier attempt left in
// "<target>.tmp". Downloads of one target take turns, so two never write one work file at once.
class DownloadManager {
public:
    using Progress = std::function<void(double fraction)>;
    using ByteProgress = std::function<void(qint64 received, qint64 total)>;

    // A file already in the cache comes back without any request. An address that is not http or
    // https fails with IMError -1 before anything is looked up or written.
    static QCoro::Task<QString> downloadFile(QString url, Progress progress, CancelHandlePtr cancelToken = {});
    // True for an http or https address with a host (the scheme in any case).
    static bool isDownloadAddress(const QString &url);
    // Fails with IMError: -1 "Range Not Satisfiable" (work files deleted), -1 "Download
    // incomplete: ..." (deleted), 9998 "Download cancelled" (kept), or the HTTP failure (kept).
    static QCoro::Task<> _download(QString url, QString path, CancelHandlePtr cancelToken, ByteProgress progress);
    static void _cleanup(const QString &tmpPath, const QString &resumePath);
};

} // namespace fendal
