/*
 * Turns a chat's messages into the list that the preview pages through. loadAllMediaMessage picks
 * and sorts the messages, has getPreviewModelsFormMessages build one model for each, and then
 * finds the clicked one's position. Models and messages stay parallel, so a single index serves
 * both. Each model prefers a file on disk and falls back to the remote address, with a flag
 * telling which of the two it holds.
 */
#include "features/preview/main_side/im_preview_data.h"

#include "file/download_manager.h"
#include "file/file_utils.h"
#include "util/dropped_failure.h"
#include "util/safe_path.h"

#include <QFileInfo>
#include <algorithm>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

// A reply is judged by the type of the message it answers, not by its own.
bool ImPreviewData::isMedia(const MessageModel &message)
{
    switch (message.messageType()) {
    case MessageType::image:
    case MessageType::video:
        return true;
    case MessageType::reply:
        return message.replyMessageType() == MessageType::image || message.replyMessageType() == MessageType::video;
    default:
        return false;
    }
}

// An empty result means "use the address": the callers test for that rather than for an error.
QString ImPreviewData::downloadedFile(const QString &url)
{
    if (!fendal::DownloadManager::isDownloadAddress(url))
        return {};
    return fendal::trustedLocalFile(fendal::FileUtils::getDownloadPathByUrl(url));
}

QCoro::Task<PreviewList> ImPreviewData::loadAllMediaMessage(MessageModelPtr clicked, QList<MessageModelPtr> chatMessages,
                                                            QString ownUuid)
{
    PreviewList list;
    if (!clicked)
        co_return list;
    // A self-destructing message is taken without looking at the chat or at its media type, so
    // there is nothing to page to from it.
    if (clicked->isBurn.value_or(0) == 1) {
        list.messages = {clicked};
    } else {
        // Null entries are dropped here because the sort and the model building dereference every
        // message.
        for (const MessageModelPtr &m : chatMessages)
            if (m && isMedia(*m))
                list.messages << m;
        // The stable sort keeps messages with equal time tokens in their chat order, so the paging
        // order is the same at each opening.
        std::stable_sort(list.messages.begin(), list.messages.end(),
                         [](const MessageModelPtr &a, const MessageModelPtr &b) { return a->timeToken() < b->timeToken(); });
    }
    auto building = getPreviewModelsFormMessages(list.messages, ownUuid);
    list.models = co_await building;
    const qint64 clickedTime = clicked->showTime();
    // Compares times, not pointers, so the clicked message may be another object than the one in
    // the list. With display times 10, 20 and 35 and a clicked time of 20, the index becomes 1.
    for (int i = 0; i < list.messages.size(); ++i) {
        if (list.messages.at(i)->showTime() == clickedTime) {
            list.index = i;
            break;
        }
    }
    co_return list;
}

QCoro::Task<QList<MediumPreviewModelPtr>> ImPreviewData::getPreviewModelsFormMessages(QList<MessageModelPtr> messages,
                                                                                       QString ownUuid)
{
    QList<MediumPreviewModelPtr> models;
    for (const MessageModelPtr &m : messages) {
        const QString url = m->url.value_or(QString());
        if (m->isImage()) {
            // The message's own recorded file, then the file its own sender's name gives.
            QString local = m->localPath();
            if (local.isEmpty() && !ownUuid.isEmpty() && m->isFromMe(ownUuid)) {
                auto looking = fendal::FileUtils::getAndVerifyLocalPathByUrl(m->fileName.value_or(QString()));
                const std::optional<QString> byName = co_await looking;
                // The model below is flagged as local, so a result that contains "http" is not
                // accepted as a path.
                if (byName && !byName->contains(QLatin1String("http")))
                    local = *byName;
            }
            if (local.isEmpty())
                local = downloadedFile(url);
            if (!local.isEmpty())
                models << std::make_shared<MediumPreviewImageModel>(local, true);
            else
                models << std::make_shared<MediumPreviewImageModel>(url, false);
            continue;
        }
        QString thumb;
        // A thumbnail that can't be read leaves `thumb` empty but still yields a model; skipping
        // the message would shift every later model against its message.
        try {
            thumb = m->videoThumbUrl();
        } catch (...) {
            fendal::dropFailure("ImPreviewData::getPreviewModelsFormMessages");
        }
        const QString local = m->localPath();
        // A recorded path isn't enough for a video: without a real file there, the model falls
        // back to the address. The local thumbnail replaces the remote one under the same test.
        if (!local.isEmpty() && QFileInfo(local).isFile()) {
            const QString localThumb = m->videoThumbLocalPath();
            if (!localThumb.isEmpty() && QFileInfo(localThumb).isFile())
                thumb = localThumb;
            models << std::make_shared<MediumPreviewVideoModel>(local, true, thumb);
        } else {
            models << std::make_shared<MediumPreviewVideoModel>(url, false, thumb);
        }
    }
    co_return models;
}

} // namespace quorvi
