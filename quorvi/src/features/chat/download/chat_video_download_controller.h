#pragma once

#include "model/message_model.h"

#include <QCoroTask>
#include <QString>

namespace fendal {
class Fendal;
}

namespace quorvi {

class WindowContext;

// The video cell's download and its cancel, handed to the account's file service; the cell
// shows the progress the service reports under the message's id.
class ChatVideoDownloadController {
public:
    explicit ChatVideoDownloadController(WindowContext &window);

    // Downloads the video's file; a failure is told as a toast, a cancel is not.
    QCoro::Task<> downLoad(fendal::MessageModelPtr message, fendal::Fendal &fendal);
    void cancelDownload(fendal::MessageModelPtr message, fendal::Fendal &fendal);

    // The address as the log may hold it: no query or fragment (signed addresses stay out).
    static QString loggedUrl(const QString &url);

private:
    void log(fendal::Fendal &fendal, const QString &line);

    WindowContext &m_window;
};

} // namespace quorvi
