/*
 * Shows a picture message, or a placeholder for a self-destructing one, with a progress ring over
 * it and a caption below. setMessage() settles the source, then rebuildMedia() derives from it and
 * the fitted size what to show, and replaces the widget only when that result differs from the
 * last. The ring and the caption depend on m_shown, so they are set after the rebuild. Clicks
 * count on the media alone; they open the preview and are then reported to the chat.
 */
#include "features/chat/cells/pc_chat_image_body.h"

#include "engine/screen_controllers.h"
#include "engine/window_context.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"
#include "utils/image_utils.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageSendStatus;

namespace {

// The network picture's box while it loads or fails: "image_default" on a light fill.
class PicturePlaceholder : public QWidget {
public:
    PicturePlaceholder(qreal radius, QWidget *parent = nullptr) : QWidget(parent), m_radius(radius)
    {
        // The icon keeps its 36 px in the centre, whatever size the box is given.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(ImageUtils::assetsImageWebp(QStringLiteral("image_default"), {.height = 36, .width = 36}, this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(BorderRadius::circular(m_radius).path(rect()), PcChatImageBody::kPlaceholderColor);
    }

private:
    qreal m_radius;
};

} // namespace

// ---- geometry ----

QSizeF MediaCellGeometry::fittedSize(qint64 width, qint64 height, qreal limit)
{
    // A missing or negative side means the size is unknown; rebuildMedia() reads the zeros that
    // way.
    if (width < 1 || height < 1)
        return {0, 0};
    // Small pictures keep their own size and are not enlarged.
    if (width <= limit && height <= limit)
        return QSizeF(qreal(width), qreal(height));
    // The longer side is brought to the limit and the other follows: 800 x 400 with a limit of 200
    // is scaled by 0.25 to 200 x 100.
    const qreal scale = limit / qreal(std::max(width, height));
    return QSizeF(qreal(width) * scale, qreal(height) * scale);
}

QSizeF MediaCellGeometry::fittedSize(const MessageModel &message, qreal limit)
{
    try {
        return fittedSize(message.width(), message.height(), limit);
    } catch (...) {
        // A size that is no number, or extra information that is no object: no size.
        fendal::dropFailure("MediaCellGeometry::fittedSize");
        return {0, 0};
    }
}

// ---- the self-destruct placeholder ----

BurnPlaceholder::BurnPlaceholder(QSize size, qreal radius, const QString &asset, QColor fill, const QString &text,
                                 QWidget *parent)
    : QWidget(parent), m_radius(radius), m_asset(asset), m_fill(fill), m_text(text)
{
    setFixedSize(size);
    if (!asset.isEmpty()) {
        auto *picture = IconUtils::assetsIcon(asset, {.height = qreal(size.height()), .width = qreal(size.width())}, this);
        picture->setGeometry(rect());
    }
    if (!text.isEmpty()) {
        QLabel *label = plainLabel(text, TextStyle{.color = kTextColor, .fontSize = 12}, this);
        // A band 20 px high that ends 4 px above the bottom edge.
        label->setGeometry(0, size.height() - 24, size.width(), 20);
    }
}

void BurnPlaceholder::paintEvent(QPaintEvent *)
{
    // With an asset the picture fills the widget and no fill is painted; an invalid colour means
    // no fill either.
    if (!m_asset.isEmpty() || !m_fill.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(BorderRadius::circular(m_radius).path(rect()), m_fill);
}

// ---- the picture cell ----

PcChatImageBody::PcChatImageBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_media = new QWidget(this);
    m_media->setObjectName(QStringLiteral("imageMedia"));
    m_media->setCursor(Qt::PointingHandCursor);
    auto *box = new QVBoxLayout(m_media);
    box->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_media, 0, Qt::AlignLeft);
    // Not part of the box's layout, so that it can lie over the picture; eventFilter() keeps it
    // centred. It has to exist before the filter is installed, because the filter moves it.
    m_progress = new MediumProgressView(m_media);
    m_progress->hide();
    m_media->installEventFilter(this);
    m_caption = new ChatDescText(context, QString(), this);
    m_caption->hide();
    layout->addWidget(m_caption);
    // Runs last, as it uses the media, the ring and the caption made above.
    setMessage(std::move(message));
}

