#pragma once

#include "engine/observable.h"
#include "engine/screen_controllers.h"
#include "model/message_model.h"

#include <QMetaObject>
#include <QPointer>
#include <memory>

namespace fendal {
template<typename T>
class Observable;
}

namespace quorvi {

class ControllerRegistry;
class FendalManager;
class FileDownloadManager;
class PcChatController;
class WindowContext;

// The download state of the one file message the download card shows: 0 not started, 1
// downloading (with its progress), 2 downloaded. The card registers it while it is open (the
// download manager's "done" snack bar waits meanwhile) and binds it to its message.
class DownFileController : public FileDownloadViewController {
    Q_OBJECT
public:
    DownFileController(WindowContext &window, FendalManager &instances, FileDownloadManager &downloads);
    ~DownFileController() override;

    // The registered card's controller; null when no card is open.
    static DownFileController *find(ControllerRegistry &registry);

    // The chat the card belongs to (set when registered).
    QPointer<PcChatController> chatController;
    fendal::MessageModelPtr message;
    Rx<double> downloadProgress{0.0};
    Rx<int> downloadState{0};

    // Binds the card to `message`: a download of it that is running shows at once.
    void setupDownloadState(fendal::MessageModelPtr message);
    // The card's download button: cancels a running download, else starts one.
    void startDownFile(fendal::MessageModelPtr message);
    // The card's open button: a self-destructing file starts its countdown, then it is opened.
    void openFile(fendal::MessageModelPtr message);

protected:
    void onInit() override;
    void onClose() override;

private:
    void onProgress(double value);
    void listenTo(const QString &id);

    WindowContext &m_window;
    FendalManager &m_instances;
    FileDownloadManager &m_downloads;
    std::shared_ptr<fendal::Observable<double>> m_progress;
    QMetaObject::Connection m_listening;
    // The last value heard: a fall to 0 from above means the download stopped.
    double m_lastValue = 0;
    // Bumped by every start and cancel: only the latest start's end is heard.
    quint64 m_attempt = 0;
};

} // namespace quorvi
