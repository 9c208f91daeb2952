/*
 * Moves the download card of one file message through its three states. Two sources feed it: the
 * progress value kept under the message's id, and the end callback of the download manager.
 * Binding and starting both swap the progress subscription through `listenTo`, while an attempt
 * number makes the callback of an outdated start harmless.
 */
#include "features/chat/download/down_file_controller.h"

#include "overlay/common_dialog.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "file/file_progress_manager.h"
#include "file/file_service.h"
#include "manager/fendal_manager.h"
#include "manager/file_download_manager.h"
#include "util/dropped_failure.h"

#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcDownload, "quorvi.chat.download")
}

DownFileController::DownFileController(WindowContext &window, FendalManager &instances, FileDownloadManager &downloads)
    : m_window(window), m_instances(instances), m_downloads(downloads)
{
}

DownFileController::~DownFileController() = default;

DownFileController *DownFileController::find(ControllerRegistry &registry)
{
    // The registry is asked for the base type, so a registered controller of another kind also
    // gives null here.
    return qobject_cast<DownFileController *>(registry.find<FileDownloadViewController>());
}

void DownFileController::onInit()
{
    chatController = PcChatController::find(m_window.registry());
}

void DownFileController::onClose()
{
    // A running download goes on without the card.
    disconnect(m_listening);
    m_progress.reset();
}

void DownFileController::listenTo(const QString &id)
{
    // The old subscription goes first, otherwise the values of two messages would both reach
    // `onProgress`.
    disconnect(m_listening);
    m_progress = fendal::FileProgressManager::instance().getProgress(id);
    // Seeded with the present value so that the very next one can be judged: bound at 0.4, a
    // following 0 is already seen as a stop.
    m_lastValue = m_progress->value();
    m_listening = m_progress->subscribe(this, [this](const double &value) { onProgress(value); });
}

void DownFileController::setupDownloadState(fendal::MessageModelPtr bound)
{
    if (!bound || isClosed())
        return;
    message = std::move(bound);
    listenTo(message->id);
    const double value = m_progress->value();
    downloadProgress.set(value);
    if (value >= 1.0)
        downloadState.set(2);
    else if (value > 0.0)
        downloadState.set(1); // a download of this message is running
}

void DownFileController::onProgress(double value)
{
    // The previous value is kept before it is overwritten because the stop test needs both. In
    // state 1, 0.3 followed by 0 returns the card to 0, while a 0 following a 0, as right after a
    // start, leaves it downloading.
    const double before = m_lastValue;
    m_lastValue = value;
    downloadProgress.set(value);
    if (value >= 1.0) {
        downloadState.set(2);
    } else if (value <= 0.0 && before > 0.0 && downloadState.value() == 1) {
        // The download stopped (it failed or was cancelled elsewhere): the card can start again.
        downloadState.set(0);
    }
}

void DownFileController::startDownFile(fendal::MessageModelPtr file)
{
    if (!file || isClosed())
        return;
    fendal::Fendal *instance = nullptr;
    try {
        instance = &m_instances.currentFendal();
    } catch (...) {
        fendal::dropFailure("DownFileController::startDownFile");
        return;
    }
    if (downloadState.value() == 1) {
        // Raised before the cancel is passed on, so an end reported during that call is already
        // outdated: a start that took 1 finds 2 here and its callback returns.
        ++m_attempt;
        instance->file().cancelDownloadMessageFile(file);
        downloadState.set(0);
        downloadProgress.set(0.0);
        return;
    }
    if (file->url.value_or(QString()).isEmpty()) {
        // Nothing to fetch: the card stays ready instead of showing a download that never runs.
        CommonDialog::showImSnackBar(m_window.overlay(), QStringLiteral("无效的文件"));
        return;
    }
    // State 1 is set before listening and starting, since `onProgress` treats a fall to 0 as a
    // stop only in that state.
    downloadState.set(1);
    const quint64 attempt = ++m_attempt;
    listenTo(file->id);
    const QPointer<DownFileController> self(this);
    // The manager may report after the card is closed or destroyed, hence the guarded pointer and
    // the `isClosed` check ahead of any change.
    m_downloads.downloadMessageFile(file, *instance, [self, attempt](bool downloaded) {
        if (!self || self->isClosed() || attempt != self->m_attempt)
            return;
        if (downloaded) {
            self->downloadProgress.set(1.0);
            self->downloadState.set(2);
        } else {
            // A failed download leaves the card ready to try again.
            self->downloadProgress.set(0.0);
            self->downloadState.set(0);
        }
    });
}

void DownFileController::openFile(fendal::MessageModelPtr file)
{
    if (!file)
        return;
    if (!chatController) {
        qCInfo(lcDownload) << "no chat: the file is not opened";
        return;
    }
    // A self-destructing file starts its countdown as it is opened.
    if (file->isBurn == 1)
        chatController->burningMessageClick(file);
    chatController->openFile(file);
}

} // namespace quorvi
