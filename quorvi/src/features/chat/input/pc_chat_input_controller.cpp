/*
 * Turns the text, the chosen or dropped files and the pasted pictures of the desktop chat input
 * into messages. Files from all these sources meet in sendMultiFiles(), which checks them and
 * opens the send dialog or adds to the open one; the dialog's onSend starts doSendFiles(), which
 * checks again and hands each file to the chat's send controller. sendFileDialogOpen, pendingFiles
 * and updateDialogFiles describe the open dialog and are reset together. canChooseFile and
 * canPasteFile admit one chooser and one paste at a time. The controller's coroutines take
 * liveness() first and test it after a wait, before touching members.
 */
#include "features/chat/input/pc_chat_input_controller.h"

#include "base/overlay/im_smart_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "config/config.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/chat/chat_send_controller.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/pc_send_file_dialog.h"
#include "exception/im_error.h"
#include "file/file_utils.h"
#include "i18n/translations.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/text_editing.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QMimeData>
#include <QPromise>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>
#include <qcorosignal.h>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcInput, "quorvi.chat.input")

// The system's chooser for several files of any kind. It answers once the dialog has closed in any
// way, or has gone: the dialog is deleted only after its answer is read (one deleted as it closes
// would take a queued answer with it, and the chooser would wait for ever).
QCoro::Task<QStringList> chooseWithDialog(QPointer<QWidget> parent, QString allFiles)
{
    // The parent can delete the dialog while the answer is awaited, so it is tested again before
    // the files are read from it.
    const QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(allFiles + QStringLiteral(" (*)"));
    auto answer = std::make_shared<QPromise<int>>();
    answer->start();
    const auto give = [answer](int result) {
        // The dialog can report twice, first finished and later destroyed by the deleteLater()
        // below. A promise takes one answer, so the first one stands.
        if (answer->future().isFinished())
            return;
        answer->addResult(result);
        answer->finish();
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, give);
    // Connected without a context object; the lambda shares ownership of the promise, so it can
    // still answer while the dialog is being destroyed.
    QObject::connect(dialog, &QObject::destroyed, [give] { give(QDialog::Rejected); });
    // Returns at once; the window's loop goes on while the coroutine waits.
    dialog->open();
    const int result = co_await answer->future();
    QStringList chosen;
    if (dialog) {
        if (result == QDialog::Accepted)
            chosen = dialog->selectedFiles();
        dialog->deleteLater();
    }
    co_return chosen;
}

// A video's size from its metadata, as the media player reads it; 0 x 0 when it cannot.
QCoro::Task<QSize> readVideoSizeWithPlayer(QString path)
{
    auto player = std::make_unique<QMediaPlayer>();
    player->setSource(QUrl::fromLocalFile(path));
    // At most eight status changes are awaited, five seconds each, so a file that does not load
    // holds the caller for 40 seconds at the longest. The status is read before each wait, since a
    // change that has already happened would not be signalled again.
    for (int i = 0; i < 8; ++i) {
        const QMediaPlayer::MediaStatus status = player->mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            break;
        if (status == QMediaPlayer::InvalidMedia || player->error() != QMediaPlayer::NoError)
            co_return QSize();
        const auto changed = co_await qCoro(player.get(), &QMediaPlayer::mediaStatusChanged, std::chrono::seconds(5));
        // An empty result means that the five seconds ran out.
        if (!changed)
            co_return QSize();
    }
    const QSize size = player->metaData().value(QMediaMetaData::Resolution).toSize();
    // An unreadable size comes back as an invalid QSize; doSendFiles() makes it 0 x 0.
    co_return size.isValid() ? size : QSize();
}

// The picture's encoded bytes as PNG (for a picture the clipboard holds only decoded).
QByteArray encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An empty array stands for failure; pastePicture() then has nothing to write and shows its
    // failure toast.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// Whether encoded picture bytes declare a picture of a size we take, read from the header only.
bool isAcceptablePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return false;
    const QSize size = reader.size();
    // The product is taken in 64 bits: 50000 x 50000 is 2.5 billion, more than an int holds. A
    // format whose header yields no size is refused too.
    return size.isValid() && !size.isEmpty() &&
           qint64(size.width()) * size.height() <= PcChatInputController::kMaxPastedPixels;
}
} // namespace

