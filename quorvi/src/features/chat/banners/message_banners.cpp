/*
 * Builds the banners shown while a message is being replied to or edited. A common base lays out
 * the icon, thumbnail slot, two text lines and close button from a set of measures; the subclasses
 * supply the measures, the title and what closing does. When the mode or the translations change,
 * follow() hands the message, or null outside the mode, to showMessage(), which describes the
 * thumbnail, builds it, fits the height and sets the texts. Closing goes to the chat controller,
 * whose mode change comes back through the subscription.
 */
#include "features/chat/banners/message_banners.h"

#include "engine/window_context.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/pc_chat_reply_widget.h"
#include "features/chat/rows/row_pieces.h"
#include "i18n/translations.h"
#include "im_widgets/image_load.h"
#include "im_widgets/throttle_button.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/dropped_failure.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;
using Kind = BannerThumbnail::Kind;

namespace {

// An address of the extra information; extra information that is no object has none.
QString extraText(const MessageModel &message, QString (MessageModel::*read)() const)
{
    // The accessor comes as a member pointer so that both addresses share one guard: a throw
    // becomes an empty address and the banner is still built.
    try {
        return (message.*read)();
    } catch (...) {
        fendal::dropFailure("message banner extra address");
        return {};
    }
}

// The video's thumbnail under a white play arrow, in a box with round corners (filled in the
// edit banner).
class VideoThumbnail : public QWidget {
public:
    static inline const QColor kEditFill = QColor::fromRgba(0xFF9D6FFF);
    // Picture and arrow are children, so the fill from paintEvent() lies beneath both, and raise()
    // keeps the arrow above the picture. With side 48 the arrow sits at (48 - 28) / 2 = 10.
    VideoThumbnail(const QString &source, int side, int radius, bool filled, QWidget *parent = nullptr)
        : QWidget(parent), m_radius(radius), m_filled(filled)
    {
        setFixedSize(side, side);
        new ImageLoad(source, radius, side, side, ImageLoad::Options{}, this);
        auto *arrow = new PlayArrow(28, this);
        arrow->setGeometry((side - 28) / 2, (side - 28) / 2, 28, 28);
        arrow->raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_filled)
            return;
        QPainter p(this);
        fillRoundedBox(p, rect(), m_radius, kEditFill);
    }

private:
    int m_radius;
    bool m_filled;
};

} // namespace

// ---- what the banners show ----

BannerThumbnail BannerThumbnail::of(const MessageModel &message, bool edit, bool hidden)
{
    BannerThumbnail t;
    // A reply takes its kind from replyMessageType(), so one of kind video gets the video
    // thumbnail. The flag still selects some of the measures below.
    const bool reply = message.messageType() == MessageType::reply;
    const MessageType kind = reply ? message.replyMessageType() : message.messageType();
    switch (kind) {
    case MessageType::image:
        // Leaving here keeps the defaults, and the address of a hidden picture is not even read.
        if (hidden)
            break;
        t.kind = Kind::image;
        t.side = 48;
        t.radius = edit || reply ? 16 : 8;
        t.source = safeImageSource(extraText(message, &MessageModel::smallImageUrl));
        break;
    case MessageType::video:
        if (hidden)
            break;
        t.kind = Kind::video;
        t.side = 48;
        t.radius = 16;
        t.source = safeImageSource(extraText(message, &MessageModel::videoThumbUrl));
        t.filledArea = edit;
        break;
    case MessageType::file:
        t.kind = Kind::file;
        t.side = edit ? 38 : 48;
        break;
    case MessageType::card:
        t.kind = Kind::card;
        // Editing gives 30 for a reply and a plain card alike; otherwise a reply gets 48 and a
        // plain card 56. The 56 is the largest side here, the one most likely to make fitBox()
        // grow the box.
        t.side = edit ? 30 : reply ? 48 : 56;
        t.radius = 5;
        t.source = safeImageSource(message.cardAvatar);
        break;
    case MessageType::audio:
        t.kind = Kind::audio;
        t.side = edit ? 30 : 48;
        break;
    default: break;
    }
    return t;
}

// Makes a new widget on each call and keeps no pointer to it. It belongs to `parent`, or without
// one to the caller until a layout adopts it. Null means there is nothing to show.
QWidget *BannerThumbnail::build(QWidget *parent) const
{
    switch (kind) {
    case Kind::none: return nullptr;
    case Kind::image:
    case Kind::card: return new ImageLoad(source, radius, side, side, ImageLoad::Options{}, parent);
    case Kind::video: return new VideoThumbnail(source, side, radius, filledArea, parent);
    case Kind::file: return IconUtils::assetsIcon(QStringLiteral("icon_file"), {.height = qreal(side), .width = qreal(side)}, parent);
    case Kind::audio:
        return IconUtils::assetsIcon(QStringLiteral("icon_voice_2"), {.height = qreal(side), .width = qreal(side)}, parent);
    }
    return nullptr;
}

