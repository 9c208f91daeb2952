/*
 * Shows the quoted message inside a reply's bubble and asks the chat to jump to it on a tap.
 * setMessage stores the reply, its replyMsg and the side, then rebuild derives the thumbnail, the
 * title and the preview from them, so one widget can be bound to message after message. The static
 * helpers decide what is hidden, which text stands for a message and where a tap leads; they need
 * no widget. Drawing depends on setMessage alone, while the tap goes through the button to the
 * chat controller.
 */
#include "features/chat/rows/pc_chat_reply_widget.h"

#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/row_pieces.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"
#include "utils/file_names.h"
#include "utils/message_preview.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;

namespace {

// Ownership is asked for the quoted message itself, not for the reply around it: a reply of one's
// own may quote somebody else's unopened message.
bool contentHidden(const ChatCellContext &context, const MessageModel &quoted)
{
    return PcChatReplyWidget::hidesContent(quoted, context.isFromMe(quoted));
}

// The getter comes as a member pointer so that the image and the video address share one catch. A
// getter that throws gives "", which safeImageSource passes on as the default picture.
QString extraText(const MessageModel &message, QString (MessageModel::*read)() const)
{
    try {
        return (message.*read)();
    } catch (...) {
        // Extra information that is no object has no pictures.
        fendal::dropFailure("reply extra address");
        return {};
    }
}

} // namespace

// The context is kept by reference and read on each rebuild and tap, so it must outlive the
// widget.
PcChatReplyWidget::PcChatReplyWidget(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("PcChatReplyWidget"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_content = new QWidget;
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(4, 6, 10, 6);
    row->setSpacing(8);
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    m_title = new ElidedText;
    m_title->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 13, .fontWeight = 700});
    m_preview = new ElidedText;
    m_preview->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 12});
    lines->addWidget(m_title);
    lines->addWidget(m_preview);
    // The stretch of 1 gives the two lines all the width the thumbnail leaves. Adding the layout
    // also makes m_content the parent of both texts, which were created without one.
    row->addLayout(lines, 1);

    m_button = new ThrottleButton(m_content, [this] { onTap(); }, ThrottleButton::kDefaultDurationMs,
                                  ThrottleButton::HitTestBehavior::opaque);
    m_button->setObjectName(QStringLiteral("replyJumpButton"));
    outer->addWidget(m_button);
}

// All three conditions must hold: a message with isBurn 1 that has not started is hidden when
// another user sent it, but shows in full when it is one's own, and shows again once isBurnStarted
// is set.
bool PcChatReplyWidget::hidesContent(const MessageModel &message, bool fromMe)
{
    return message.isBurn == 1 && !message.isBurnStarted && !fromMe;
}

QString PcChatReplyWidget::getMessageText(const ChatCellContext &context, const MessageModel &quoted)
{
    return getMessageText(context.translations(), quoted, contentHidden(context, quoted));
}

QString PcChatReplyWidget::getMessageText(const Translations &translations, const MessageModel &quoted, bool hidden)
{
    QString text;
    if (hidden) {
        // A hidden reply is named by the kind it carries, one step deep: a reply whose
        // replyMessageType is mention gets the text placeholder.
        MessageType kind = quoted.messageType();
        if (kind == MessageType::reply)
            kind = quoted.replyMessageType();
        switch (kind) {
        case MessageType::text:
        case MessageType::mention:
        case MessageType::link: text = QStringLiteral("'text_message'.tr"); break;
        case MessageType::file: text = QStringLiteral("'file'.tr"); break;
        default: text = messagePreviewPlaceholders(quoted); break;
        }
    } else if (quoted.messageType() == MessageType::file && quoted.fileName) {
        // The sender's name: what it hides in its writing direction does not show.
        return shownFileName(quoted.fileName->left(kPreviewChars));
    } else {
        text = messagePreviewPlaceholders(quoted);
    }
    // The cut comes before the translation, so at most 500 characters are searched for keys
    // however long the message is. A visible file name has returned above and is not searched, so
    // a file named like a key keeps its name.
    return translatePreviewKeys(text.left(kPreviewChars), translations);
}

// A hidden image or video gets no thumbnail, since the picture would give the content away; file
// and audio have fixed icons that tell no more than the kind. A quoted reply falls to none, as its
// inner kind is not looked at here.
PcChatReplyWidget::Thumbnail PcChatReplyWidget::thumbnailOf(const ChatCellContext &context, const MessageModel &quoted)
{
    switch (quoted.messageType()) {
    case MessageType::image: return contentHidden(context, quoted) ? Thumbnail::none : Thumbnail::image;
    case MessageType::video: return contentHidden(context, quoted) ? Thumbnail::none : Thumbnail::video;
    case MessageType::file: return Thumbnail::file;
    case MessageType::audio: return Thumbnail::audio;
    case MessageType::card: return Thumbnail::card;
    default: return Thumbnail::none;
    }
}

