#pragma once

#include "file/upload_file_model.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

namespace fendal {

class FileService;

// Called once per file handed to the pool, with the server's answer or UploadFileModel::error().
using UploadCompletion =
    std::function<QCoro::Task<>(QString channelName, MessageModelPtr message, UploadFileModel result, QJsonObject extMap)>;

// One file handed to the pool; fixed when it is made.
struct UploadFileData {
    UploadFileData(QString channelName, int fileType, MessageModelPtr message, FileService *service,
                   UploadCompletion onComplete, QJsonObject extMap);

    QString channelName;
    int fileType = 3; // 4 video, 1 picture, 3 any other file
    QString localPath;
    QString fileName;
    MessageModelPtr message;
    QJsonObject extMap;
    QString stamp; // epoch ms when handed over
    UploadCompletion onComplete;
    QPointer<FileService> service; // the account it is sent under
    bool answered = false;          // the completion has been called
    bool dropped = false;           // its account logged out: no further request goes

    // "<stamp>.<text after the last '.' of the message's file name>" ("null" without a name).
    QString fileId() const;
};

// The process's chunked uploads: one file at a time, cut into 5 MiB chunks sent two at a time
// and closed with a final request. Chunks are read from disk while they are sent, so a file
// never sits in memory whole. Every file handed over is answered exactly once; an account that
// logs out takes its files with it (dropUploadsOf), so none is sent under the next login.
class UploadFilesPool {
public:
    static constexpr qint64 M = 1048576;
    static constexpr qint64 chunkBytes = 5 * M;

    static UploadFilesPool &instance();

    // Queues the file (the message's local file, read now) and starts it when the pool is idle.
    void putUploadFiles(QString channelName, int fileType, MessageModelPtr message, FileService *service,
                        UploadCompletion onComplete, QJsonObject extMap = {});
    // Starts the oldest waiting file when nothing is being uploaded.
    void accessDataService();
    // The account of `service` logs out: its waiting files leave the queue, the one being sent
    // stops once the requests already in flight end (no further chunk, no final request), and
    // each is answered now with UploadFileModel::error(). Other accounts' files go on.
    void dropUploadsOf(const FileService *service);

    bool isBusy() const { return bool(m_current); }
    int waitingCount() const { return int(m_waiting.size()); }

    // (offset, length) of each chunk of a file of `length` bytes; none for an empty file.
    static QList<QPair<qint64, qint64>> chunkRanges(qint64 length);

private:
    UploadFilesPool() = default;
    QCoro::Task<> _upload(std::shared_ptr<UploadFileData> file);
    // Calls the completion once.
    QCoro::Task<> _complete(std::shared_ptr<UploadFileData> file, UploadFileModel result, bool sent);
    // Calls the completion once, then moves on to the next file.
    QCoro::Task<> _answer(std::shared_ptr<UploadFileData> file, UploadFileModel result, bool sent);
    static QCoro::Task<UploadFileModel> _send(std::shared_ptr<UploadFileData> file);

    std::shared_ptr<UploadFileData> m_current;
    std::deque<std::shared_ptr<UploadFileData>> m_waiting;
};

} // namespace fendal
