/*
 * Brings a message's file to the local disk, as a plain download or as a copy at a place the user
 * picks. Both go through m_fileSource, by default the account's file service; saving first asks
 * m_saveDialog for a path. m_downloading holds the server publish times of the messages being
 * saved, so a second save of the same message gets a toast instead of another download. Window and
 * account can go during an await, hence the guarded pointers.
 */
#include "manager/file_download_manager.h"

#include "file/file_service.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "i18n/translations.h"
#include "manager/fendal_manager.h"
#include "util/detached.h"
#include "util/safe_path.h"
#include "utils/file_names.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace quorvi {

namespace {

QCoro::Task<QString> systemSaveDialog(QString title, QString proposedName, QString folder)
{
    // The dialog has no parent and deletes itself on closing, so it is held by a guarded pointer.
    // open() returns at once and the coroutine waits for finished(), which avoids a nested event
    // loop.
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title, QDir(folder).filePath(proposedName));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    // A vanished dialog, a cancel and an empty selection all give an empty path, which the caller
    // takes as a cancel.
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return QString();
    co_return dialog->selectedFiles().constFirst();
}

// The account's own file service: the local copy, downloaded first when needed.
QCoro::Task<QString> accountFiles(fendal::MessageModelPtr message, fendal::Fendal &fendal, std::function<void(double)> progress)
{
    // Named before it is awaited: GCC 12 destroys temporaries inside a co_await expression twice.
    auto downloading = fendal.file().downloadMessageFile(std::move(message), std::move(progress));
    co_return co_await downloading;
}

} // namespace

FileDownloadManager::FileDownloadManager(WindowContext &window, FendalManager &instances, QObject *parent)
    : QObject(parent), m_window(window), m_instances(instances), m_saveDialog(systemSaveDialog), m_fileSource(accountFiles)
{
}

void FileDownloadManager::log(fendal::Fendal *instance, const QString &text)
{
    if (instance)
        fendal::runDetached(instance->logFile().writeToLogFile(text), instance, QStringLiteral("FileDownloadManager log"));
}

bool FileDownloadManager::copyReplacing(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes to a temporary file and puts it in place only on commit(), so a failure
    // before that leaves an existing target as it was.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    // Pieces of 1 << 20 = 1048576 bytes keep the memory use bounded whatever the file's size; a
    // file of 2.5 MiB takes three of them.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            return false;
        }
    }
    // An empty read means either the end of the file or a failure, and only error() tells them
    // apart. Without this check a truncated copy would be committed.
    if (source.error() != QFileDevice::NoError) {
        target.cancelWriting();
        return false;
    }
    return target.commit();
}

