#pragma once

#include "base/overlay/overlay_dialog.h"
#include "features/chat/input/chat_input_base_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <functional>
#include <optional>

class QMimeData;
class QUrl;

namespace quorvi {

class ControllerRegistry;
class OverlayDialog;
class PcChatController;
class PcChatPopupMenuController;

// The desktop chat's one input controller. The chat's controller registers it when it starts and
// removes it when it ends, so it lives across the chat's re-targeting to other conversations.
// Besides the text it owns the files on their way out: chosen, pasted or dropped files are
// checked by size, queued and shown in the send-file dialog, and what the user confirms there is
// handed to the send operations one file after the other.
class PcChatInputController : public ChatInputBaseController {
    Q_OBJECT
public:
    using BaseController::tr;
    enum class FileKind { image, video, file };

    // Asks the user for files; the chosen paths (none when cancelled).
    using FileChooser = std::function<QCoro::Task<QStringList>()>;
    // The width and height of a video; 0 x 0 when they cannot be read.
    using VideoSizeReader = std::function<QCoro::Task<QSize>(QString path)>;

    // Pictures larger than this (width x height, as their header declares) are not pasted.
    static constexpr qint64 kMaxPastedPixels = 100'000'000;

    explicit PcChatInputController(const PageContext &context, QObject *parent = nullptr);
    ~PcChatInputController() override;

    // The registered one; null while no chat pane is open.
    static PcChatInputController *find(ControllerRegistry &registry);

    // 0: the chat input bar; any other value: the service-account menu bar.
    Rx<int> inputMode{0};
    // False while the file chooser is open.
    bool canChooseFile = true;
    // What the send-file dialog lists.
    QStringList pendingFiles;
    bool sendFileDialogOpen = false;
    // The open dialog's updater: it gets the whole pending list.
    std::function<void(QStringList)> updateDialogFiles;
    // One paste of files or a picture at a time.
    bool canPasteFile = true;

    // Replaceable by tests; the defaults use the system's file dialog and the media player.
    FileChooser fileChooser;
    VideoSizeReader videoSizeReader;

    // The registered desktop chat controller (null when none).
    PcChatController *chatController() const;

    // Enter in the field: the emoji pop-up closes, the field keeps the focus and a non-empty text
    // (blanks count) is sent; the list then shows the newest row.
    void enterAction(PcChatPopupMenuController *popup);
    // Shift+Enter: the selection becomes one line break, the caret right after it.
    void insertLineBreak();
    // The emoji goes at the end of the text, wherever the caret is, and the field takes the focus.
    void emojiSelected(const QString &emoji);

    void chooseFile();
    void sendMultiFiles(QStringList files);
    QCoro::Task<> doSendFiles(QStringList files, QString caption);

    // A paste into the field: files and pictures are queued here (true); false leaves the
    // clipboard's text to the field.
    bool pasteFromMime(const QMimeData &mime);
    // Local regular files of `urls`, in order; folders, devices and remote addresses are skipped
    // and logged.
    QStringList localFilesOf(const QList<QUrl> &urls);

    // The send-file dialog while it is open.
    OverlayDialog *sendFileDialog() const { return m_dialog; }

    static QString fileNameOf(const QString &path);
    // The text after the last "." of a lower-cased name; the whole name when it has no dot.
    static QString extensionOf(const QString &name);
    static FileKind kindOf(const QString &extension);
    // The translation key of the refusal of a file of this kind and size; none when it may go.
    static std::optional<QString> sizeRefusal(FileKind kind, qint64 size);
    // The translation key of the refusal of the file at `path` (missing, no regular readable file,
    // empty, too large); none when it may go. `size` gets its size when it is a file.
    static std::optional<QString> fileRefusal(const QString &path, qint64 *size = nullptr);

    void log(const QString &line);

Q_SIGNALS:
    // A paste was refused or failed: the field shows nothing new.
    void pasteFinished();

protected:
    void onInit() override;
    void onClose() override;

private:
    QCoro::Task<> runChooser();
    QCoro::Task<> pastePicture(QByteArray encoded, QImage image);
    void openSendFileDialog(const QStringList &files);
    void clearDialogState();

    QPointer<OverlayDialog> m_dialog;
};

} // namespace quorvi
