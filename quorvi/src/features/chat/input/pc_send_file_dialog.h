#pragma once

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace quorvi {

class ElidedText;
class OverlayDialog;
class ThrottleButton;
class Translations;

// One queued file of the send-file dialog: its thumbnail or type icon, its name in lower case and
// its size; the delete button while the pointer is over it.
class SendFileRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    static constexpr int kMargin = 10;
    static constexpr int kIcon = 80;
    static constexpr int kDelete = 20;
    // Thumbnails are decoded to at most this many bytes.
    static constexpr int kThumbnailBytes = 40000;
    static inline const QColor kSizeColor = QColor::fromRgba(0xFF8E929A);

    SendFileRow(const QString &path, const Translations &translations, std::function<void()> onDelete,
                QWidget *parent = nullptr);

    QString path() const { return m_path; }
    QString name() const { return m_name; }
    QString extension() const { return m_extension; }
    QString sizeText() const { return m_sizeText; }
    qint64 size() const { return m_size; }
    bool isHovered() const { return m_hovered; }
    // The extension asks for a thumbnail (a picture) rather than the type icon.
    bool wantsThumbnail() const { return m_wantsThumbnail; }
    bool hasThumbnail() const { return !m_thumbnail.isNull(); }
    ThrottleButton *deleteButton() const { return m_delete; }
    QSize sizeHint() const override { return {400, kHeight + 2 * kMargin}; }

    // The picture of `path` decoded to fit the byte budget; HEIC through libheif. Null when it is
    // no picture, damaged or too large. Safe on any thread.
    static QImage loadThumbnail(const QString &path);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setHovered(bool hovered);

    QString m_path;
    QString m_name;
    QString m_extension;
    QString m_sizeText;
    qint64 m_size = 0;
    bool m_hovered = false;
    bool m_wantsThumbnail = false;
    QImage m_thumbnail;
    QImage m_fileIcon;
    ThrottleButton *m_delete = nullptr;
};

// The centred dialog that confirms what goes out: to whom, each queued file, one description for
// all of them, cancel and send. It neither checks nor sends files: its opener keeps the queue and
// pushes files that arrive while it is open through the updater handed to `registerUpdate`.
class PcSendFileDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 450;
    static constexpr int kMinHeight = 200;
    static constexpr int kMaxHeight = 440;
    static constexpr int kScreenMargin = 28;
    static constexpr int kAvatar = 60;
    static constexpr int kCaptionHeight = 45;
    static inline const QString kTag = QStringLiteral("PcSendFileDialog");
    static inline const QColor kSendColor = QColor::fromRgba(0xFF0197F3);

    struct Parts {
        QString peerName;
        QString peerAvatar;
        QStringList files;
        std::function<void(QStringList files, QString caption)> onSend;
        std::function<void()> onCancel;
        std::function<void(QStringList files)> onFilesChanged;
        std::function<void(std::function<void(QStringList)> update)> registerUpdate;
        // Files dropped on the dialog: the opener queues them like files dropped on the pane.
        std::function<void(QList<QUrl> urls)> onFilesDropped;
    };

    PcSendFileDialog(Parts parts, const Translations &translations, QWidget *parent = nullptr);
    ~PcSendFileDialog() override;

    // The frame it is shown in, closed by its own buttons.
    void setDialog(OverlayDialog *dialog) { m_dialog = dialog; }

    QStringList currentFiles() const { return m_currentFiles; }
    QString caption() const { return m_caption; }
    bool isDragging() const { return m_dragging; }
    QList<SendFileRow *> rows() const { return m_rows; }
    QLineEdit *captionField() const { return m_captionField; }
    ThrottleButton *sendButton() const { return m_send; }
    ThrottleButton *cancelButton() const { return m_cancel; }
    QString sendText() const;
    QString headingText() const;
    QString peerNameShown() const;
    QWidget *dragHint() const { return m_dragHint; }
    QScrollArea *fileList() const { return m_scroll; }

    // The updater: the listed files become `files`.
    void _handleExternalUpdate(QStringList files);
    // Removes the file of row `index`.
    void onDelete(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rebuild();
    void setDragging(bool dragging);
    void closeDialog();

    Parts m_parts;
    const Translations &m_translations;
    QPointer<OverlayDialog> m_dialog;
    QStringList m_currentFiles;
    QString m_caption;
    bool m_dragging = false;
    QList<SendFileRow *> m_rows;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_captionField = nullptr;
    ThrottleButton *m_send = nullptr;
    ThrottleButton *m_cancel = nullptr;
    QWidget *m_sendFace = nullptr;
    ElidedText *m_peerName = nullptr;
    QWidget *m_dragHint = nullptr;
    QString m_heading;
};

} // namespace quorvi
