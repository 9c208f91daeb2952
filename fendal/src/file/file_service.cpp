/*
 * Uploads files through a queue and downloads them through DownloadManager, keeping the cancel
 * handles of running downloads by URL. downloadMessageFile wraps a download with shared progress
 * and records the resulting path on the message; specifyPathDownload copies the cached file into a
 * chosen folder under a free name. The service may be destroyed while a coroutine waits, so
 * uploads and URL downloads hold a QPointer and test it before touching members again.
 */
#include "file/file_service.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "exception/im_error.h"
#include "file/download_manager.h"
#include "file/file_progress_manager.h"
#include "file/file_utils.h"
#include "network/api/file_api.h"
#include "storage/login_user_data.h"
#include "util/detached.h"
#include "util/safe_path.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

namespace fendal {

namespace {
// Where a message's download stands until its file is recorded on the message.
constexpr double kDownloadNearlyDone = 0.999;
} // namespace

FileService::FileService(InstanceContext &context, FileApi &api, LoginUserData &loginUser, InstanceStores &stores)
    : m_context(context), m_api(api), m_loginUser(loginUser), m_stores(stores)
{
}

FileService::~FileService() = default;

qint64 FileService::loginUserId() const { return m_loginUser.userId(); }

void FileService::log(const QString &line)
{
    // Started without waiting, so logging does not delay the transfer.
    runDetached(m_context.logFile().writeToLogFile(line), &m_context, QStringLiteral("FileService"));
}

QCoro::Task<UploadFileModel> FileService::uploadFile(QString channel, QString filePath, QString fileName,
                                                     FractionCallback progress)
{
    QPointer<FileService> self(this);
    // This lambda is a plain function that returns _upload's task, not a coroutine. The captures
    // are copied into _upload's parameters, so the running upload does not depend on the closure
    // staying alive. The service is tested because the job runs when the queue reaches it.
    UploadQueue::Job job = [self, channel, filePath, fileName, progress](CancelHandlePtr cancelToken) -> QCoro::Task<UploadFileModel> {
        if (!self)
            throw Exception(QStringLiteral("FileService is not initialized"));
        return self->_upload(channel, filePath, fileName, progress, std::move(cancelToken));
    };
    auto queued = m_queue.enqueue(std::move(job));
    co_return co_await queued;
}

// Callers meet two kinds of failure: an IMError raised while hashing or sending becomes
// UploadFileModel::error(), while an unreadable file at the start, a vanished service or another
// exception type is thrown.
QCoro::Task<UploadFileModel> FileService::_upload(QString channel, QString filePath, QString fileName,
                                                  FractionCallback progress, CancelHandlePtr cancelToken)
{
    // The file system's own answer, before any request: nothing to send, retry or log.
    {
        QFile file(filePath);
        if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot read %1: %2").arg(filePath, file.errorString()));
    }
    if (fileName.isEmpty())
        fileName = FileUtils::getFileName(filePath);
    const QPointer<FileService> self(this);
    log(QStringLiteral("uploadFile: >>>>>>>上传--") + filePath);
    try {
        auto hashing = calculateFileMd5(filePath);
        const QString md5 = co_await hashing;
        // Tested again after each wait, before m_api, m_loginUser or the log is used. The
        // exception thrown here passes through the last handler below, which skips logging when
        // the service is gone.
        if (!self)
            throw Exception(QStringLiteral("FileService is not initialized"));
        ProgressCallback onSend = [progress](qint64 sent, qint64 total) {
            if (progress && total > 0)
                progress(double(sent) / double(total));
        };
        auto sending = m_api.uploadFile(m_loginUser.userId(), channel, filePath, fileName, md5, std::move(cancelToken),
                                        std::move(onSend));
        const RawApiResponse reply = co_await sending;
        if (!self)
            throw Exception(QStringLiteral("FileService is not initialized"));
        // A reply whose data is missing or not an object is read as an empty object.
        UploadFileModel model = UploadFileModel::fromJson(reply.data && reply.data->isObject() ? reply.data->toObject() : QJsonObject());
        log(QStringLiteral("uploadFile: >>>>>>>上传成功--") + filePath);
        co_return model;
    } catch (const IMError &error) {
        if (self) {
            log(QStringLiteral("uploadFile: >>>>>>>上传失败--") + filePath);
            log(QStringLiteral("uploadFile: >>>>>>>上传失败 ") + error.toString() + QStringLiteral(" : ") + error.message);
        }
        co_return UploadFileModel::error();
    } catch (...) {
        if (self)
            log(QStringLiteral("uploadFile: >>>>>>>上传失败--") + filePath);
        throw;
    }
}

// Hashes on a thread-pool thread so a large file does not block the caller's event loop. The
// worker gets its own copy of the path and touches no member of the service.
QCoro::Task<QString> FileService::calculateFileMd5(QString filePath)
{
    const auto digest = [](const QString &path) -> QString {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        QCryptographicHash hash(QCryptographicHash::Md5);
        if (!hash.addData(&file))
            return QString();
        return QString::fromLatin1(hash.result().toHex());
    };
    QFuture<QString> hashing = QtConcurrent::run(digest, filePath);
    const QString md5 = co_await hashing;
    // The worker signals failure with an empty string, which cannot be confused with a result: an
    // MD5 in hex has 32 characters. In _upload this IMError ends as UploadFileModel::error().
    if (md5.isEmpty())
        throw IMError(-1, QStringLiteral("Cannot read %1").arg(filePath));
    co_return md5;
}

// Returns an empty path when the message has neither a local file nor a URL. A failed or cancelled
// download is thrown to the caller, after the downloading flag and the progress are reset.
QCoro::Task<QString> FileService::downloadMessageFile(MessageModelPtr message, FractionCallback progress)
{
    // The message's own file when it is still there: the copy it was sent from, or its download.
    if (const QString own = message->localPath(); !own.isEmpty())
        co_return own;
    if (!message->url || message->url->isEmpty())
        co_return QString();
    const QString id = message->id;
    message->isDownloading().set(true);
    try {
        // Done is told only once the file is recorded on the message: a view that offers to open
        // the file when the progress is full must find its path.
        const auto tell = [id, progress](double fraction) {
            FileProgressManager::instance().updateProgress(id, fraction);
            if (progress)
                progress(fraction);
        };
        // The last block's 1.0 is passed on as 0.999. Reaching 1.0 here would also start the
        // removal of the progress entry before the path is stored.
        FractionCallback onFraction = [tell](double fraction) { tell(qMin(fraction, kDownloadNearlyDone)); };
        auto downloading = downloadFile(*message->url, std::move(onFraction));
        const QString path = co_await downloading;
        message->isDownloading().set(false);
        // No file was obtained: the progress returns to 0.0 and the message's record is left
        // alone.
        if (path.isEmpty()) {
            FileProgressManager::instance().stopProgress(id);
            co_return path;
        }
        // The path is added to the existing map, so the other keys of extraInfo survive the
        // rewrite.
        QJsonObject extra = message->extraInfoMap();
        extra.insert(QStringLiteral("localPath"), path);
        message->extraInfo = QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact));
        message->recordedLocalPath = path;
        auto storing = m_stores.messageDatabase().update(message);
        // Waited for before 1.0 is told; a failing update goes to the handler below and the
        // progress is reset instead.
        co_await storing;
        tell(1.0);
        co_return path;
    } catch (...) {
        message->isDownloading().set(false);
        FileProgressManager::instance().stopProgress(id);
        throw;
    }
}