// "1500" gives 1500, while "12a" or a number too large for 64 bits gives none. The two
// empty-handed cases differ for onTap: 0 still asks for a jump, none does not.
std::optional<qint64> PcChatReplyWidget::jumpToken(const MessageModel &message)
{
    if (!message.refPubToken)
        return 0;
    bool ok = false;
    const qint64 token = message.refPubToken->toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return token;
}

// All three fields are set before rebuild, which reads m_quoted and triggers the repaint that uses
// m_own. A null message, or one without replyMsg, empties the widget.
void PcChatReplyWidget::setMessage(const MessageModelPtr &message, bool own)
{
    m_message = message;
    m_quoted = message ? message->replyMsg : nullptr;
    m_own = own;
    rebuild();
}

// Needs m_quoted to be set; rebuild has checked it. The widget comes back without a parent and
// gets one when rebuild inserts it into the row.
QWidget *PcChatReplyWidget::makeThumbnail(Thumbnail kind)
{
    const MessageModel &q = *m_quoted;
    switch (kind) {
    case Thumbnail::none: return nullptr;
    case Thumbnail::image:
        return new ImageLoad(safeImageSource(extraText(q, &MessageModel::smallImageUrl)), 8, 38, 38);
    case Thumbnail::video: {
        auto *area = new QWidget;
        area->setFixedSize(48, 48);
        auto *picture = new ImageLoad(safeImageSource(extraText(q, &MessageModel::videoThumbUrl)), 16, 36, 36,
                                      ImageLoad::Options{}, area);
        // Both parts are centred in the 48 px area: 6 + 36 + 6 for the picture, 10 + 28 + 10 for
        // the arrow. The arrow is created last, so it lies above the picture.
        picture->move(6, 6);
        auto *arrow = new PlayArrow(28, area);
        arrow->move(10, 10);
        return area;
    }
    case Thumbnail::file: return IconUtils::assetsIcon(QStringLiteral("icon_file"), {.height = 36, .width = 36});
    case Thumbnail::audio: return IconUtils::assetsIcon(QStringLiteral("pc_icon_play"), {.height = 32, .width = 32});
    case Thumbnail::card: return new ImageLoad(safeImageSource(q.cardAvatar), 5, 30, 30);
    }
    return nullptr;
}

void PcChatReplyWidget::rebuild()
{
    if (!m_quoted) {
        delete m_thumbnail;
        m_thumbnail = nullptr;
        // With the kind back at none, the next message that has a thumbnail differs in kind and
        // builds a new one, so the old address may stay in m_thumbnailSource.
        m_thumbnailKind = Thumbnail::none;
        m_title->setText(QString());
        m_preview->setText(QString());
        update();
        return;
    }
    const ChatCellContext &c = m_context.cells;
    const MessageModel &q = *m_quoted;
    const Thumbnail kind = thumbnailOf(c, q);
    QString source;
    if (kind == Thumbnail::image)
        source = extraText(q, &MessageModel::smallImageUrl);
    else if (kind == Thumbnail::video)
        source = extraText(q, &MessageModel::videoThumbUrl);
    else if (kind == Thumbnail::card)
        source = q.cardAvatar.value_or(QString());
    // A thumbnail of the same kind and address is kept, so binding the same message again does not
    // load its picture anew. The last test tries again when a kind that wants a view has none.
    if (kind != m_thumbnailKind || source != m_thumbnailSource || (kind != Thumbnail::none && !m_thumbnail)) {
        // Deleting a child widget also takes it out of its layout, so the row holds one thumbnail
        // at most.
        delete m_thumbnail;
        m_thumbnailKind = kind;
        m_thumbnailSource = source;
        m_thumbnail = makeThumbnail(kind);
        // Index 0 puts it to the left of the lines. The cast holds because the constructor gave
        // m_content a QHBoxLayout.
        if (m_thumbnail)
            static_cast<QHBoxLayout *>(m_content->layout())->insertWidget(0, m_thumbnail, 0, Qt::AlignVCenter);
    }
    // Cleaned after joining, so a line break in the nickname cannot split the title and the prefix
    // counts towards the length limit.
    m_title->setText(oneLineText(c.tr(QStringLiteral("quote")) + QStringLiteral("：") + q.userNickName.value_or(QString())));
    m_preview->setText(oneLineText(getMessageText(c, q)));
    // The fill follows m_own, which may have changed while texts and thumbnail stayed the same.
    update();
}

QString PcChatReplyWidget::titleText() const
{
    return m_title->text();
}

QString PcChatReplyWidget::previewText() const
{
    return m_preview->text();
}

// The token is read from the reply, not from the quoted message. Before the first setMessage there
// is no reply and a tap does nothing.
void PcChatReplyWidget::onTap()
{
    if (!m_message)
        return;
    // A token that is no number names no message.
    if (const std::optional<qint64> token = jumpToken(*m_message))
        m_context.chat.jumpToMessageByTime(*token);
}

void PcChatReplyWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillRoundedBox(p, rect(), kRadius, fill());
}

} // namespace quorvi
