/*
 * Builds the dialog for reacting to a message with an emoji from the full picker, on top of a
 * rounded card that sizes itself as a share of the window. The static show makes the picker and
 * opens it on the chat window's overlay under a fixed tag. A chosen emoji goes to choose, which
 * hands it to the chat controller and then dismisses the dialog by that same tag. The reaction
 * runs detached, so it can finish after the picker is gone.
 */
#include "features/chat/menu/pc_emoji_reply_picker.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "theme/styles.h"
#include "util/detached.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModelPtr;

ReactionDialogCard::ReactionDialogCard(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    ScaledSizes::follow(this, [this] {
        const QWidget *top = window();
        // Until the card has a parent, window() returns the card itself, and sizing from that
        // would shrink the card by its own shares.
        if (!top || top == this)
            return;
        // The casts truncate: a window of 1001 by 800 gives 450 by 504.
        setFixedSize(int(top->width() * kWidthShare), int(top->height() * kHeightShare));
    });
}

OverlayDialog *ReactionDialogCard::open(OverlayHost &overlay, const QString &tag)
{
    // The first size comes from the overlay, since the card may not be inside a window yet.
    setFixedSize(int(overlay.width() * kWidthShare), int(overlay.height() * kHeightShare));
    DialogOptions options;
    options.tag = tag;
    options.clickMaskDismiss = true;
    options.animation = DialogAnimation::scale;
    options.animationMs = 200;
    return overlay.showDialog(this, options);
}

void ReactionDialogCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Half a pixel of inset keeps the one-pixel outline inside the widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(card, kFill);
    p.setPen(QPen(AppColors::white(0.12), 1));
    p.drawPath(card);
}

OverlayDialog *PcEmojiReplyPicker::show(PcChatController &chat, MessageModelPtr message)
{
    if (!message)
        return nullptr;
    auto *picker = new PcEmojiReplyPicker(chat, std::move(message));
    return picker->open(chat.window().overlay(), kTag);
}

PcEmojiReplyPicker::PcEmojiReplyPicker(PcChatController &chat, MessageModelPtr message, QWidget *parent)
    : ReactionDialogCard(parent), m_chat(&chat), m_message(std::move(message)), m_uuid(chat.myUuid())
{
    setObjectName(QStringLiteral("PcEmojiReplyPicker"));
    const MessageModelPtr own = m_uuid.isEmpty() ? nullptr : m_message->getSelfReplyEmoji(m_uuid);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding - 6, kPadding);
    m_picker = new EmojiPickerWidget([this](const QString &emoji) { choose(emoji); },
                                     own ? own->text.value_or(QString()) : QString(), chat.window().translations());
    layout->addWidget(m_picker);
}

void PcEmojiReplyPicker::choose(const QString &emoji)
{
    if (m_chat && m_message && !emoji.isEmpty()) {
        // The own reaction is looked up again here, as it may have changed since the picker
        // opened.
        const MessageModelPtr own = m_uuid.isEmpty() ? nullptr : m_message->getSelfReplyEmoji(m_uuid);
        fendal::runDetached(m_chat->handleEmojiMsg(emoji, m_message->pubTimeServer, own), m_chat.data(),
                            QStringLiteral("PcEmojiReplyPicker::choose"));
    }
    // Closes at once, without waiting for the reaction.
    if (OverlayHost *overlay = OverlayHost::of(this))
        overlay->dismiss({.tag = kTag});
}

} // namespace quorvi