PcChatInputController::PcChatInputController(const PageContext &context, QObject *parent)
    : ChatInputBaseController(context, parent)
{
    // The chooser's one filter group is the label "All files", as the platform shows it.
    fileChooser = [this] { return chooseWithDialog(window().root(), QStringLiteral("All files")); };
    // If this function is emptied, doSendFiles() reads the size with the player directly.
    videoSizeReader = [](QString path) { return readVideoSizeWithPlayer(std::move(path)); };
}

PcChatInputController::~PcChatInputController() = default;

PcChatInputController *PcChatInputController::find(ControllerRegistry &registry)
{
    return registry.find<PcChatInputController>();
}

void PcChatInputController::onInit()
{
    ChatInputBaseController::onInit();
    // Made here and not in the constructor, so the methods that use it test it for null.
    contentFocusNode = new FocusNode(this);
}

void PcChatInputController::onClose()
{
    if (m_dialog)
        m_dialog->close();
    // The state is reset here without relying on the dialog's dismissal callback; a second reset
    // changes nothing.
    clearDialogState();
    ChatInputBaseController::onClose();
}

PcChatController *PcChatInputController::chatController() const
{
    return PcChatController::find(window().registry());
}

void PcChatInputController::log(const QString &line)
{
    qCInfo(lcInput).noquote() << line;
    // An exception from starting the file write is dropped, so that logging cannot break off the
    // action that logs.
    try {
        fendal::Fendal &instance = fendal();
        fendal::runDetached(instance.logFile().writeToLogFile(line), &instance, QStringLiteral("PcChatInputController log"));
    } catch (...) {
        fendal::dropFailure("PcChatInputController::log");
    }
}

// ---- text ----

void PcChatInputController::enterAction(PcChatPopupMenuController *popup)
{
    if (popup)
        popup->hideMenu();
    // The focus goes back to the field even when there turns out to be nothing to send.
    if (contentFocusNode)
        contentFocusNode->requestFocus();
    const QString text = textController->text();
    PcChatController *chat = chatController();
    if (text.isEmpty() || !chat)
        return;
    chat->sendController().sendMsg(text);
    if (!chat->messageList.isEmpty())
        chat->listViewScroll(0, 0, false);
}

void PcChatInputController::insertLineBreak()
{
    const TextEditingValue value = textController->value();
    const QString text = value.text;
    int start = 0;
    int end = int(text.size());
    if (value.hasValidSelection()) {
        // A selection made backwards has its base after its extent, hence the minimum and maximum.
        // In "abcd" with base 3 and extent 1, the break replaces "bc" and the caret lands at 2,
        // just after it.
        start = std::clamp(std::min(value.selectionBase, value.selectionExtent), 0, int(text.size()));
        end = std::clamp(std::max(value.selectionBase, value.selectionExtent), 0, int(text.size()));
    } else {
        // Without a valid selection the break goes at the end of the text.
        start = end;
    }
    const QString next = text.left(start) + QLatin1Char('\n') + text.mid(end);
    textController->setValue(TextEditingValue::collapsed(next, start + 1));
}

void PcChatInputController::emojiSelected(const QString &emoji)
{
    const QString next = textController->text() + emoji;
    // The emoji goes to the end of the text, wherever the caret was. The size counts UTF-16 units,
    // so the caret comes after both halves of a surrogate pair.
    textController->setValue(TextEditingValue::collapsed(next, int(next.size())));
    if (contentFocusNode)
        contentFocusNode->requestFocus();
}

// ---- files ----

QString PcChatInputController::fileNameOf(const QString &path)
{
    // kindOf() compares extensions exactly, so the case is levelled here: "/tmp/Photo.JPG" gives
    // "photo.jpg".
    return path.section(QLatin1Char('/'), -1).toLower();
}

QString PcChatInputController::extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.gz" gives "gz". A name without a dot is returned whole, so a file called just "png"
    // has the extension "png".
    return dot < 0 ? name : name.mid(dot + 1);
}

PcChatInputController::FileKind PcChatInputController::kindOf(const QString &extension)
{
    if (Config::supportImagesFileExtends.contains(extension))
        return FileKind::image;
    if (Config::supportVideoFileExtends.contains(extension))
        return FileKind::video;
    // Whatever neither list names goes as a plain file, so no extension is refused.
    return FileKind::file;
}

