#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/media_tap.h"
#include "features/chat/cells/medium_progress_view.h"

#include <QWidget>

class QLabel;

namespace quorvi {

class CellText;
class SvgIconView;

// The ring of an own file being sent: radius 15 in a 30 x 30 area, its background grey at 50 %,
// the part done white, two white 3 x 14 bars in the middle.
class FileUploadRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 30;
    explicit FileUploadRing(QWidget *parent = nullptr);
    void setProgress(double fraction);
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_progress = 0;
};

// The body of a file message: a glass box with the file's icon (its extension on it, the upload's
// ring, the failure mark or the self-destruct icon), its name and size, and the caption under the
// box. A click opens the file when it is on disk, else its download card.
class PcChatFileBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 250;
    static constexpr int kRadius = 18;
    static inline const QColor kBoxColor = QColor(0, 0, 0, 51);

    enum class Icon { uploading, failed, burnOwn, burnReceived, file };

    PcChatFileBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    ~PcChatFileBody() override;
    void setMessage(fendal::MessageModelPtr message);

    // The extension label of the cell ("unknown" for a file without a name).
    static QString extensionLabel(const std::optional<QString> &fileName, const QString &unknown);
    // The name the cell shows: the file's, else the translation of "unknown".
    static QString shownName(const std::optional<QString> &fileName, const QString &unknown);
    // An extension label on a file icon `width` wide: its font shrinks (to 7 at least) until the
    // text fits, and a text still too long ends in an ellipsis.
    static void fitLabel(QLabel *label, const QString &text, int width, qreal fontSize);

    Icon icon() const { return m_icon; }
    QString nameText() const;
    QString sizeText() const;
    QString labelText() const;
    FileUploadRing *ring() const { return m_ring; }
    QWidget *box() const { return m_box; }
    CellText *caption() const { return m_caption; }
    const CellProgress &transfer() const { return m_transfer; }
    void onTap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildIcon();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    Icon m_icon = Icon::file;
    bool m_iconBuilt = false;
    QWidget *m_box = nullptr;
    QWidget *m_iconSlot = nullptr;
    QWidget *m_iconView = nullptr;
    FileUploadRing *m_ring = nullptr;
    QLabel *m_label = nullptr;
    QString m_labelText;
    CellText *m_name = nullptr;
    CellText *m_size = nullptr;
    CellText *m_caption = nullptr;
    CellProgress m_transfer;
    MediaTap m_tap;
};

} // namespace quorvi
