/*
 * Runs the preview's actions on one message picked by its position in a list fixed at
 * construction. A handler passes its index through getMessageAtIndex, which drops bad ones, and
 * then either acts at once or starts a detached coroutine and returns. Save, delete and jump are
 * handed to the open chat's controller, while copy finds or fetches the file itself and puts it on
 * the clipboard. The coroutines hold a QPointer to the controller, because it may be destroyed
 * while they wait, and test it before touching members again.
 */
#include "features/preview/main_side/im_preview_action_controller.h"

#include "base/base_controller.h"
#include "base/overlay/toast.h"
#include "base/chat_pane_controller.h"
#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "file/download_manager.h"
#include "file/file_utils.h"
#include "file/image_helper.h"
#include "i18n/translations.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "util/safe_path.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMimeData>
#include <QUrl>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcPreview, "quorvi.preview")

// The extension of a path or address, without its query; empty when it has none that is safe.
QString extensionOf(const QString &name)
{
    // Only the last dot counts: a base name "clip.tar.gz" gives "gz". A dot in first place
    // (".profile") or at the very end ("clip.") gives no extension.
    const QString base = fendal::safeBaseName(name);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == base.size() - 1)
        return {};
    const QString ext = base.mid(dot + 1);
    for (const QChar c : ext)
        if (!c.isLetterOrNumber())
            return {};
    // An over-long extension is refused whole, not shortened: eight characters pass, nine give an
    // empty string, and the caller then tries its next source.
    return ext.size() <= 8 ? ext : QString();
}
} // namespace

using fendal::MessageModelPtr;

// The list is not changed afterwards, so an index keeps its meaning even after the chat gains or
// loses messages. It must be the same list, in the same order, as the one the preview counts in.
ImPreviewActionController::ImPreviewActionController(WindowContext &window, QList<MessageModelPtr> messages, QObject *parent)
    : QObject(parent), m_window(window), m_messages(std::move(messages))
{
}

bool ImPreviewActionController::getMessageAtIndex(int index, const std::function<void(MessageModelPtr)> &action) const
{
    // A null entry counts as outside the list, so the actions can dereference their message
    // without a test of their own.
    if (index < 0 || index >= m_messages.size() || !m_messages.at(index))
        return false;
    action(m_messages.at(index));
    return true;
}

ChatPaneController *ImPreviewActionController::chatController()
{
    // The QPointer turns null when the chat controller is destroyed, so the next call looks it up
    // again. A failed lookup isn't remembered either, and callers must handle null.
    if (!m_chatController)
        m_chatController = m_window.registry().find<ChatPaneController>();
    return m_chatController;
}

void ImPreviewActionController::handleForwardingAtIndex(int index)
{
    getMessageAtIndex(index, [this](MessageModelPtr message) {
        if (auto *forward = m_window.registry().find<ForwardPageController>())
            forward->showForwardPage({message});
        else
            qCInfo(lcPreview) << "no forward dialog to open";
    });
}

void ImPreviewActionController::handleSaveAtIndex(int index)
{
    getMessageAtIndex(index, [this](MessageModelPtr message) {
        fendal::runDetached(saveMessage(message), this, QStringLiteral("preview save"));
    });
}

QCoro::Task<> ImPreviewActionController::saveMessage(MessageModelPtr message)
{
    // Taken before the first suspension: after the await, `this` may be gone, and the toast in the
    // handler needs m_window.
    const QPointer<ImPreviewActionController> self(this);
    ChatPaneController *chat = chatController();
    if (!chat) {
        qCInfo(lcPreview) << "no open chat to save from";
        co_return;
    }
    try {
        auto saving = chat->handleFileSave(message);
        co_await saving;
    } catch (...) {
        fendal::dropFailure("ImPreviewActionController::handleSaveAtIndex");
        // Only a failure is told here; a save that ends normally shows nothing from this class.
        if (self)
            toastIn(m_window, trIn(m_window, QStringLiteral("save_fail")));
    }
}

void ImPreviewActionController::handleGoToLocationAtIndex(int index)
{
    getMessageAtIndex(index, [this](MessageModelPtr message) {
        if (ChatPaneController *chat = chatController())
            chat->jumpToMessageByTime(message->showTime());
    });
}