// Resets what views show at once, without waiting for the transfer to end. Cancelling goes by URL,
// so another message downloading the same URL is stopped as well.
void FileService::cancelDownloadMessageFile(MessageModelPtr message)
{
    message->isDownloading().set(false);
    FileProgressManager::instance().stopProgress(message->id);
    _cancelDownloadFile(message->url.value_or(QString()));
}

QCoro::Task<QString> FileService::downloadFile(QString url, FractionCallback progress)
{
    auto handle = std::make_shared<CancelHandle>();
    // Registered before the transfer starts, so that a cancel can find it. Each call adds its own
    // handle, even for a URL that is already being downloaded.
    m_downloads[url].append(handle);
    const QPointer<FileService> self(this);
    // Removes only this call's handle and drops the URL's entry with the last one. Finding no
    // entry is normal after a cancel, which takes the whole list out first.
    const auto forget = [self, url, handle] {
        if (!self)
            return;
        auto it = self->m_downloads.find(url);
        if (it == self->m_downloads.end())
            return;
        it->removeAll(handle);
        if (it->isEmpty())
            self->m_downloads.erase(it);
    };
    try {
        auto downloading = DownloadManager::downloadFile(url, std::move(progress), handle);
        QString path = co_await downloading;
        forget();
        co_return path;
    } catch (...) {
        const QString text = describeException(std::current_exception());
        forget();
        if (self) {
            // Signed addresses carry their signature in the query: it stays out of the log.
            const QString shown = QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
            log(QStringLiteral("FileService downloadFile 文件下载异常  url:") + shown + QStringLiteral(" error: ") + text);
        }
        throw;
    }
}