QCoro::Task<> FileDownloadManager::messageFileSaveToOther(fendal::MessageModelPtr message, fendal::Fendal &fendal)
{
    if (!message)
        co_return;
    // Both may end while the dialog is open or the file is fetched: without the manager the
    // coroutine stops silently, without the account the save fails with a toast.
    const QPointer<FileDownloadManager> self(this);
    const QPointer<fendal::Fendal> instance(&fendal);
    const Translations &t = m_window.translations();
    const QString fileName = message->fileName.value_or(QString());

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The proposed name comes from the sender: only its safe base name is offered.
    QCoro::Task<QString> asking = m_saveDialog(t.tr(QStringLiteral("pop_save")), fendal::safeBaseName(fileName), folder);
    const QString chosen = co_await std::move(asking);
    if (!self)
        co_return;
    if (chosen.isEmpty()) {
        log(instance, QStringLiteral("_onMenuSaveToOther 用户取消保存"));
        co_return;
    }
    const qint64 token = message->pubTimeServer.value_or(0);
    // Checked only after the dialog: two dialogs for one message can be open together, and the
    // first one confirmed takes the slot.
    if (m_downloading.contains(token)) {
        showToastTextCenter(m_window.overlay(), t.tr(QStringLiteral("downloading")));
        co_return;
    }
    m_downloading << token;
    const QPointer<fendal::Fendal> mainInstance(m_instances.main());
    // Built ahead because both failure branches below, the missing file and the exception, show
    // it.
    const QString failed = shownFileName(fileName) + QLatin1Char(' ') + t.tr(QStringLiteral("save_fail"));
    try {
        if (!instance)
            throw fendal::Exception(QStringLiteral("the account is gone"));
        QCoro::Task<QString> fetching = m_fileSource(message, *instance, {});
        const QString path = co_await std::move(fetching);
        if (!self)
            co_return;
        // The slot is freed before the copy, which runs without suspending, so no other save can
        // slip in between. If the copy fails, the removeOne() in the handler finds nothing and
        // does no harm.
        m_downloading.removeOne(token);
        if (path.isEmpty() || !QFileInfo(path).isFile()) {
            log(mainInstance, QStringLiteral("FileDownloadManager _onMenuSaveToOther 文件不存在"));
            showToastTextCenter(m_window.overlay(), failed);
            co_return;
        }
        // Only the path the user chose is written, and an existing file there is replaced only
        // by a complete copy.
        if (QFileInfo(path).canonicalFilePath() != QFileInfo(chosen).canonicalFilePath() &&
            !copyReplacing(path, chosen))
            throw fendal::Exception(QStringLiteral("copy to the chosen file failed"));
        // Also reached without copying when the user chose the downloaded file itself. A chosen
        // file that doesn't exist yet has an empty canonical path, which differs from the
        // source's, so it is copied.
        showToastTextCenter(m_window.overlay(), t.tr(QStringLiteral("save_success")));
    } catch (...) {
        const QString error = fendal::describeException(std::current_exception());
        if (!self)
            co_return;
        m_downloading.removeOne(token);
        log(mainInstance, QStringLiteral("FileDownloadManager _onMenuSaveToOther 文件下载失败：") + error);
        showToastTextCenter(m_window.overlay(), failed);
    }
}

void FileDownloadManager::downloadMessageFile(fendal::MessageModelPtr message, fendal::Fendal &fendal,
                                              std::function<void(bool)> finished)
{
    if (!message)
        return;
    const QPointer<WindowContext> window(&m_window);
    const QString fileName = shownFileName(message->fileName.value_or(QString()));
    // Speaks up only at completion: 0.5 shows nothing, 1.0 shows the snack bar, unless the
    // registry finds a download view. The window is guarded because the download may outlast it.
    auto progress = [window, fileName](double value) {
        if (!window || value < 1.0 || window->registry().find<FileDownloadViewController>())
            return;
        CommonDialog::showImSnackBar(window->overlay(), fileName + QLatin1Char(' ') +
                                                             window->translations().tr(QStringLiteral("Download_successful")));
    };
    QCoro::Task<QString> fetching = m_fileSource(message, fendal, std::move(progress));
    // Without a callback nobody waits for the end, so the fetch is detached as it is.
    if (!finished) {
        fendal::runDetached(std::move(fetching), &fendal, QStringLiteral("FileDownloadManager downloadMessageFile"));
        return;
    }
    fendal::runDetached(reportEnd(std::move(fetching), std::move(finished)), &fendal,
                        QStringLiteral("FileDownloadManager downloadMessageFile"));
}

// Turns the end of a fetch into one call of `finished`. An empty path counts as a failure even
// though nothing was thrown.
QCoro::Task<> FileDownloadManager::reportEnd(QCoro::Task<QString> fetching, std::function<void(bool)> finished)
{
    bool downloaded = false;
    try {
        const QString path = co_await std::move(fetching);
        downloaded = !path.isEmpty();
    } catch (...) {
        // The failure is told to the caller and still logged.
        finished(false);
        // Thrown on so that runDetached(), which runs this coroutine, gets the failure as well.
        throw;
    }
    // Outside the try block, so an exception from the callback itself isn't mistaken for a failed
    // download and reported a second time.
    finished(downloaded);
}

} // namespace quorvi
