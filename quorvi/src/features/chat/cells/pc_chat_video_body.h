#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/cells/media_tap.h"
#include "features/chat/cells/medium_progress_view.h"
#include "features/chat/download/chat_video_download_controller.h"

#include <QWidget>

namespace quorvi {

class BurnPlaceholder;
class ChatDescText;
class ImageLoad;
class SvgIconView;
class SpinningIndicator;

// The body of a video message: the thumbnail fitted into at most 230 x 230 with the play mark
// (the video is on disk) or the download mark, the transfer's ring, the placeholder of a
// self-destructing video and the caption. A click opens a video on disk in the preview, cancels
// a running download or starts one.
class PcChatVideoBody : public QWidget {
    Q_OBJECT
public:
    // The narrowest a caption wraps at (under a small picture or a placeholder).
    static constexpr int kCaptionMinWidth = 160;
    static constexpr qreal kLimit = 230;
    static constexpr qreal kRadius = 5;
    static constexpr int kLoadingSide = 150;
    static constexpr QSize kBurnSize{160, 100};
    static constexpr int kPlayMark = 30;
    static constexpr int kDownloadMark = 40;
    // The area of the marks over a video without a size.
    static constexpr int kMarkArea = 60;
    static inline const QColor kBurnReceivedColor = QColor::fromRgba(0xFFFF5F82);
    static inline const QColor kBurnProgressColor = QColor::fromRgba(0xFFF04D19);

    enum class Mark { none, play, burnPlay, download };

    PcChatVideoBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    ~PcChatVideoBody() override;
    void setMessage(fendal::MessageModelPtr message);

    QString thumbnailSource() const { return m_thumb; }
    QString localVideoPath() const { return m_localVideo; }
    // What the thumbnail area shows.
    bool showsLoading() const;
    BurnPlaceholder *burnPlaceholder() const { return m_burn; }
    ImageLoad *thumbnail() const { return m_thumbnail; }
    QWidget *media() const { return m_media; }
    Mark mark() const;
    SvgIconView *markView() const { return m_markView; }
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
    void chooseThumbnail();
    void chooseLocalVideo();
    void rebuildMedia();
    // The marks that follow the download flag and the progress.
    void followTransfer();
    void place();

    const ChatCellContext &m_context;
    ChatVideoDownloadController m_downloads;
    fendal::MessageModelPtr m_message;
    QString m_thumb;
    // m_thumb is the message's own recorded file.
    bool m_thumbIsLocal = false;
    QString m_localVideo;
    QString m_thumbUrl;
    QString m_mediaKey;
    bool m_sendingAtBuild = false;
    bool m_own = false;
    QWidget *m_media = nullptr;
    QWidget *m_content = nullptr;
    SpinningIndicator *m_loading = nullptr;
    BurnPlaceholder *m_burn = nullptr;
    ImageLoad *m_thumbnail = nullptr;
    SvgIconView *m_markView = nullptr;
    Mark m_markKind = Mark::none;
    MediumProgressView *m_progress = nullptr;
    ChatDescText *m_caption = nullptr;
    CellProgress m_transfer;
    QMetaObject::Connection m_downloading;
    MediaTap m_tap;
};

} // namespace quorvi
