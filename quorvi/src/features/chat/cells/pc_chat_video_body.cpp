/*
 * Keeps one cell in step with a message, its files on disk and its transfer. setMessage is the way
 * in: it picks the sources, lets rebuildMedia make the widget under the marks, and subscribes
 * followTransfer to the progress and the downloading flag, which from then on change only the mark
 * and the ring. place lays these two over the media whenever the state or the size changes. Clicks
 * on the media go through MediaTap to onTap, which looks at the disk again before it chooses
 * between opening, cancelling and downloading.
 */
#include "features/chat/cells/pc_chat_video_body.h"

#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/pc_chat_image_body.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "im_widgets/image_load.h"
#include "theme/icon_utils.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageSendStatus;

namespace {

// The received self-destructing video's mark sits at the top of this area.
constexpr QSize kBurnMarkArea{60, 45};

// An empty path and a directory both count as no file.
bool existingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

PcChatVideoBody::PcChatVideoBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context), m_downloads(context.window())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_media = new QWidget(this);
    m_media->setObjectName(QStringLiteral("videoMedia"));
    m_media->setCursor(Qt::PointingHandCursor);
    // rebuildMedia gives m_media its size; the filter lets eventFilter centre the mark and the
    // ring again when that happens.
    m_media->installEventFilter(this);
    layout->addWidget(m_media, 0, Qt::AlignLeft);
    // The ring is a child of m_media but never becomes m_content, so it outlives the rebuilds. It
    // and the caption must exist before setMessage below, which uses both unchecked.
    m_progress = new MediumProgressView(m_media);
    m_progress->hide();
    m_caption = new ChatDescText(context, QString(), this);
    m_caption->hide();
    layout->addWidget(m_caption);
    setMessage(std::move(message));
}

PcChatVideoBody::~PcChatVideoBody()
{
    // Cut while the members still exist: the subscriber calls followTransfer, which uses
    // m_progress and m_transfer, and QObject itself would drop the connection only after this
    // class's members are gone.
    disconnect(m_downloading);
}

// Sets m_thumb and m_thumbIsLocal as a pair: the recorded file wins while it is on disk, otherwise
// the address is taken. When reading the address throws, the recorded file still gets its chance;
// with neither, m_thumb is empty and the cell shows the spinner.
void PcChatVideoBody::chooseThumbnail()
{
    m_thumb.clear();
    m_thumbIsLocal = false;
    m_localVideo.clear();
    QString thumb;
    try {
        thumb = m_message->videoThumbUrl();
    } catch (...) {
        // Extra information that is no object has no thumbnail.
        fendal::dropFailure("PcChatVideoBody::chooseThumbnail");
    }
    // The message's own recorded file; the sender's thumbnail only from a web address.
    const QString local = m_message->videoThumbLocalPath();
    m_thumbIsLocal = existingFile(local);
    if (m_thumbIsLocal)
        thumb = local;
    m_thumb = thumb;
}

// A recorded path whose file is gone gives an empty m_localVideo, which makes followTransfer ask
// for the download mark instead of a play mark.
void PcChatVideoBody::chooseLocalVideo()
{
    const QString local = m_message->localPath();
    m_localVideo = existingFile(local) ? local : QString();
}