// Returns the translation key of the refusal, or nothing when the size will do. A file of exactly
// the limit passes.
std::optional<QString> PcChatInputController::sizeRefusal(FileKind kind, qint64 size)
{
    switch (kind) {
    case FileKind::image:
        if (size > Config::maxSendFileSize)
            return QStringLiteral("image_max_size");
        break;
    case FileKind::video:
        if (size > Config::maxSendVideoFileSize)
            return QStringLiteral("video_max_size");
        break;
    case FileKind::file:
        if (size > Config::maxSendFileSize)
            return QStringLiteral("file_send_too_large_tip");
        break;
    }
    return std::nullopt;
}

std::optional<QString> PcChatInputController::fileRefusal(const QString &path, qint64 *size)
{
    const QFileInfo info(path);
    // Gone since it was chosen, a folder or a device, or closed to us: nothing that can be read
    // and sent.
    if (!info.exists() || !info.isFile() || !info.isReadable())
        return QStringLiteral("file_no_exit");
    const qint64 bytes = info.size();
    // Written as soon as the file proves readable, so the caller has the size even when it is
    // refused below; for an unreadable file it stays as it was.
    if (size)
        *size = bytes;
    if (bytes == 0)
        return QStringLiteral("file_send_empty_tip");
    return sizeRefusal(kindOf(extensionOf(fileNameOf(path))), bytes);
}

QStringList PcChatInputController::localFilesOf(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            // A link's login and query are left out of the log.
            log(QStringLiteral("PcChatInputController skipped, not a local file: ") + url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
            continue;
        }
        const QFileInfo info(url.toLocalFile());
        // Folders, devices, sockets and missing files are no files to send.
        if (!info.isFile() || !info.exists()) {
            log(QStringLiteral("PcChatInputController skipped, not a regular file: ") + info.absoluteFilePath());
            continue;
        }
        files << info.absoluteFilePath();
    }
    return files;
}

void PcChatInputController::chooseFile()
{
    if (!canChooseFile)
        return;
    // Taken before the coroutine starts, so that a second call finds it off; runChooser() gives it
    // back.
    canChooseFile = false;
    fendal::runDetached(runChooser(), this, QStringLiteral("PcChatInputController::chooseFile"));
}

QCoro::Task<> PcChatInputController::runChooser()
{
    const auto alive = liveness();
    QStringList chosen;
    try {
        auto choosing = fileChooser();
        chosen = co_await choosing;
    } catch (...) {
        // Given back before the exception goes on, or the chooser could not be opened again.
        if (alive)
            canChooseFile = true;
        throw;
    }
    if (!alive)
        co_return;
    canChooseFile = true;
    // A cancelled chooser comes here with an empty list, which is just logged.
    sendMultiFiles(chosen);
}

void PcChatInputController::sendMultiFiles(QStringList files)
{
    if (files.isEmpty()) {
        log(QStringLiteral("PcChatInputController sendMultiFiles pickedFiles为空"));
        return;
    }
    for (const QString &path : files) {
        // The size from the file system: the file is never read for it.
        if (const std::optional<QString> refusal = fileRefusal(path)) {
            log(QStringLiteral("PcChatInputController sendMultiFiles refused ") + *refusal + QStringLiteral(": ") + path);
            toast(tr(*refusal));
            // One refused file ends the whole batch. The queue has not been touched yet, so an
            // open dialog keeps the files it had.
            return;
        }
    }
    pendingFiles += files;
    if (sendFileDialogOpen) {
        if (updateDialogFiles)
            updateDialogFiles(pendingFiles);
        return;
    }
    openSendFileDialog(files);
}