QString bannerPreviewText(const Translations &translations, const MessageModel &message, bool hidden)
{
    try {
        return oneLineText(PcChatReplyWidget::getMessageText(translations, message, hidden));
    } catch (...) {
        // A message whose values cannot be read has no preview.
        fendal::dropFailure("bannerPreviewText");
        return {};
    }
}

// ---- the common box ----

MessageBannerBase::MessageBannerBase(PcChatController &chat, Look look, QWidget *parent)
    : QWidget(parent), m_chat(chat), m_alive(&chat), m_look(std::move(look))
{
    // `look` has been moved from, so the measures are read from m_look. No message can be shown
    // yet: title() comes from the subclass, which a base constructor cannot reach, so the
    // subscriptions belong in the subclass constructors.
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(m_look.margins);
    outer->setSpacing(0);

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    // The icon gap serves on both sides of the icon: a reply has 10 + 20 + 10 = 40 pixels before
    // the thumbnail slot, an edit 16 + 28 + 16 = 60.
    row->setContentsMargins(m_look.iconGap, 0, m_look.edit ? 16 : 10, 0);
    row->setSpacing(0);
    auto *icon = IconUtils::assetsSFIcon(m_look.icon, {.color = QColor(Qt::white), .height = qreal(m_look.iconSide),
                                                       .width = qreal(m_look.iconSide)});
    icon->setObjectName(QStringLiteral("bannerIcon"));
    icon->setFixedSize(m_look.iconSide, m_look.iconSide);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(m_look.iconGap);

    m_thumbnailSlot = new QWidget;
    auto *slot = new QHBoxLayout(m_thumbnailSlot);
    slot->setContentsMargins(0, 0, kThumbnailGap, 0);
    slot->setSpacing(0);
    m_thumbnailSlot->hide();
    row->addWidget(m_thumbnailSlot, 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addStretch(1);
    m_title = new ElidedText;
    m_title->setObjectName(QStringLiteral("bannerTitle"));
    m_preview = new ElidedText;
    m_preview->setObjectName(QStringLiteral("bannerPreview"));
    if (m_look.edit) {
        m_title->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 15});
        m_preview->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 15});
    } else {
        m_title->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 12, .fontWeight = IMFontWeight::semiBold});
        m_preview->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 12});
    }
    // The lines keep to their room: a long preview is cut, never widens the banner.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lines->addWidget(m_title, 0, Qt::AlignLeft);
    lines->addWidget(m_preview, 0, Qt::AlignLeft);
    lines->addStretch(1);
    row->addLayout(lines, 1);
    row->addSpacing(8);

    auto *closeFace = IconUtils::assetsSFIcon(QStringLiteral("icon_round_button_close"),
                                              {.height = qreal(m_look.closeSide), .width = qreal(m_look.closeSide)});
    closeFace->setFixedSize(m_look.closeSide, m_look.closeSide);
    // onClose() is looked up at the tap, when the subclass is complete. It uses m_chat, hence the
    // check that the controller still lives.
    m_close = new ThrottleButton(closeFace, [this] {
        if (m_alive)
            onClose();
    });
    m_close->setObjectName(QStringLiteral("bannerClose"));
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    m_box = new Glassmorphism(kRadius, content, kFill, AppColors::white(0.12));
    m_box->setObjectName(QStringLiteral("bannerBox"));
    m_box->setFixedHeight(m_look.boxHeight);
    outer->addWidget(m_box);
    // Starting height, margins included: a reply's margins add 8 + 4 = 12 to the box, an edit's
    // add 8. fitBox() works it out again for each message.
    setFixedHeight(m_look.boxHeight + m_look.margins.top() + m_look.margins.bottom());
}

void MessageBannerBase::showMessage(const MessageModelPtr &message)
{
    m_message = message;
    // The old view goes before a new one enters the slot. The pointer is cleared at once because
    // the empty case below leaves early and fitBox() reads it.
    delete m_thumbnail;
    m_thumbnail = nullptr;
    m_thumbnailSpec = {};
    if (!message) {
        m_title->setText(QString());
        m_preview->setText(QString());
        m_thumbnailSlot->hide();
        // With no thumbnail this brings the box back to its normal height after a tall one.
        fitBox();
        return;
    }
    const bool hidden = PcChatReplyWidget::hidesContent(*message, message->isFromMe(m_chat.myUuid()));
    m_thumbnailSpec = BannerThumbnail::of(*message, m_look.edit, hidden);
    m_thumbnail = m_thumbnailSpec.build();
    if (m_thumbnail) {
        m_thumbnail->setObjectName(QStringLiteral("bannerThumbnail"));
        m_thumbnailSlot->layout()->addWidget(m_thumbnail);
    }
    m_thumbnailSlot->setVisible(m_thumbnail != nullptr);
    fitBox();
    m_title->setText(oneLineText(title(*message)));
    m_preview->setText(bannerPreviewText(m_chat.window().translations(), *message, hidden));
}