PcChatImageBody::~PcChatImageBody() = default;

QString PcChatImageBody::chooseSource(const MessageModel &message, bool *local)
{
    const QString recorded = message.localPath();
    // Written before the early return, so the caller's flag matches the result in every case.
    if (local)
        *local = !recorded.isEmpty();
    if (!recorded.isEmpty())
        return recorded;
    QString small;
    try {
        // Second choice after a file on disk. If this and the message's own address are both
        // empty, the result is empty too and the cell shows nothing.
        small = message.smallImageUrl();
    } catch (...) {
        // Extra information that is no object has no small picture.
        fendal::dropFailure("PcChatImageBody::chooseSource");
    }
    // A picture sent without a small copy still shows: its own address is decoded small.
    return small.isEmpty() ? message.url.value_or(QString()) : small;
}

void PcChatImageBody::setMessage(MessageModelPtr message)
{
    if (!message)
        return;
    // Read before the assignment below, which makes m_message set from then on.
    const bool first = !m_message;
    m_message = std::move(message);
    const QString url = m_message->url.value_or(QString());
    // Chosen when the cell is made and whenever the picture's address changes; a local file that
    // has vanished since is never used.
    if (first || url != m_url || (m_sourceIsLocal && m_message->localPath() != m_source))
        m_source = chooseSource(*m_message, &m_sourceIsLocal);
    m_url = url;
    // Must come before the ring and the caption, which both read the m_shown it sets.
    rebuildMedia();

    const bool own = m_context.isFromMe(*m_message);
    const bool sending = own && m_message->messageSendStatus() == MessageSendStatus::sending;
    // Unlike a picture, the ring lives as long as the cell, so the callback needs no null test.
    m_transfer.bind(m_message->id, this, [this](double value) { m_progress->setProgress(value); });
    m_progress->setProgress(m_transfer.value());
    m_progress->setVisible(sending && m_shown != Shown::nothing);

    // A cell without a picture hides its caption too, even if the message has text.
    const QString caption = m_shown == Shown::nothing ? QString() : m_message->text.value_or(QString());
    if (caption != m_caption->text())
        m_caption->setText(caption);
    // The caption wraps within the media's width.
    m_caption->setMaximumWidth(std::max(kCaptionMinWidth, std::min(m_media->maximumWidth(), int(kLimit))));
    m_caption->setVisible(!caption.isEmpty());
}

