/*
 * Streams an address's body into a work file beside the target and renames it once its size agrees
 * with the announced total. downloadFile serialises callers of one target and returns a file that
 * is already there; otherwise _download asks for the bytes still lacking, using the work file's
 * size and the stored validators. WorkFileSink decides from the response head whether to append or
 * start again, and saves the validators for a later attempt before any body byte is written.
 */
#include "file/download_manager.h"

#include "exception/im_error.h"
#include "file/file_utils.h"
#include "network/http_client.h"
#include "network/interceptors/analysis_interceptor.h"
#include "network/interceptors/http_log_interceptor.h"
#include "util/async_lock.h"
#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/settings.h"
#include "util/dropped_failure.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QUrl>
#include <memory>

namespace fendal {

DownloadResumeInfo DownloadResumeInfo::fromJson(const QByteArray &text)
{
    const JsonReader r(JsonReader::parseObject(text, QStringLiteral("DownloadResumeInfo")), QStringLiteral("DownloadResumeInfo"));
    return {r.optString(QStringLiteral("etag")), r.optString(QStringLiteral("lastModified"))};
}

QByteArray DownloadResumeInfo::toJson() const
{
    return orderedJsonText({{QStringLiteral("etag"), orNull(etag)}, {QStringLiteral("lastModified"), orNull(lastModified)}});
}

namespace {

constexpr qint64 kCancelledCode = 9998;

// One lock per target path for the whole process: every account shares the file folder.
AsyncLock &targetLock(const QString &path)
{
    // The hash holds shared pointers, so a lock keeps its address when the hash grows and the
    // returned reference stays valid. Entries are not removed.
    static QHash<QString, std::shared_ptr<AsyncLock>> locks;
    auto &lock = locks[path];
    if (!lock)
        lock = std::make_shared<AsyncLock>();
    return *lock;
}

std::optional<QString> headerOf(const HttpResponse &head, const char *name)
{
    return head.header(QLatin1String(name));
}

// Writes the body to "<target>.tmp" as it arrives.
class WorkFileSink : public BodySink {
public:
    WorkFileSink(QString path, qint64 offset, DownloadManager::ByteProgress progress)
        : m_path(std::move(path)), m_offset(offset), m_progress(std::move(progress)), m_tmp(m_path + QStringLiteral(".tmp"))
    {
    }

    // Must run before the first write(): it settles the offset, the expected total and the open
    // work file. Throwing here ends the transfer with the sink's own IMError.
    void begin(const HttpResponse &head) override
    {
        m_begun = true;
        const QString resumePath = m_path + QStringLiteral(".resume.json");
        // With 500 bytes kept and a 200 answer, the body starts again at byte 0; appending it
        // would leave 500 old bytes in front. The old files are removed while m_tmp is still
        // closed.
        if (m_offset > 0 && head.statusCode != 206) {
            // The server sent the whole file.
            DownloadManager::_cleanup(m_tmp.fileName(), resumePath);
            m_offset = 0;
        }
        DownloadResumeInfo info{headerOf(head, "etag"), headerOf(head, "last-modified")};
        // QSaveFile replaces the old resume file only on commit, so a failed write does not leave
        // half a JSON text behind.
        QSaveFile resume(resumePath);
        if (!resume.open(QIODevice::WriteOnly) || resume.write(info.toJson()) < 0 || !resume.commit())
            throw IMError(-1, QStringLiteral("Cannot write %1: %2").arg(resumePath, resume.errorString()));

        static const QRegularExpression totalPattern(QStringLiteral("\\/(\\d+)$"));
        if (const auto range = headerOf(head, "content-range")) {
            const auto match = totalPattern.match(*range);
            if (match.hasMatch())
                m_total = match.captured(1).toLongLong();
        } else if (m_offset == 0) {
            // Used only when starting from zero, since for a partial answer this header counts
            // just the remaining bytes. A missing or unreadable value becomes 0 and leaves the
            // total unset.
            const qint64 length = headerOf(head, "content-length").value_or(QString()).toLongLong();
            if (length > 0)
                m_total = length;
        }
        if (!m_tmp.open(QIODevice::WriteOnly | QIODevice::Append))
            throw IMError(-1, QStringLiteral("Cannot write %1: %2").arg(m_tmp.fileName(), m_tmp.errorString()));
        // Counting starts from the kept bytes, so progress covers the whole file: after resuming
        // at 500 of 1000, a block of 100 reports 600 of 1000.
        m_received = m_offset;
    }