// A null message is ignored and the cell keeps what it shows. The order of steps matters:
// rebuildMedia needs the sources and m_own, and followTransfer needs the rebuilt media.
void PcChatVideoBody::setMessage(MessageModelPtr message)
{
    if (!message)
        return;
    const bool first = !m_message;
    m_message = std::move(message);
    QString thumbUrl;
    try {
        thumbUrl = m_message->videoThumbUrl();
    } catch (...) {
        // No object: no thumbnail.
        fendal::dropFailure("PcChatVideoBody::setMessage");
    }
    if (first) {
        chooseThumbnail();
        chooseLocalVideo();
    } else {
        // A download finished since the last build shows the play mark now; a path that has
        // vanished is not used.
        if (m_localVideo.isEmpty() || !existingFile(m_localVideo))
            chooseLocalVideo();
        // The addresses are compared, not m_thumb, which may hold the local path and would then
        // differ each time.
        if (thumbUrl != m_thumbUrl)
            chooseThumbnail();
    }
    m_thumbUrl = thumbUrl;
    m_own = m_context.isFromMe(*m_message);
    // A snapshot: followTransfer uses it and not the live status, so the end of sending changes
    // the mark and the ring only with the next setMessage.
    m_sendingAtBuild = m_message->messageSendStatus() == MessageSendStatus::sending;
    rebuildMedia();

    const bool receivedBurn = m_message->isBurn == 1 && !m_own;
    m_progress->setColors(receivedBurn ? kBurnProgressColor : QColor(Qt::white));
    m_transfer.bind(m_message->id, this, [this](double) { followTransfer(); });
    // Without this, a cell given another message would go on following the old one's flag, and
    // repeated calls would pile up subscriptions.
    disconnect(m_downloading);
    m_downloading = m_message->isDownloading().subscribe(this, [this](const bool &) { followTransfer(); });
    followTransfer();

    // rebuildMedia fixed the media's size, so its maximumWidth is its real width even before a
    // layout has run. A 1080 x 1920 video is 129 wide and its caption may take 160; a 230 wide one
    // gives its caption 230.
    const QString caption = m_message->text.value_or(QString());
    if (caption != m_caption->text())
        m_caption->setText(caption);
    // The caption wraps within the media's width.
    m_caption->setMaximumWidth(std::max(kCaptionMinWidth, std::min(m_media->maximumWidth(), int(kLimit))));
    // Without a thumbnail the cell is the spinner's box and nothing else.
    m_caption->setVisible(!caption.isEmpty() && !m_thumb.isEmpty());
}

// Remakes the content only when its kind, source or fitted size has changed, so a mere change of
// status does not load the thumbnail again.
void PcChatVideoBody::rebuildMedia()
{
    const MessageModel &m = *m_message;
    const QSizeF fitted = MediaCellGeometry::fittedSize(m, kLimit);
    // The empty source is tested first, so a self-destructing video without a thumbnail gets the
    // spinner too. 1 is an own self-destructing video, 2 a received one, 3 an ordinary thumbnail.
    const int kind = m_thumb.isEmpty() ? 0 : m.isBurn == 1 ? (m_own ? 1 : 2) : 3;
    const QString key = QStringLiteral("%1|%2|%3x%4").arg(kind).arg(m_thumb).arg(fitted.width()).arg(fitted.height());
    if (key == m_mediaKey)
        return;
    m_mediaKey = key;
    // m_loading, m_burn and m_thumbnail point to this same widget, so they are cleared with it;
    // showsLoading relies on that.
    delete m_content;
    m_content = nullptr;
    m_loading = nullptr;
    m_burn = nullptr;
    m_thumbnail = nullptr;
    QSize size;
    switch (kind) {
    case 0:
        m_loading = new SpinningIndicator(28, QColor(255, 255, 255, 204), 2.5, m_media);
        m_content = m_loading;
        size = QSize(kLoadingSide, kLoadingSide);
        break;
    case 1:
        m_burn = new BurnPlaceholder(kBurnSize, 16, QStringLiteral("read_image_default"), QColor(), QString(), m_media);
        m_content = m_burn;
        size = kBurnSize;
        break;
    case 2:
        m_burn = new BurnPlaceholder(kBurnSize, 16, QString(), kBurnReceivedColor, m_context.tr(QStringLiteral("click_to_view")),
                                     m_media);
        m_content = m_burn;
        size = kBurnSize;
        break;
    default:
        // 1920 x 1080 fits to 230 x 129.375 and becomes 230 x 129. 2000 x 5 fits to 230 x 0.575,
        // so no thumbnail is made and m_content stays null.
        if (fitted.width() >= 1 && fitted.height() >= 1) {
            const qreal w = std::max<qreal>(1, std::round(fitted.width()));
            const qreal h = std::max<qreal>(1, std::round(fitted.height()));
            m_thumbnail = new ImageLoad(m_thumb, kRadius, w, h, ImageLoad::Options{.fit = BoxFit::cover, .localFile = m_thumbIsLocal},
                                        m_media);
            // Clicks pass through to the cell, whose press and release handlers deal with them.
            m_thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_content = m_thumbnail;
            size = m_thumbnail->size();
        } else {
            // No size: only the marks, over an empty area.
            size = QSize(kMarkArea, kMarkArea);
        }
        break;
    }
    m_media->setFixedSize(size);
    if (m_content) {
        m_content->move((size.width() - m_content->width()) / 2, (size.height() - m_content->height()) / 2);
        m_content->show();
    }
    // The mark goes as well, so that followTransfer, if it wants one, sees a difference and makes
    // it anew over the new content.
    m_markKind = Mark::none;
    delete m_markView;
    m_markView = nullptr;
}

