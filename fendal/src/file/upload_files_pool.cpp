#include "file/upload_files_pool.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "exception/im_error.h"
#include "file/file_progress_manager.h"
#include "file/file_service.h"
#include "file/file_utils.h"
#include "network/api/file_api.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/json_reader.h"
#include "util/dropped_failure.h"

#include <QFile>
#include <QTimer>
#include <vector>

namespace fendal {

namespace {

QString nameFromPath(const QString &path)
{
    return FileUtils::getFileName(path);
}

void writeLog(const QPointer<FileService> &service, const QString &line)
{
    if (service)
        runDetached(service->context().logFile().writeToLogFile(line), &service->context(),
                    QStringLiteral("UploadFilesPool"));
}

// A pool file whose account went away meanwhile.
FileService &requireService(const QPointer<FileService> &service)
{
    if (!service)
        throw Exception(QStringLiteral("FileService is not initialized"));
    return *service;
}

} // namespace

UploadFileData::UploadFileData(QString channel, int type, MessageModelPtr m, FileService *s, UploadCompletion done,
                               QJsonObject ext)
    : channelName(std::move(channel)), fileType(type), message(std::move(m)), extMap(std::move(ext)),
      stamp(QString::number(Clock::nowMs())), onComplete(std::move(done)), service(s)
{
    localPath = message ? message->localPath() : QString();
    fileName = message && message->fileName && !message->fileName->isEmpty() ? *message->fileName : nameFromPath(localPath);
}

QString UploadFileData::fileId() const
{
    QString ending = QStringLiteral("null");
    if (message && message->fileName) {
        const QString &name = *message->fileName;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        ending = dot < 0 ? name : name.mid(dot + 1);
    }
    return stamp + QLatin1Char('.') + ending;
}

UploadFilesPool &UploadFilesPool::instance()
{
    static UploadFilesPool *pool = new UploadFilesPool;
    return *pool;
}

QList<QPair<qint64, qint64>> UploadFilesPool::chunkRanges(qint64 length)
{
    QList<QPair<qint64, qint64>> ranges;
    for (qint64 offset = 0; offset < length; offset += chunkBytes)
        ranges.append({offset, qMin(chunkBytes, length - offset)});
    return ranges;
}

void UploadFilesPool::putUploadFiles(QString channelName, int fileType, MessageModelPtr message, FileService *service,
                                     UploadCompletion onComplete, QJsonObject extMap)
{
    m_waiting.push_back(std::make_shared<UploadFileData>(std::move(channelName), fileType, std::move(message), service,
                                                         std::move(onComplete), std::move(extMap)));
    accessDataService();
}

void UploadFilesPool::accessDataService()
{
    if (m_current || m_waiting.empty())
        return;
    m_current = m_waiting.front();
    m_waiting.pop_front();
    // Requests of an account that goes away may never come back: its file is answered then.
    if (FileService *service = m_current->service) {
        std::weak_ptr<UploadFileData> watched = m_current;
        QObject::connect(service, &QObject::destroyed, [this, watched] {
            // From the event loop: not in the middle of the account's teardown.
            // A file answered already (its account logged out first) still frees the pool here.
            QTimer::singleShot(0, [this, watched] {
                if (auto file = watched.lock())
                    runDetached(_answer(file, UploadFileModel::error(), false), nullptr, QStringLiteral("UploadFilesPool"));
            });
        });
    }
    runDetached(_upload(m_current), nullptr, QStringLiteral("UploadFilesPool"));
}

void UploadFilesPool::dropUploadsOf(const FileService *service)
{
    if (!service)
        return;
    std::vector<std::shared_ptr<UploadFileData>> dropped;
    // The file being sent first: the answers keep the order the files were handed over in.
    if (m_current && m_current->service == service) {
        m_current->dropped = true;
        dropped.push_back(m_current);
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if ((*it)->service == service) {
            dropped.push_back(*it);
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    // Answered at once, so each message is marked failed before the account's stores close. The
    // file being sent keeps the pool until its requests in flight end (_upload moves on then).
    for (const auto &file : dropped)
        runDetached(_complete(file, UploadFileModel::error(), false), nullptr, QStringLiteral("UploadFilesPool"));
}

QCoro::Task<> UploadFilesPool::_upload(std::shared_ptr<UploadFileData> file)
{
    UploadFileModel result = UploadFileModel::error();
    bool sent = false;
    try {
        auto sending = _send(file);
        result = co_await sending;
        sent = true;
    } catch (...) {
        dropFailure("UploadFilesPool::_upload");
        result = UploadFileModel::error();
    }
    auto answering = _answer(file, result, sent);
    co_await answering;
}

QCoro::Task<> UploadFilesPool::_complete(std::shared_ptr<UploadFileData> file, UploadFileModel result, bool sent)
{
    if (file->answered)
        co_return;
    file->answered = true;
    try {
        if (file->onComplete) {
            auto completing = file->onComplete(file->channelName, file->message, result, file->extMap);
            co_await completing;
        }
    } catch (...) {
        const QString text = describeException(std::current_exception());
        writeLog(file->service, (sent ? QStringLiteral("onComplete.error----") : QStringLiteral("error onComplete.error----")) + text);
    }
}

QCoro::Task<> UploadFilesPool::_answer(std::shared_ptr<UploadFileData> file, UploadFileModel result, bool sent)
{
    auto completing = _complete(file, std::move(result), sent);
    co_await completing;
    if (m_current == file) {
        m_current.reset();
        accessDataService();
    }
}

QCoro::Task<UploadFileModel> UploadFilesPool::_send(std::shared_ptr<UploadFileData> file)
{
    const QPointer<FileService> service = file->service;
    requireService(service);
    QFile source(file->localPath);
    if (file->localPath.isEmpty() || !source.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read %1: %2").arg(file->localPath, source.errorString()));
    const qint64 total = source.size();
    source.close();

    const qint64 userId = requireService(service).loginUserId();
    const QString fileId = file->fileId();
    const QString messageId = file->message ? file->message->id : QString();
    const auto ranges = chunkRanges(total);
    // Bytes sent per chunk, as the HTTP client last reported them (framing included).
    auto sentBytes = std::make_shared<std::vector<qint64>>(std::size_t(ranges.size()), 0);
    const auto report = [sentBytes, total, messageId](int chunk, qint64 sent) {
        (*sentBytes)[std::size_t(chunk)] = sent;
        qint64 sum = 0;
        for (qint64 n : *sentBytes)
            sum += n;
        if (total > 0 && !messageId.isEmpty())
            FileProgressManager::instance().updateProgress(messageId, qMin(1.0, double(sum) / double(total)));
    };
    const auto fields = [&](FormData &form) {
        form.addField(QStringLiteral("userId"), QString::number(userId));
        form.addField(QStringLiteral("channelName"), file->channelName);
        form.addField(QStringLiteral("fileType"), QString::number(file->fileType));
    };

    // A file whose account logged out sends nothing more.
    const auto requireKept = [&file] {
        if (file->dropped)
            throw Exception(QStringLiteral("the account of the upload logged out"));
    };
    for (qsizetype first = 0; first < ranges.size(); first += 2) {
        requireKept();
        std::vector<QCoro::Task<RawApiResponse>> group;
        for (qsizetype n = first; n < qMin(first + 2, ranges.size()); ++n) {
            FormData form;
            fields(form);
            form.addField(QStringLiteral("chunk_number"), QString::number(n));
            form.addField(QStringLiteral("file_id"), fileId);
            form.addFileSlice(QStringLiteral("file"), file->localPath, ranges[n].first, ranges[n].second, file->fileName);
            ProgressCallback progress = [report, n](qint64 sent, qint64) { report(int(n), sent); };
            group.push_back(requireService(service).api().uploadBigFile(file->fileType, std::move(form), {}, std::move(progress)));
        }
        // Every request of the group ends before the next group, or the failure, goes on.
        std::exception_ptr failure;
        for (std::size_t i = 0; i < group.size(); ++i) {
            try {
                co_await std::move(group[i]);
                // Qt may leave out its last report: a finished chunk counts whole.
                const auto n = std::size_t(first) + i;
                report(int(n), qMax((*sentBytes)[n], ranges[qsizetype(n)].second));
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (failure)
            std::rethrow_exception(failure);
    }

    requireKept();
    FormData final;
    fields(final);
    final.addField(QStringLiteral("chunk_final"), QStringLiteral("true"));
    final.addField(QStringLiteral("file_id"), fileId);
    auto closing = requireService(service).api().uploadBigFile(file->fileType, std::move(final));
    const RawApiResponse reply = co_await closing;
    co_return UploadFileModel::fromJson(JsonReader::toObject(reply.data.value_or(QJsonValue()), QStringLiteral("data")));
}

} // namespace fendal
