/*
 * Picks the widget that draws a message's body and swaps it only when the kind of body changes.
 * cellKindOf reduces a message to a CellKind from its content type and, for two types, its
 * sub-type; setMessage compares that kind with the one on show and either hands the message to the
 * present cell or deletes it and has makeCell build another. m_kind, m_cell and m_text have to
 * agree, because the reuse path casts m_cell by its kind with no check at run time. A new kind
 * therefore needs its mapping, its branch in makeCell and its cast in setMessage together.
 */
#include "features/chat/rows/pc_chat_body_item.h"

#include "features/chat/cells/business_cells.h"
#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/chat_game_top_up_body.h"
#include "features/chat/cells/chat_text_spans.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/cells/common_chat_text_body.h"
#include "features/chat/cells/notification_cells.h"
#include "features/chat/cells/pc_chat_audio_body.h"
#include "features/chat/cells/pc_chat_file_body.h"
#include "features/chat/cells/pc_chat_image_body.h"
#include "features/chat/cells/pc_chat_video_body.h"

#include <QVBoxLayout>

namespace quorvi {

using fendal::GameSupportSubType;
using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageType;
using fendal::PlatformNotifySubType;

// A reply is unwrapped one level only: if its replyMessageType is again reply, that value comes
// back and cellKindOf gives it the unknown text.
MessageType PcChatBodyItem::contentType(const MessageModel &message)
{
    // Types outside the enumeration read as unknown.
    return message.messageType() == MessageType::reply ? message.replyMessageType() : message.messageType();
}

PcChatBodyItem::CellKind PcChatBodyItem::cellKindOf(const MessageModel &message)
{
    // None of these switches has a default, so a compiler with switch warnings on can point to an
    // unmapped enumerator; the returns after them take values that match no case.
    switch (contentType(message)) {
    // Mentions and links are texts for every preview: their cell is the text's.
    case MessageType::text:
    case MessageType::mention:
    case MessageType::link:
        return CellKind::text;
    case MessageType::image: return CellKind::image;
    case MessageType::video: return CellKind::video;
    case MessageType::file: return CellKind::file;
    case MessageType::card: return CellKind::card;
    case MessageType::audio: return CellKind::audio;
    case MessageType::voiceCall: return CellKind::voiceCall;
    case MessageType::clubTransfer: return CellKind::gameTopUp;
    case MessageType::platformNotify:
        // A reply whose replyMessageType is platformNotify comes here too, and the sub-type is
        // still read from the reply message itself.
        switch (fendal::enumAt<PlatformNotifySubType>(message.subType)) {
        case PlatformNotifySubType::searchCountApplyResult: return CellKind::text;
        case PlatformNotifySubType::tribeInvalidOrder: return CellKind::tribeInvalidOrder;
        case PlatformNotifySubType::orderStatusChanged: return CellKind::orderStatusChange;
        case PlatformNotifySubType::pokerBotWarningNormal: return CellKind::botWarningNormal;
        case PlatformNotifySubType::pokerBotWarningCritical: return CellKind::botWarningCritical;
        case PlatformNotifySubType::unknown: return CellKind::unknownText;
        }
        return CellKind::unknownText;
    case MessageType::gameSupport:
        switch (fendal::enumAt<GameSupportSubType>(message.subType)) {
        // Both sub-types share one kind, so a row going from a recharge to a withdrawal keeps its
        // cell.
        case GameSupportSubType::matchOrderRecharge:
        case GameSupportSubType::matchOrderWithdraw: return CellKind::matchOrder;
        case GameSupportSubType::unknown: return CellKind::unknownText;
        }
        return CellKind::unknownText;
    case MessageType::unknown:
    case MessageType::reply:
    case MessageType::edit:
    case MessageType::system:
    case MessageType::financeOrder:
    case MessageType::transfer:
    case MessageType::emojiReply:
    case MessageType::serviceNo:
        return CellKind::unknownText;
    }
    return CellKind::unknownText;
}

// Text, card, voice call and unknown text fall to the default. Unlike in cellKindOf, a new kind is
// silently taken as flexible here until it is listed.
bool PcChatBodyItem::hasFixedWidth(CellKind kind)
{
    switch (kind) {
    case CellKind::gameTopUp:
    case CellKind::tribeInvalidOrder:
    case CellKind::orderStatusChange:
    case CellKind::botWarningNormal:
    case CellKind::botWarningCritical:
    case CellKind::matchOrder:
    // Media keep their fitted size: a narrow window widens the bubble instead of cutting them.
    case CellKind::image:
    case CellKind::video:
    case CellKind::file:
    case CellKind::audio:
        return true;
    default:
        return false;
    }
}

PcChatBodyItem::PcChatBodyItem(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setMinimumWidth(kMinWidth);
}

// Both arguments are ignored: a message without a cell of its own gets the same translated phrase
// in square brackets, whatever its type.
QString PcChatBodyItem::textOf(CellKind, const MessageModel &) const
{
    return QLatin1Char('[') + m_context.cells.tr(QStringLiteral("unknown_msg")) + QLatin1Char(']');
}

QWidget *PcChatBodyItem::makeCell(CellKind kind, const MessageModelPtr &message)
{
    const ChatCellContext &c = m_context.cells;
    // The caller has just deleted the old cell, which may be the one m_text points to. Clearing it
    // here, and setting it again only for the unknown text, keeps plainText off a dead widget.
    m_text = nullptr;
    switch (kind) {
    case CellKind::text: return new CommonChatTextBody(c, message, this);
    case CellKind::card: return new ChatCardBody(c, message, this);
    case CellKind::voiceCall: return new ChatVoiceCallBody(c, message, this);
    case CellKind::gameTopUp: return new ChatGameTopUpBody(c, message, this);
    case CellKind::tribeInvalidOrder: return new TribeInvalidOrderBody(c, message, this);
    case CellKind::orderStatusChange: return new OrderStatusChangeBody(c, message, this);
    case CellKind::botWarningNormal: return new BotWarningNormal(c, message, this);
    case CellKind::botWarningCritical: return new BotWarningCritical(c, message, this);
    case CellKind::matchOrder: return new MatchOrderBody(c, message, this);
    case CellKind::image: return new PcChatImageBody(c, message, this);
    case CellKind::video: return new PcChatVideoBody(c, message, this);
    case CellKind::file: return new PcChatFileBody(c, message, this);
    case CellKind::audio: return new PcChatAudioBody(c, message, this);
    case CellKind::unknownText:
        m_text = new CellText(textOf(kind, *message), ChatUIDefine::chatTextStyle(), this);
        return m_text;
    }
    return nullptr;
}

void PcChatBodyItem::setMessage(const MessageModelPtr &message)
{
    // A null message changes nothing: the previous cell stays on show with its content.
    if (!message)
        return;
    const CellKind kind = cellKindOf(*message);
    // m_kind starts as unknownText before a cell exists. Without the test of m_cell, a first
    // message of that kind would take the reuse path and call setText through a null m_text.
    if (m_cell && kind == m_kind) {
        switch (kind) {
        case CellKind::text: static_cast<CommonChatTextBody *>(m_cell)->setMessage(message); break;
        case CellKind::card: static_cast<ChatCardBody *>(m_cell)->setMessage(message); break;
        case CellKind::voiceCall: static_cast<ChatVoiceCallBody *>(m_cell)->setMessage(message); break;
        case CellKind::gameTopUp: static_cast<ChatGameTopUpBody *>(m_cell)->setMessage(message); break;
        // The five kinds are updated through their common base, so a class that makeCell builds
        // for one of them has to derive from LabelledRowsBody; static_cast would not notice if it
        // did not.
        case CellKind::tribeInvalidOrder:
        case CellKind::orderStatusChange:
        case CellKind::botWarningNormal:
        case CellKind::botWarningCritical:
        case CellKind::matchOrder: static_cast<LabelledRowsBody *>(m_cell)->setMessage(message); break;
        case CellKind::image: static_cast<PcChatImageBody *>(m_cell)->setMessage(message); break;
        case CellKind::video: static_cast<PcChatVideoBody *>(m_cell)->setMessage(message); break;
        case CellKind::file: static_cast<PcChatFileBody *>(m_cell)->setMessage(message); break;
        case CellKind::audio: static_cast<PcChatAudioBody *>(m_cell)->setMessage(message); break;
        case CellKind::unknownText: m_text->setText(textOf(kind, *message), ChatUIDefine::chatTextStyle()); break;
        }
        return;
    }
    // Deleted at once, not later: the destroyed child leaves the layout by itself, so the layout
    // holds one cell at a time. On the first message this deletes null, which does nothing.
    delete m_cell;
    m_kind = kind;
    m_cell = makeCell(kind, message);
    layout()->addWidget(m_cell);
}

// m_text is set exactly while the unknown text's cell is up, so it doubles as the test of the
// kind.
QString PcChatBodyItem::plainText() const
{
    return m_text ? m_text->text() : QString();
}

} // namespace quorvi
