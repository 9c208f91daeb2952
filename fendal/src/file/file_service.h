#pragma once

#include "file/upload_file_model.h"
#include "file/upload_queue.h"
#include "model/message_model.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class FileApi;
class LoginUserData;

using FractionCallback = std::function<void(double fraction)>;

// The account's files on the server: single-request uploads (three at a time, in order), the
// downloads of message files with resume and cancellation, and saving a downloaded file into
// a folder of the user's choice. Chunked uploads go through the process's UploadFilesPool.
class FileService : public QObject {
    Q_OBJECT
public:
    FileService(InstanceContext &context, FileApi &api, LoginUserData &loginUser, InstanceStores &stores);
    ~FileService() override;

    InstanceContext &context() const { return m_context; }
    FileApi &api() const { return m_api; }
    qint64 loginUserId() const;
    UploadQueue &queue() { return m_queue; }

    // Uploads a local file whole, with its MD5, into `channel`'s files; an empty file name takes
    // the path's last segment. A file that cannot be opened fails at once with the file system's
    // error; a refused or failed request gives UploadFileModel::error().
    QCoro::Task<UploadFileModel> uploadFile(QString channel, QString filePath, QString fileName,
                                            FractionCallback progress = {});
    // 32 lowercase hexadecimal digits, read as a stream off the event loop.
    static QCoro::Task<QString> calculateFileMd5(QString filePath);

    // The message's own local file when it still exists; otherwise downloads its file into the
    // file folder (resuming an earlier attempt) and records and stores that path as the message's
    // file; "" when the message has no URL. An address that is not http or https fails, and
    // nothing is stored.
    QCoro::Task<QString> downloadMessageFile(MessageModelPtr message, FractionCallback progress = {});
    void cancelDownloadMessageFile(MessageModelPtr message);
    // The local path of the URL's file; a cancellation handle is registered under the URL meanwhile.
    QCoro::Task<QString> downloadFile(QString url, FractionCallback progress = {});
    // Downloads, then copies into `directory` (the Downloads folder when absent) as `fileName`.
    QCoro::Task<QString> pcDownloadFileToDownloadDir(QString url, QString fileName,
                                                     std::optional<QString> directory = std::nullopt);
    // The copy never replaces an existing file ("name (1).ext" instead) and never leaves the
    // folder: the name is reduced to a safe base name. Without folder and name, the cached file.
    QCoro::Task<QString> specifyPathDownload(QString url, QString directory, QString fileName);
    void _cancelDownloadFile(const QString &url);

    // A free name for `fileName` in `directory`: the name itself, else "name (1).ext", ...
    static QString uniquePathIn(const QString &directory, const QString &fileName);
    static QString downloadsFolder();

private:
    QCoro::Task<UploadFileModel> _upload(QString channel, QString filePath, QString fileName, FractionCallback progress,
                                         CancelHandlePtr cancelToken);
    void log(const QString &line);

    InstanceContext &m_context;
    FileApi &m_api;
    LoginUserData &m_loginUser;
    InstanceStores &m_stores;
    UploadQueue m_queue{3};
    QHash<QString, QList<CancelHandlePtr>> m_downloads;
};

} // namespace fendal