void PcChatInputController::openSendFileDialog(const QStringList &files)
{
    // Set before the dialog is built, so that files arriving from now on join it and do not open a
    // second one.
    sendFileDialogOpen = true;
    PcSendFileDialog::Parts parts;
    parts.files = files;
    if (PcChatController *chat = chatController()) {
        if (chat->isGroupChat()) {
            // Until the group's details are known, the dialog gets an empty name and picture.
            if (const std::optional<fendal::GroupModel> &group = chat->groupInfo.value()) {
                parts.peerName = group->name.value_or(QString());
                parts.peerAvatar = group->avatar.value_or(QString());
            }
        } else if (chat->userInfo) {
            parts.peerName = chat->userInfo->nickName;
            parts.peerAvatar = chat->userInfo->avatar.value_or(QString());
        }
    }
    // The dialog may still call back after this controller has gone, so its callbacks hold a
    // guarded pointer and test it.
    const QPointer<PcChatInputController> self(this);
    parts.registerUpdate = [self](std::function<void(QStringList)> update) {
        if (self)
            self->updateDialogFiles = std::move(update);
    };
    // Without this, a file removed in the dialog would come back with the next addition, which
    // passes on the whole queue.
    parts.onFilesChanged = [self](QStringList left) {
        if (self)
            self->pendingFiles = std::move(left);
    };
    parts.onCancel = [self] {
        if (self)
            self->clearDialogState();
    };
    parts.onSend = [self](QStringList chosen, QString caption) {
        if (!self)
            return;
        // The dialog closes as sending starts.
        if (self->m_dialog)
            self->m_dialog->close();
        fendal::runDetached(self->doSendFiles(std::move(chosen), std::move(caption)), self.data(),
                            QStringLiteral("PcChatInputController::doSendFiles"));
        // The coroutine has its own list and caption, so emptying the queue does not touch the
        // files being sent. Files that come later open a new dialog.
        self->clearDialogState();
    };
    // Files dropped on the dialog are the pane's drops: they join the queue.
    parts.onFilesDropped = [self](QList<QUrl> urls) {
        if (self)
            self->sendMultiFiles(self->localFilesOf(urls));
    };
    auto *content = new PcSendFileDialog(std::move(parts), window().translations());
    DialogOptions options;
    // A click beside the dialog must not throw away the queued files.
    options.clickMaskDismiss = false;
    options.margins = QMargins(PcSendFileDialog::kScreenMargin, PcSendFileDialog::kScreenMargin,
                               PcSendFileDialog::kScreenMargin, PcSendFileDialog::kScreenMargin);
    options.tag = PcSendFileDialog::kTag;
    // Covers a dialog that ends without its own buttons: were the flag left on, later files would
    // be queued for a dialog that is no longer there.
    options.onDismiss = [self] {
        if (self)
            self->clearDialogState();
    };
    m_dialog = ImSmartDialog::open(window().overlay(), content, std::move(options));
    // The content can be given its dialog only now, since open() needs the content first.
    content->setDialog(m_dialog);
}

void PcChatInputController::clearDialogState()
{
    sendFileDialogOpen = false;
    pendingFiles.clear();
    // The function belongs to the dialog that registered it and must not be called once that
    // dialog is done.
    updateDialogFiles = nullptr;
}

// Sends the files in order. The list and the caption are taken by value because they must outlast
// the waits. A refused file ends the loop: with the second of three refused, the first is already
// on its way and the third is not sent.
QCoro::Task<> PcChatInputController::doSendFiles(QStringList files, QString caption)
{
    const auto alive = liveness();
    for (const QString &path : files) {
        const QString name = fileNameOf(path);
        const FileKind kind = kindOf(extensionOf(name));
        // It may have gone or changed while the dialog was open: checked again as it goes.
        qint64 size = 0;
        const std::optional<QString> refusal = fileRefusal(path, &size);
        QSize videoSize;
        if (kind == FileKind::video && !refusal) {
            // Every video its own size: one that cannot be read goes as 0 x 0.
            auto reading = videoSizeReader ? videoSizeReader(path) : readVideoSizeWithPlayer(path);
            videoSize = co_await reading;
            if (!alive)
                co_return;
            // An invalid QSize is -1 x -1, which must not reach the message.
            if (!videoSize.isValid())
                videoSize = QSize(0, 0);
        }
        if (refusal) {
            toast(tr(*refusal));
            co_return;
        }
        // The send-file dialog closed when sending started; a dialog opened since stays.
        PcChatController *chat = chatController();
        // The chat is looked up for each file, as it may have closed during a wait; the remaining
        // files are then dropped.
        if (!chat)
            co_return;
        ChatSendController &send = chat->sendController();
        switch (kind) {
        case FileKind::image:
            // The send is started and not awaited, so a slow upload does not hold up the files
            // after it.
            fendal::runDetached(send.sendImage(path, caption), chat, QStringLiteral("PcChatInputController image"));
            break;
        case FileKind::video:
            // The height comes before the width here.
            send.sendVideo(path, size, caption, videoSize.height(), videoSize.width());
            break;
        case FileKind::file:
            fendal::runDetached(send.sendFile(path, name, size, caption), chat, QStringLiteral("PcChatInputController file"));
            break;
        }
    }
}