void PcChatImageBody::rebuildMedia()
{
    const MessageModel &m = *m_message;
    const bool own = m_context.isFromMe(m);
    Shown shown = Shown::nothing;
    // Tested before the source, so a self-destructing picture gets its placeholder even when its
    // file or address is known.
    if (m.isBurn == 1)
        shown = own ? Shown::burnOwn : Shown::burnReceived;
    else if (m_source.isEmpty())
        shown = Shown::nothing;
    else
        shown = m_sourceIsLocal ? Shown::local : Shown::network;
    const QSizeF fitted = MediaCellGeometry::fittedSize(m, kLimit);
    // Holds what the media widget is built from: the kind, the source and the size. A change in
    // the send status alone leaves it equal, so the picture is neither rebuilt nor loaded again.
    const QString key = QStringLiteral("%1|%2|%3x%4").arg(int(shown)).arg(m_source).arg(fitted.width()).arg(fitted.height());
    if (key == m_mediaKey)
        return;
    m_mediaKey = key;
    m_shown = shown;
    // The placeholder and the picture take turns; both are removed so that at most one exists
    // after the switch.
    delete m_picture;
    m_picture = nullptr;
    delete m_burn;
    m_burn = nullptr;
    auto *box = static_cast<QVBoxLayout *>(m_media->layout());
    // Lifts the fixed size left by the previous media. A picture of unknown size sets only a
    // maximum below and would otherwise keep the old minimum.
    m_media->setMinimumSize(0, 0);
    m_media->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    switch (shown) {
    case Shown::nothing:
        m_media->setFixedSize(0, 0);
        m_media->hide();
        // Leaves before the show() at the end, so the empty media stays hidden.
        return;
    case Shown::burnOwn:
    case Shown::burnReceived:
        // Size and kind do not come from the message's own picture here. The prompt to click
        // appears only on a received one.
        m_burn = new BurnPlaceholder(kBurnSize, 12,
                                     shown == Shown::burnOwn ? QStringLiteral("read_image_default")
                                                             : QStringLiteral("read_receive_image"),
                                     QColor(), shown == Shown::burnOwn ? QString() : m_context.tr(QStringLiteral("click_to_view")),
                                     m_media);
        box->addWidget(m_burn);
        m_media->setFixedSize(kBurnSize);
        break;
    case Shown::network:
    case Shown::local: {
        CachedImage::Options o;
        o.fit = BoxFit::cover;
        o.radius = BorderRadius::circular(kRadius);
        // Both sides must reach 1. A very long, thin picture such as 1000 x 2 scaled to 200 would
        // be 0.4 high, and is treated as one of unknown size.
        const bool sized = fitted.width() >= 1 && fitted.height() >= 1;
        const qreal dpr = devicePixelRatioF();
        if (sized) {
            // Rounded to whole pixels, because the media is then fixed to the picture's size.
            o.width = std::max<qreal>(1, std::round(fitted.width()));
            o.height = std::max<qreal>(1, std::round(fitted.height()));
        } else {
            // Without known proportions the picture is shown whole instead of being cropped to
            // fill a box.
            o.fit = BoxFit::contain;
        }
        if (shown == Shown::network) {
            // The decode width is in device pixels: 200 wide on a screen with a ratio of 2 asks
            // for 400, which keeps it sharp.
            o.cacheWidth = int(std::ceil((sized ? *o.width : kLimit) * dpr));
            o.placeholder = new PicturePlaceholder(kRadius);
            o.errorWidget = new PicturePlaceholder(kRadius);
        } else {
            // Decoded off the event loop within the chat's budget for pictures.
            o.maxBytes = kDecodeBudgetBytes;
            o.localFile = true;
            // A local picture of unknown size gets a square of the limit to fit into.
            if (!sized) {
                o.width = kLimit;
                o.height = kLimit;
            }
        }
        m_picture = new CachedImage(m_source, std::move(o), m_media);
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!sized)
            m_picture->setMaximumSize(int(kLimit), int(kLimit));
        box->addWidget(m_picture);
        // A known size is fixed at once, so the cell does not jump when the picture arrives;
        // otherwise only the upper limit is set.
        if (sized)
            m_media->setFixedSize(m_picture->size());
        else
            m_media->setMaximumSize(int(kLimit), int(kLimit));
        break;
    }
    }
    // Brings back media that an earlier message without a picture had hidden.
    m_media->show();
    // A child made later lies on top, so a new picture would cover the ring without this.
    m_progress->raise();
}

bool PcChatImageBody::showsProgress() const
{
    // Asks for the ring's own state; isVisible() would also be false while a parent is not on
    // screen.
    return !m_progress->isHidden();
}

bool PcChatImageBody::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_media && event->type() == QEvent::Resize) {
        // The ring sits in a 60 x 60 area in the middle of the picture.
        const QRect area(QPoint(0, 0), m_media->size());
        // Media of 200 x 100 puts the ring at 70, 20. The event is only observed and still reaches
        // the media.
        m_progress->move((area.width() - MediumProgressView::kSide) / 2, (area.height() - MediumProgressView::kSide) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void PcChatImageBody::mousePressEvent(QMouseEvent *event)
{
    // Press and release are both tested against the media's area, so a click on the caption opens
    // nothing.
    m_tap.press(event, m_media->geometry());
}

void PcChatImageBody::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tap.release(event, m_media->geometry()))
        onTap();
}

void PcChatImageBody::onTap()
{
    if (!m_message || m_shown == Shown::nothing)
        return;
    PcChatController *chat = m_context.chat();
    if (!chat)
        return;
    // The preview is optional: without its controller the click is still reported to the chat
    // below.
    if (auto *preview = m_context.window().registry().find<MediaPreviewController>())
        preview->showPreview(m_message, chat->messageList.value());
    // A received self-destructing picture starts its countdown as it is looked at.
    chat->burningMessageClick(m_message);
}

} // namespace quorvi