    void write(const QByteArray &block) override
    {
        // A short write, such as on a full disk, counts as a failure too; going on would leave a
        // gap in the file.
        if (m_tmp.write(block) != block.size())
            throw IMError(-1, QStringLiteral("Cannot write %1: %2").arg(m_tmp.fileName(), m_tmp.errorString()));
        m_received += block.size();
        // Without a known total no progress is reported at all.
        if (m_total && m_progress)
            m_progress(m_received, *m_total);
    }

    void close() { m_tmp.close(); }
    bool begun() const { return m_begun; }
    std::optional<qint64> total() const { return m_total; }

private:
    QString m_path;
    qint64 m_offset;
    DownloadManager::ByteProgress m_progress;
    QFile m_tmp;
    bool m_begun = false;
    qint64 m_received = 0;
    std::optional<qint64> m_total;
};

} // namespace

void DownloadManager::_cleanup(const QString &tmpPath, const QString &resumePath)
{
    if (QFileInfo::exists(tmpPath))
        QFile::remove(tmpPath);
    if (QFileInfo::exists(resumePath))
        QFile::remove(resumePath);
}

bool DownloadManager::isDownloadAddress(const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme();
    return address.isValid() && !address.host().isEmpty()
        && (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
            || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
}

QCoro::Task<QString> DownloadManager::downloadFile(QString url, Progress progress, CancelHandlePtr cancelToken)
{
    // Anything but a server's address (a local path, "file:", another scheme) would hand back a
    // file the message's sender chose, to be recorded as the message's file and saved elsewhere.
    if (!isDownloadAddress(url))
        throw IMError(-1, QStringLiteral("Only http and https addresses can be downloaded"));
    // Under a name of its own: another address ending in the same name is another file.
    const QString path = FileUtils::getDownloadPathByUrl(url);
    // Held until this coroutine ends. A second caller for the same path waits here, then finds the
    // finished file in the check below and makes no request.
    auto guard = co_await targetLock(path).lock();
    if (QFileInfo(path).isFile())
        co_return path;
    // A total below 1 reports 0.0 and avoids a division by zero.
    ByteProgress onBytes = [progress](qint64 received, qint64 total) {
        if (progress)
            progress(total >= 1 ? double(received) / double(total) : 0.0);
    };
    auto transfer = _download(url, path, std::move(cancelToken), std::move(onBytes));
    co_await transfer;
    co_return path;
}

QCoro::Task<> DownloadManager::_download(QString url, QString path, CancelHandlePtr cancelToken, ByteProgress progress)
{
    const QString tmpPath = path + QStringLiteral(".tmp");
    const QString resumePath = path + QStringLiteral(".resume.json");
    std::optional<DownloadResumeInfo> resume;
    if (QFileInfo::exists(resumePath)) {
        QFile file(resumePath);
        try {
            if (!file.open(QIODevice::ReadOnly))
                throw IMError(-1, file.errorString());
            resume = DownloadResumeInfo::fromJson(file.readAll());
        } catch (...) {
            dropFailure("DownloadManager resume file");
            // Without readable validators the partial file cannot be trusted: start afresh
            // rather than fail every later attempt the same way.
            file.close();
            _cleanup(tmpPath, resumePath);
        }
    }
    // Read after the step above, which may have deleted the partial file; the offset is then 0 and
    // the whole file is requested.
    const qint64 offset = QFileInfo::exists(tmpPath) ? QFileInfo(tmpPath).size() : 0;

    // This coroutine resumes inside the reply's own signal: the client (and with it the reply)
    // may only go once that signal has returned.
    HttpClient &client = *new HttpClient;
    const auto dropClient = qScopeGuard([&client] { client.deleteLater(); });
    client.addInterceptor(std::make_unique<AnalysisInterceptor>(nullptr));
    client.addInterceptor(std::make_unique<HttpLogInterceptor>(nullptr));
    client.options.connectTimeoutMs = Timings::current().downloadConnectTimeoutMs;
    client.options.receiveTimeoutMs = Timings::current().downloadReceiveTimeoutMs;
    RequestOptions request = client.newRequest(QString());
    request.baseUrl = url;
    request.method = QStringLiteral("GET");
    request.cancelToken = cancelToken ? cancelToken : std::make_shared<CancelHandle>();
    // With 500 bytes on disk the header is "bytes=500-". If-Range makes the server send only the
    // rest when its file still matches the validator, and the whole file with status 200
    // otherwise, which begin() handles. The etag is preferred to the modification date.
    if (offset > 0) {
        request.headers.set(QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(offset));
        if (resume) {
            const std::optional<QString> validator = resume->etag ? resume->etag : resume->lastModified;
            if (validator)
                request.headers.set(QStringLiteral("If-Range"), *validator);
        }
    }
    // Shared with the request, which is moved into fetch(), so the sink can still be closed and
    // asked for its total afterwards.
    auto sink = std::make_shared<WorkFileSink>(path, offset, std::move(progress));
    request.bodySink = sink;

    // The failure is kept, not handled at once, so the sink is closed on both paths before the
    // work file is measured, renamed or deleted.
    std::exception_ptr failure;
    try {
        auto fetching = client.fetch(std::move(request));
        co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing flushes buffered bytes; without it the size read below could be too small.
    sink->close();
    if (failure) {
        // Only HttpFailure is translated here; another exception type leaves this block unchanged.
        try {
            std::rethrow_exception(failure);
        } catch (const HttpFailure &f) {
            // The kept bytes already reach or pass the end of the server's file, for instance
            // "bytes=1000-" for a file of 1000 bytes. Keeping them would repeat the same refused
            // request.
            if (f.response && f.response->statusCode == 416) {
                _cleanup(tmpPath, resumePath);
                throw IMError(-1, QStringLiteral("Range Not Satisfiable"));
            }
            // A cancel before the response head arrived does not match here and is reported with
            // the HTTP failure's own code further down.
            if (f.type == TransportErrorKind::cancel && sink->begun())
                throw IMError(kCancelledCode, QStringLiteral("Download cancelled"));
            // An IMError thrown by the sink arrives wrapped as the cause and is passed on as it
            // is; other causes fall through to the general translation.
            if (f.error) {
                try {
                    std::rethrow_exception(f.error);
                } catch (const IMError &) {
                    throw; // the work file could not be written
                } catch (...) {
                }
            }
            throw IMError(f.code(), f.message.isEmpty() ? QStringLiteral("error") : f.message);
        }
    }

    const qint64 length = QFileInfo(tmpPath).size();
    // An unknown total accepts whatever length arrived. A known one must match exactly: 500 kept
    // bytes plus 500 new ones pass for a total of 1000, while 999 go to the cleanup below.
    if (!sink->total() || length == *sink->total()) {
        // QFile::rename does not overwrite, so an existing target has to go first.
        if (QFileInfo::exists(path))
            QFile::remove(path);
        if (!QFile::exists(tmpPath)) {
            // An empty body without a total still makes the (empty) file.
            QFile empty(tmpPath);
            if (!empty.open(QIODevice::WriteOnly))
                throw IMError(-1, QStringLiteral("Cannot write %1: %2").arg(tmpPath, empty.errorString()));
        }
        if (!QFile::rename(tmpPath, path))
            throw IMError(-1, QStringLiteral("Cannot move the download into %1").arg(path));
        // Removed only after the rename succeeded; if the rename fails, the work file and its
        // validators both remain.
        if (QFileInfo::exists(resumePath))
            QFile::remove(resumePath);
        co_return;
    }
    // Both files go, so the next attempt starts from byte 0.
    _cleanup(tmpPath, resumePath);
    throw IMError(-1, QStringLiteral("Download incomplete: expected=%1 actual=%2").arg(*sink->total()).arg(length));
}

} // namespace fendal