void FileService::_cancelDownloadFile(const QString &url)
{
    // Every download of the URL stops, however many were started.
    const QList<CancelHandlePtr> handles = m_downloads.take(url);
    // The list has already left m_downloads, so a download that ends inside cancel() and runs its
    // forget step does not change the list being walked.
    for (const auto &handle : handles)
        handle->cancel();
}

QString FileService::downloadsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QCoro::Task<QString> FileService::pcDownloadFileToDownloadDir(QString url, QString fileName, std::optional<QString> directory)
{
    // Only an absent directory becomes the downloads folder. One given as an empty string is
    // passed on and handled by specifyPathDownload.
    auto saving = specifyPathDownload(url, directory.value_or(downloadsFolder()), fileName);
    co_return co_await saving;
}

// Returns the plain name when it is free, else the first free numbered one: "archive.tar.gz"
// becomes "archive (1).tar.gz", then "archive (2).tar.gz". It only looks and does not create the
// file.
QString FileService::uniquePathIn(const QString &directory, const QString &fileName)
{
    const QDir dir(directory);
    if (!QFileInfo::exists(dir.filePath(fileName)))
        return dir.filePath(fileName);
    // "archive.tar.gz" keeps its whole ending; a leading dot is part of the name.
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'), 1);
    // A long tail after a first dot is no ending to keep: the number goes before the last one.
    const qsizetype split = dot >= 0 && fileName.mid(dot).toUtf8().size() > 32 ? fileName.lastIndexOf(QLatin1Char('.')) : dot;
    // ".profile" has no dot after its first character, so split is -1 and the number goes at the
    // end: ".profile (1)". An ending over 32 bytes even after the last dot is treated as part of
    // the stem.
    const bool keepsEnding = split > 0 && fileName.mid(split).toUtf8().size() <= 32;
    const QString stem = keepsEnding ? fileName.left(split) : fileName;
    const QString ending = keepsEnding ? fileName.mid(split) : QString();
    for (int n = 1;; ++n) {
        // The number goes in, the name stays within what a file system takes.
        const QString suffix = QStringLiteral(" (%1)%2").arg(n).arg(ending);
        // Only the stem is shortened; the number and ending stay whole. The limit is counted in
        // UTF-8 bytes, since a non-ASCII character takes more than one.
        const QString fitted = leftUtf8Bytes(stem, kMaxFileNameBytes - suffix.toUtf8().size()) + suffix;
        const QString candidate = dir.filePath(fitted);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// The download stays in the cache and the caller gets the path of a copy, except when neither
// folder nor name is given: then the cached path itself is returned. An empty result means the
// cached path is not a regular file.
QCoro::Task<QString> FileService::specifyPathDownload(QString url, QString directory, QString fileName)
{
    auto downloading = downloadFile(url);
    const QString path = co_await downloading;
    if (directory.isEmpty() && fileName.isEmpty())
        co_return path;
    if (!QFileInfo(path).isFile())
        co_return QString();
    const QString folder = directory.isEmpty() ? fileFolderPath() : directory;
    // The cached file's own name is a digest: the copy takes the name the address shows.
    QString name = safeBaseName(fileName);
    // The given name comes first, then the one taken from the address, then the cached file's own.
    if (name.isEmpty())
        name = FileUtils::downloadDisplayName(url);
    if (name.isEmpty())
        name = safeBaseName(path);
    // mkpath also succeeds when the folder already exists, so this fails only when the folder
    // cannot be made.
    if (!QDir().mkpath(folder))
        throw IMError(-1, QStringLiteral("Cannot make the folder %1").arg(folder));
    const QString target = uniquePathIn(folder, name);
    // QFile::copy does not overwrite: a file that appeared under this name since uniquePathIn
    // looked makes the copy fail, and it is not replaced.
    if (!QFile::copy(path, target))
        throw IMError(-1, QStringLiteral("Cannot copy %1 to %2").arg(path, target));
    co_return target;
}

} // namespace fendal
