#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/media_tap.h"
#include "features/chat/cells/medium_progress_view.h"

#include <QSizeF>
#include <QWidget>

namespace quorvi {

class CachedImage;
class ChatDescText;

// What the picture and video cells share: the fitted size of the media and the self-destruct
// placeholders.
struct MediaCellGeometry {
    // The message's size from its extra information, fitted so that neither side exceeds
    // `limit` (the longer side becomes `limit`, the shape kept); 0 x 0 when a side is below 1, not
    // a number or the extra information is no object.
    static QSizeF fittedSize(const fendal::MessageModel &message, qreal limit);
    static QSizeF fittedSize(qint64 width, qint64 height, qreal limit);
};

// A self-destructing picture or video not yet looked at: a picture, or a box of one colour, with
// "click_to_view" along its bottom edge when a text is given.
class BurnPlaceholder : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kTextColor = QColor::fromRgba(0xFFFDFAFF);
    // `asset`: a picture of the application's images (none: the box is filled with `fill`).
    BurnPlaceholder(QSize size, qreal radius, const QString &asset, QColor fill, const QString &text,
                    QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QString asset() const { return m_asset; }
    QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QString m_asset;
    QColor m_fill;
    QString m_text;
};

// The body of a picture message: the picture fitted into a box of at most 290 x 290 (a local
// file decoded within 102,400 bytes, a network picture through the picture component), the
// placeholder of a self-destructing picture, the upload's ring on an own picture being sent and
// the caption. A click opens the media preview and starts a received self-destructing picture's
// countdown.
class PcChatImageBody : public QWidget {
    Q_OBJECT
public:
    // The narrowest a caption wraps at (under a small picture or a placeholder).
    static constexpr int kCaptionMinWidth = 160;
    static constexpr qreal kLimit = 290;
    static constexpr qint64 kDecodeBudgetBytes = 102'400;
    static constexpr qreal kRadius = 16;
    static constexpr int kProgressArea = 60;
    static constexpr QSize kBurnSize{120, 84};
    static inline const QColor kPlaceholderColor = QColor::fromRgba(0xFFFEFAFF);

    enum class Shown { nothing, burnOwn, burnReceived, network, local };

    PcChatImageBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    ~PcChatImageBody() override;
    void setMessage(fendal::MessageModelPtr message);

    // `MessageModel.smallImageUrl` (the address itself when the message has no small picture), or
    // the message's own local file while it exists (`local` then true). A text of the message is
    // only ever loaded as a web address: one that names a path shows as a picture that failed.
    static QString chooseSource(const fendal::MessageModel &message, bool *local = nullptr);

    Shown shown() const { return m_shown; }
    QString source() const { return m_source; }
    // The box the picture or placeholder lies in.
    QWidget *media() const { return m_media; }
    CachedImage *picture() const { return m_picture; }
    BurnPlaceholder *burnPlaceholder() const { return m_burn; }
    MediumProgressView *progressView() const { return m_progress; }
    bool showsProgress() const;
    ChatDescText *caption() const { return m_caption; }
    const CellProgress &transfer() const { return m_transfer; }
    void onTap();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuildMedia();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    Shown m_shown = Shown::nothing;
    QString m_source;
    bool m_sourceIsLocal = false;
    QString m_url;
    QString m_mediaKey;
    QWidget *m_media = nullptr;
    CachedImage *m_picture = nullptr;
    BurnPlaceholder *m_burn = nullptr;
    MediumProgressView *m_progress = nullptr;
    ChatDescText *m_caption = nullptr;
    CellProgress m_transfer;
    MediaTap m_tap;
};

} // namespace quorvi