// ---- paste ----

bool PcChatInputController::pasteFromMime(const QMimeData &mime)
{
    static const QStringList pictureFormats{QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif"),
                                            QStringLiteral("image/bmp"), QStringLiteral("image/webp")};
    const QStringList formats = mime.formats();
    // The search runs over our own list, so its order decides: PNG is taken before JPEG when both
    // are offered.
    const auto encodedFormat = std::find_if(pictureFormats.cbegin(), pictureFormats.cend(),
                                            [&](const QString &format) { return formats.contains(format); });
    const bool hasFiles = mime.hasUrls();
    const bool hasPicture = mime.hasImage() || encodedFormat != pictureFormats.cend();
    // False leaves the paste to the field; true means that it has been dealt with here.
    if (!hasFiles && !hasPicture)
        return false;
    QStringList files;
    if (hasFiles) {
        files = localFilesOf(mime.urls());
        // Addresses only (a copied link): the text goes into the field.
        if (files.isEmpty() && !hasPicture)
            return !mime.hasText();
    }
    if (!canPasteFile) {
        log(QStringLiteral("PcChatInputView _keyDownHandler canPasteFile false 拦截复制"));
        // While a paste is under way another one is swallowed: true keeps the field from inserting
        // it as text.
        return true;
    }
    canPasteFile = false;
    // Files come before a picture when the clipboard holds both. They are handled within this
    // call, so the flag is given back here and not by pastePicture().
    if (!files.isEmpty()) {
        try {
            sendMultiFiles(files);
        } catch (...) {
            log(QStringLiteral("PcChatInputView _keyDownHandler 异常 ") + fendal::describeException(std::current_exception()));
        }
        canPasteFile = true;
        return true;
    }
    // The picture's encoded form when the clipboard has one (its header tells the size without
    // decoding); else the decoded picture.
    QByteArray encoded;
    if (encodedFormat != pictureFormats.cend())
        encoded = mime.data(*encodedFormat);
    QImage image;
    if (encoded.isEmpty() && mime.hasImage())
        image = qvariant_cast<QImage>(mime.imageData());
    // The bytes and the picture move into the coroutine, since the reference to the clipboard data
    // holds just for this call. canPasteFile stays off until the coroutine ends.
    fendal::runDetached(pastePicture(std::move(encoded), std::move(image)), this, QStringLiteral("PcChatInputController::pastePicture"));
    return true;
}

QCoro::Task<> PcChatInputController::pastePicture(QByteArray encoded, QImage image)
{
    const auto alive = liveness();
    std::optional<QString> file;
    try {
        // A decoded picture that is null or has too many pixels is not encoded; encoded then stays
        // empty, which leads to the failure toast.
        if (encoded.isEmpty() && !image.isNull() && qint64(image.width()) * image.height() <= kMaxPastedPixels) {
            // Encoding a large picture takes a while: off the window's loop.
            auto encoding = QtConcurrent::run([image] { return encodePng(image); });
            encoded = co_await encoding;
            if (!alive)
                co_return;
        } else if (!encoded.isEmpty() && !isAcceptablePicture(encoded)) {
            // Emptied so that a picture refused by its header takes the same way to the toast as
            // one that could not be encoded.
            encoded.clear();
        }
        if (!encoded.isEmpty()) {
            auto writing = fendal::FileUtils::writeImageUnit8ListData(encoded);
            file = co_await writing;
            if (!alive)
                co_return;
        }
        // Reached without a file when the picture was refused, could not be encoded or could not
        // be written.
        if (!file) {
            const Translations &t = window().translations();
            showToastTextCenter(window().overlay(),
                                t.tr(QStringLiteral("gen_image_fail")) + QStringLiteral(", ") + t.tr(QStringLiteral("try_restart")));
        } else {
            // From here the picture is a file like a chosen one, with the same checks and the same
            // dialog.
            sendMultiFiles({*file});
        }
    } catch (...) {
        if (!alive)
            co_return;
        log(QStringLiteral("PcChatInputView _keyDownHandler 异常 ") + fendal::describeException(std::current_exception()));
    }
    // Success, the failure toast and a caught exception all end here, so that pasting works again.
    // The earlier returns happen when the controller is gone and there is no flag left to reset.
    canPasteFile = true;
    Q_EMIT pasteFinished();
}

} // namespace quorvi