void ImPreviewActionController::handleCopyAtIndex(int index)
{
    getMessageAtIndex(index, [this](MessageModelPtr message) {
        fendal::runDetached(copyMessageFile(message), this, QStringLiteral("preview copy"));
    });
}

QString ImPreviewActionController::videoCopyName(const fendal::MessageModel &message, const QDateTime &now)
{
    // QUrl's path leaves out the query, so an address ending in "clip.mp4?size=2" still gives
    // "mp4". The file name is asked only when the address yields nothing usable.
    QString ext = extensionOf(QUrl(message.url.value_or(QString())).path());
    if (ext.isEmpty())
        ext = extensionOf(message.fileName.value_or(QString()));
    // The name is exact to one second, so two copies within the same second get the same name.
    QString name = QStringLiteral("video_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return name;
}

QCoro::Task<> ImPreviewActionController::copyMessageFile(MessageModelPtr message)
{
    const QPointer<ImPreviewActionController> self(this);
    QString path = message->localPath();
    try {
        // A message with a recorded local path skips this whole block, and that very file goes to
        // the clipboard without being copied.
        if (path.isEmpty()) {
            const QString url = message->url.value_or(QString());
            // The prefix also matches "https". Anything else is taken for a local path and must
            // come back non-empty from trustedLocalFile, or the copy ends without a toast.
            const bool remote = url.startsWith(QLatin1String("http"));
            // A path the sender wrote is read only inside our own folders.
            const QString source = remote ? url : fendal::trustedLocalFile(url);
            if (source.isEmpty())
                co_return;
            if (message->isVideo()) {
                QString file = source;
                // A remote video is downloaded first; a local one is copied straight from its
                // source.
                if (remote) {
                    auto downloading = fendal::DownloadManager::downloadFile(url, {});
                    file = co_await downloading;
                }
                auto setup = fendal::FileUtils::setup();
                co_await setup;
                const QString target = fendal::FileUtils::getLocalPathByFileName(videoCopyName(*message, fendal::Clock::now()));
                // QFile::copy refuses to overwrite, so a file left under the same name has to go
                // first.
                QFile::remove(target);
                if (target.isEmpty() || !QFile::copy(file, target))
                    co_return;
                path = target;
            } else {
                // Pictures go through their bytes instead of a file copy, so remote and local
                // sources take the same path here.
                auto reading = fendal::ImageHelper::getImageData(source);
                const std::optional<QByteArray> bytes = co_await reading;
                if (!bytes)
                    co_return;
                auto writing = fendal::ImageHelper::uint8ListToFile(*bytes);
                path = co_await writing;
            }
        }
    } catch (...) {
        fendal::dropFailure("ImPreviewActionController::handleCopyAtIndex");
        co_return;
    }
    // Everything above worked on the message and locals alone; from here m_window is needed, so
    // the controller must still exist. An empty path means that no file was written.
    if (!self || path.isEmpty())
        co_return;
    auto *data = new QMimeData;
    // A file URL, not the path as text, is what lets other programs paste the file itself.
    data->setUrls({QUrl::fromLocalFile(path)});
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
    toastIn(m_window, trIn(m_window, QStringLiteral("copied")));
}

void ImPreviewActionController::handleSaveAsAtIndex(int) {}

void ImPreviewActionController::handleDeleteAtIndex(int index)
{
    getMessageAtIndex(index, [this](MessageModelPtr message) {
        fendal::runDetached(deleteMessage(message), this, QStringLiteral("preview delete"));
    });
}

QCoro::Task<> ImPreviewActionController::deleteMessage(MessageModelPtr message)
{
    const QPointer<ImPreviewActionController> self(this);
    ChatPaneController *chat = chatController();
    if (!chat) {
        qCInfo(lcPreview) << "no open chat to delete from";
        co_return;
    }
    try {
        // Deleting doesn't take the message out of m_messages, so the other indices don't shift.
        auto deleting = chat->handleMsgDeleteConfirm({message});
        co_await deleting;
    } catch (...) {
        fendal::dropFailure("ImPreviewActionController::handleDeleteAtIndex");
        if (self)
            toastIn(m_window, trIn(m_window, QStringLiteral("delete_failure")));
    }
}

} // namespace quorvi