// Starts from m_look each time, so the height shrinks back as well as grows. A 56 pixel avatar
// needs 56 plus one inset above and one below; if that is no more than boxHeight, boxHeight
// stands.
void MessageBannerBase::fitBox()
{
    // A thumbnail taller than the box (a card's avatar) makes the box taller, never cut.
    const int thumbnail = m_thumbnail ? m_thumbnailSpec.side + 2 * kThumbnailInset : 0;
    const int box = std::max(m_look.boxHeight, thumbnail);
    m_box->setFixedHeight(box);
    setFixedHeight(box + m_look.margins.top() + m_look.margins.bottom());
}

QString MessageBannerBase::titleText() const
{
    return m_title->text();
}

QString MessageBannerBase::previewText() const
{
    return m_preview->text();
}

// ---- reply ----

MessageReplyWidget::MessageReplyWidget(PcChatController &chat, QWidget *parent)
    : MessageBannerBase(chat,
                        Look{.icon = QStringLiteral("icon_reply"), .iconSide = 20, .iconGap = 10, .closeSide = 28,
                             .margins = QMargins(20, 8, 20, 4), .boxHeight = kHeight, .edit = false},
                        parent)
{
    setObjectName(QStringLiteral("MessageReplyWidget"));
    chat.isReplyMode.subscribe(this, [this](const bool &) { follow(); });
    // Title and placeholders are translated when they are set, so a language change has to set
    // them again.
    chat.window().translations().follow(this, [this] { follow(); });
}

void MessageReplyWidget::follow()
{
    if (!m_alive)
        return;
    // Only the mode is watched, so replyMessage has to be in place before isReplyMode turns true.
    // Another message picked while the mode is on appears only once isReplyMode notifies again, as
    // refresh() makes it do.
    showMessage(m_chat.isReplyMode.value() ? m_chat.replyMessage : nullptr);
}

QString MessageReplyWidget::title(const MessageModel &message) const
{
    return m_chat.window().translations().tr(QStringLiteral("quote")) + QStringLiteral(" to ") +
           message.userNickName.value_or(QString());
}

void MessageReplyWidget::onClose()
{
    // The input keeps its text: it is sent as a plain message.
    m_chat.replyMessage.reset();
    // Turning the mode off runs follow() and empties the banner. The message is dropped first, so
    // whoever hears of the mode change finds none left.
    m_chat.isReplyMode.set(false);
}

// ---- edit ----

MessageEditWidget::MessageEditWidget(PcChatController &chat, QWidget *parent)
    : MessageBannerBase(chat,
                        Look{.icon = QStringLiteral("icon_edit"), .iconSide = 28, .iconGap = 16, .closeSide = 24,
                             .margins = QMargins(kSide, 8, kSide, 0), .boxHeight = kHeight, .edit = true},
                        parent)
{
    setObjectName(QStringLiteral("MessageEditWidget"));
    chat.isEditMode.subscribe(this, [this](const bool &) { follow(); });
    chat.window().translations().follow(this, [this] { follow(); });
}

void MessageEditWidget::follow()
{
    if (!m_alive)
        return;
    showMessage(m_chat.isEditMode.value() ? m_chat.editMessage : nullptr);
    fitPreview();
}

QString MessageEditWidget::title(const MessageModel &) const
{
    return m_chat.window().translations().tr(QStringLiteral("edit_message"));
}

void MessageEditWidget::onClose()
{
    // Edit mode ends and the edited text leaves the input.
    m_chat.closeEdit();
}

void MessageEditWidget::fitPreview()
{
    // Until the banner is placed in a window, window() is the banner itself and the limit comes
    // from the wrong width. That is why showing and resizing work it out again, not only follow().
    previewLabel()->setMaximumWidth(previewMaxWidth(window()->width()));
}

void MessageEditWidget::resizeEvent(QResizeEvent *event)
{
    // The pane follows the window's width: so does the preview's limit.
    fitPreview();
    MessageBannerBase::resizeEvent(event);
}

void MessageEditWidget::showEvent(QShowEvent *event)
{
    fitPreview();
    MessageBannerBase::showEvent(event);
}

} // namespace quorvi