// isHidden asks for the mark's own flag, so the answer also holds before the window is on screen;
// isVisible would say no there.
PcChatVideoBody::Mark PcChatVideoBody::mark() const
{
    return m_markView && !m_markView->isHidden() ? m_markKind : Mark::none;
}

// Works out the mark and the ring afresh at each call, so it does not matter which of its sources
// changed. A mark needs a thumbnail, no running download and no sending at the last setMessage.
void PcChatVideoBody::followTransfer()
{
    if (!m_message)
        return;
    const bool loading = m_thumb.isEmpty();
    Mark wanted = Mark::none;
    if (!loading && !m_message->isDownloading().value() && !m_sendingAtBuild) {
        if (m_localVideo.isEmpty())
            wanted = Mark::download;
        else
            wanted = m_message->isBurn == 1 ? Mark::burnPlay : Mark::play;
    }
    // Progress calls this often; the icon is remade only when another mark is wanted.
    if (wanted != m_markKind) {
        delete m_markView;
        m_markView = nullptr;
        m_markKind = wanted;
        if (wanted != Mark::none) {
            const int side = wanted == Mark::download ? kDownloadMark : kPlayMark;
            const QString name = wanted == Mark::download ? QStringLiteral("video_download")
                                 : wanted == Mark::burnPlay ? QStringLiteral("read_video_play")
                                                            : QStringLiteral("video_play");
            m_markView = IconUtils::assetsIcon(name, {.height = qreal(side), .width = qreal(side)}, m_media);
            m_markView->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_markView->show();
        }
    }
    const double value = m_transfer.value();
    m_progress->setProgress(value);
    // The ring shows at 0.4 but not at 0 or 1, except on an own video being sent, which keeps it
    // throughout.
    const bool moving = value > 0 && value < 1;
    m_progress->setVisible(!loading && (moving || (m_own && m_sendingAtBuild)));
    // A new mark has no position yet, and without a resize nothing else would place it.
    place();
}

bool PcChatVideoBody::showsProgress() const
{
    return !m_progress->isHidden();
}

bool PcChatVideoBody::showsLoading() const
{
    return m_loading != nullptr;
}

void PcChatVideoBody::place()
{
    const QSize size = m_media->size();
    if (m_markView) {
        QRect area(QPoint(0, 0), m_markView->size());
        if (m_message && m_message->isBurn == 1 && !m_own) {
            // At the top of a 60 x 45 area in the middle.
            const QRect band((size.width() - kBurnMarkArea.width()) / 2, (size.height() - kBurnMarkArea.height()) / 2,
                             kBurnMarkArea.width(), kBurnMarkArea.height());
            // QRect::center rounds down for an even width, which the 1 makes up for. In a 160 x
            // 100 box the band runs from x 50 to 109 with its centre at 79, so a mark 30 wide
            // starts at 79 - 15 + 1 = 65 and leaves 65 on either side.
            area.moveTopLeft(QPoint(band.center().x() - area.width() / 2 + 1, band.top()));
        } else {
            area.moveCenter(QRect(QPoint(0, 0), size).center());
        }
        m_markView->setGeometry(area);
        m_markView->raise();
    }
    m_progress->move((size.width() - MediumProgressView::kSide) / 2, (size.height() - MediumProgressView::kSide) / 2);
    m_progress->raise();
}

bool PcChatVideoBody::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_media && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void PcChatVideoBody::mousePressEvent(QMouseEvent *event)
{
    // m_media does not take the mouse itself, so the event moves up to this widget with its
    // position in the same coordinates as geometry().
    m_tap.press(event, m_media->geometry());
}

void PcChatVideoBody::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tap.release(event, m_media->geometry()))
        onTap();
}

void PcChatVideoBody::onTap()
{
    if (!m_message)
        return;
    PcChatController *chat = m_context.chat();
    if (!chat)
        return;
    // The file may have vanished since m_localVideo was chosen; the click then falls through to
    // the download.
    if (!m_localVideo.isEmpty() && existingFile(m_localVideo)) {
        chat->openVideo(m_message);
        chat->burningMessageClick(m_message);
        return;
    }
    fendal::Fendal *instance = m_context.currentFendal();
    if (!instance)
        return;
    if (m_transfer.value() > 0) {
        // A second click while the video downloads cancels it.
        m_downloads.cancelDownload(m_message, *instance);
        return;
    }
    fendal::runDetached(m_downloads.downLoad(m_message, *instance), chat, QStringLiteral("PcChatVideoBody download"));
}

} // namespace quorvi
