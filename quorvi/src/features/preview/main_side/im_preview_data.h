#pragma once

#include "features/preview/preview_data.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QList>

namespace quorvi {

// The preview list of a chat: its pictures and videos in time order.
struct PreviewList {
    QList<MediumPreviewModelPtr> models;
    QList<fendal::MessageModelPtr> messages;
    int index = 0;

    bool isEmpty() const { return models.isEmpty(); }
};

// Builds the preview list from the open chat's messages. `ownUuid` is the account's own UUID: a
// file that one of its own messages names previews from the file folder, while a downloaded file
// is found by the digest of its address (two pictures of one name never show each other).
class ImPreviewData {
public:
    // A self-destructing message alone; otherwise the chat's pictures, videos and replies with one
    // of them, oldest first, opened at the clicked message (0 when it is not among them).
    static QCoro::Task<PreviewList> loadAllMediaMessage(fendal::MessageModelPtr clicked,
                                                        QList<fendal::MessageModelPtr> chatMessages, QString ownUuid);
    static QCoro::Task<QList<MediumPreviewModelPtr>> getPreviewModelsFormMessages(QList<fendal::MessageModelPtr> messages,
                                                                                  QString ownUuid);

    // Whether the message is a picture or a video, or a reply holding one.
    static bool isMedia(const fendal::MessageModel &message);
    // The downloaded file of a remote address in the file folder, when it is there.
    static QString downloadedFile(const QString &url);
};

} // namespace quorvi
