/*
 * Builds the column of a message row from name, bubble and status line. The widgets are created
 * once; setMessage() on MessageInfoContainer hands a message and its side down to them, and they
 * are then refilled, shown or hidden. The maximum width comes separately through setWindowWidth().
 * Both failed marks lead to confirmResend(), which asks in a pop-up, starts the retry and has the
 * row read the send status again.
 */
#include "features/chat/rows/message_info_container.h"

#include "base/overlay/my_pop_up.h"
#include "base/overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "features/chat/cells/emoji_reply_widget.h"
#include "features/chat/desktop/chat_title.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/rows/pc_chat_body_item.h"
#include "features/chat/rows/pc_chat_reply_widget.h"
#include "features/chat/rows/row_pieces.h"
#include "im_widgets/throttle_button.h"
#include "manager/user_info_manager.h"
#include "message/message_service.h"
#include "theme/icon_utils.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "utils/time_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;
using fendal::MessageSendStatus;
using fendal::MessageType;

namespace {

// The size goes to the drawing and is also fixed on the widget, so that a layout cannot stretch
// the icon. `image` picks the plain asset loader instead of the symbol one.
QWidget *icon(const QString &name, int width, int height, QWidget *parent, bool image = false)
{
    IconUtils::Options o{.color = std::nullopt, .height = qreal(height), .width = qreal(width)};
    QWidget *view = image ? IconUtils::assetsIcon(name, o, parent) : IconUtils::assetsSFIcon(name, o, parent);
    view->setFixedSize(width, height);
    return view;
}

} // namespace

// ---- name ----

NickNameWidget::NickNameWidget(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("NickNameWidget"));
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new ElidedText(this);
    m_label->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 13});
    layout->addWidget(m_label);
}

// Looks the user up on each call, which is why refreshUser() only has to set the same message
// again to show a changed name.
QString NickNameWidget::nameOf(const UserInfoManager &users, const MessageModel &message)
{
    const QString uuid = message.userUUID.value_or(QString());
    if (!uuid.isEmpty()) {
        const auto &map = users.users.value();
        if (auto it = map.constFind(uuid); it != map.constEnd()) {
            const QString stored = it->showName();
            // A stored user with an empty name is passed over, and the name in the message is used
            // as for an unknown user.
            if (!stored.isEmpty())
                return stored;
        }
    }
    return message.userNickName.value_or(QString());
}

void NickNameWidget::setMessage(const MessageModelPtr &message)
{
    m_label->setText(message ? oneLineText(nameOf(m_context.users, *message)) : QString());
}

QString NickNameWidget::text() const
{
    return m_label->text();
}

// ---- time ----

TitleTime::TitleTime(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = plainLabel(QString(), TextStyle{.color = QColor(Qt::white), .fontSize = 10}, this);
    layout->addWidget(m_label);
}

void TitleTime::setMessage(const MessageModel &message)
{
    m_label->setText(getMessageTimeHM(message.showTime()));
}

QString TitleTime::text() const
{
    return m_label->text();
}

// ---- status line ----

ChatStatus::ChatStatus(const ChatRowContext &context, std::function<void()> onResend, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("ChatStatus"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(4);
    // The stretch comes first, so the marks and the time keep to the right end when the line is
    // wider than they need.
    row->addStretch(1);
    m_single = icon(QStringLiteral("icon_single_check"), 9, 8, this);
    m_double = icon(QStringLiteral("icon_double_check"), 14, 8, this);
    m_failed = new ThrottleButton(icon(QStringLiteral("icon_error"), 8, 8, nullptr), std::move(onResend));
    m_failed->setObjectName(QStringLiteral("statusFailedMark"));
    m_failed->setFixedSize(8, 8);
    m_failed->setCursor(Qt::PointingHandCursor);
    m_sending = icon(QStringLiteral("pc_chat_sending"), 8, 8, this, true);
    m_edited = plainLabel(QString(), TextStyle{.color = kEditedColor, .fontSize = 10}, this);
    m_time = new TitleTime(this);
    for (QWidget *w : {m_single, m_double, static_cast<QWidget *>(m_failed), m_sending})
        row->addWidget(w, 0, Qt::AlignVCenter);
    row->addWidget(m_edited, 0, Qt::AlignVCenter);
    row->addWidget(m_time, 0, Qt::AlignVCenter);
}

// The four marks depend on one status value, so at most one of them shows. A received message
// counts as `normal`, which shows none.
void ChatStatus::setMessage(const MessageModelPtr &message, bool own)
{
    // Received messages have no send status of their own to show.
    const MessageSendStatus status = message && own ? message->messageSendStatus() : MessageSendStatus::normal;
    const bool sent = status == MessageSendStatus::sendSuccess;
    // A missing count is taken as 0: a sent message with `unread` 1 gets the single tick, one with
    // 0 or no value the double tick.
    const bool unread = message && message->unread.value_or(0) != 0;
    m_single->setVisible(sent && unread);
    m_double->setVisible(sent && !unread);
    m_failed->setVisible(status == MessageSendStatus::sendFailed);
    m_sending->setVisible(status == MessageSendStatus::sending);
    const bool edited = message && message->isEdit == 1;
    m_edited->setVisible(edited);
    m_edited->setText(edited ? m_context.cells.tr(QStringLiteral("already_edit")) : QString());
    if (message)
        m_time->setMessage(*message);
}

// isHidden() reads the widget's own flag, whereas isVisible() would also be false while a parent
// is not on screen. The answers of this and the next methods therefore hold before the row is
// shown.
QString ChatStatus::deliveryMark() const
{
    if (!m_single->isHidden())
        return QStringLiteral("single");
    if (!m_double->isHidden())
        return QStringLiteral("double");
    return {};
}

bool ChatStatus::showsFailed() const
{
    return !m_failed->isHidden();
}

bool ChatStatus::showsSending() const
{
    return !m_sending->isHidden();
}

bool ChatStatus::showsEdited() const
{
    return !m_edited->isHidden();
}

QString ChatStatus::editedText() const
{
    return m_edited->isHidden() ? QString() : m_edited->text();
}

// ---- bubble ----

MessageBubble::MessageBubble(const ChatRowContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("MessageBubble"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 8, 12, 8);
    m_column->setSpacing(6);

    // The order in which the parts are added is their order from top to bottom; placeBody() relies
    // on the body's place right behind the reply.
    m_forwardHeader = new QWidget(this);
    auto *header = new QHBoxLayout(m_forwardHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    m_forwardLabel = plainLabel(QString(), TextStyle{.color = kForwardLabelColor, .fontSize = 13, .fontWeight = 300},
                                m_forwardHeader);
    m_forwardName = new ElidedText(m_forwardHeader);
    m_forwardName->setStyle(TextStyle{.color = QColor(Qt::white), .fontSize = 13, .fontWeight = 500});
    header->addWidget(m_forwardLabel);
    header->addWidget(m_forwardName, 1);
    m_column->addWidget(m_forwardHeader);

    m_forwardBox = new QWidget(this);
    m_forwardBox->setObjectName(QStringLiteral("forwardBox"));
    m_forwardBox->setMaximumWidth(kForwardBoxMaxWidth);
    auto *box = new QVBoxLayout(m_forwardBox);
    box->setContentsMargins(10, 6, 10, 6);
    box->setSpacing(0);
    m_column->addWidget(m_forwardBox);

    m_reply = new PcChatReplyWidget(context, this);
    m_column->addWidget(m_reply);

    m_body = new PcChatBodyItem(context, this);
    m_column->addWidget(m_body);

    m_reactions = new EmojiReplyWidget(context.cells, nullptr, this);
    m_column->addWidget(m_reactions);
    placeBody(false);
}

// The content type is asked before the side, so a card has the same colour whether it was sent or
// received.
QColor MessageBubble::colorOf(const MessageModel &message, bool own)
{
    if (PcChatBodyItem::contentType(message) == MessageType::card)
        return kCardColor;
    return own ? kOwnColor : kReceivedColor;
}

// The result also decides how the bubble is laid out: setMessage() takes "" as not forwarded.
QString MessageBubble::forwarderName(const ChatCellContext &context, const MessageModel &message)
{
    QJsonObject extra;
    try {
        if (!message.isForward())
            return {};
        extra = message.extraInfoMap();
    } catch (...) {
        // Extra information that is no object carries no forward.
        fendal::dropFailure("MessageBubble::forwarderName");
        return {};
    }
    const QString me = context.myUuid();
    const QJsonValue id = extra.value(QLatin1String("forwardUserId"));
    // The test for an empty `me` keeps an empty forwarder id from being shown as "you" when the
    // own id is not known.
    if (!me.isEmpty() && id.isString() && id.toString() == me)
        return context.tr(QStringLiteral("you"));
    // A name that is missing or no string becomes "", so such a message is shown without the
    // forward header and box.
    return extra.value(QLatin1String("forwardUserName")).toString();
}

// One body widget serves both layouts, and a message of the same kind as the last one leaves it
// where it is.
void MessageBubble::placeBody(bool forwarded)
{
    // The body moves into the forward box and back.
    if (m_body->parentWidget() && forwarded == m_bodyForwarded)
        return;
    m_bodyForwarded = forwarded;
    if (forwarded) {
        // The body has to leave the column's layout before the box takes it, or two layouts would
        // manage one widget.
        m_column->removeWidget(m_body);
        m_forwardBox->layout()->addWidget(m_body);
    } else {
        m_forwardBox->layout()->removeWidget(m_body);
        m_body->setParent(this);
        // Without the body the column holds header 0, box 1, reply 2 and reactions 3. The body
        // goes in at 2 + 1 = 3 and the reactions move to 4.
        m_column->insertWidget(m_column->indexOf(m_reply) + 1, m_body);
    }
}

void MessageBubble::setMessage(const MessageModelPtr &message, bool own)
{
    m_message = message;
    if (!message)
        return;
    const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
    m_color = colorOf(*message, own);
    const QString forwarder = forwarderName(m_context.cells, *message);
    const bool forwarded = !forwarder.isEmpty();
    // Header and box are switched together; for an ordinary message both are hidden and take no
    // room in the column.
    m_forwardHeader->setVisible(forwarded);
    m_forwardBox->setVisible(forwarded);
    if (forwarded) {
        m_forwardLabel->setText(m_context.cells.tr(QStringLiteral("forward_from")) + QStringLiteral("："));
        m_forwardName->setText(oneLineText(forwarder));
    }
    placeBody(forwarded);
    m_reply->setVisible(message->replyMsg != nullptr);
    if (message->replyMsg)
        m_reply->setMessage(message, own);
    m_body->setMessage(message);
    m_reactions->setMessage(message);
    // Comes after setMessage(), since whether the reactions are empty depends on the new message.
    m_reactions->setVisible(!m_reactions->isEmpty());
    for (QWidget *w : {m_forwardHeader, m_forwardBox, static_cast<QWidget *>(m_reply), static_cast<QWidget *>(m_reactions)})
        m_column->setAlignment(w, side);
    // The body is an item of this column only when it is not forwarded; otherwise the box around
    // it carries the alignment.
    m_column->setAlignment(m_body, forwarded ? Qt::Alignment() : side);
    // The colour is used only in paintEvent(), so a change of it needs a repaint of its own.
    update();
}

// For a window 1000 wide the share is 280. A fixed cell of 300 needs 300 + 12 + 12 = 324 and wins;
// in a window 1200 wide the share of 336 is the larger. The result fits the cell present at the
// time of the call.
void MessageBubble::setWindowWidth(int windowWidth)
{
    const int share = int(windowWidth * kMaxWindowShare);
    // Cells that keep a fixed width (the order and top-up cards) widen their bubble to fit.
    const QMargins m = m_column->contentsMargins();
    int cell = 0;
    if (const QWidget *c = m_body->cell(); c && PcChatBodyItem::hasFixedWidth(m_body->cellKind()))
        cell = c->sizeHint().width();
    setMaximumWidth(std::max(share, cell + m.left() + m.right()));
}

bool MessageBubble::isForwardShown() const
{
    return !m_forwardHeader->isHidden();
}

// The label keeps the text of the last forwarded message while it is hidden, so the header's state
// decides whether that text counts. forwardName() works the same way.
QString MessageBubble::forwardLabel() const
{
    return isForwardShown() ? m_forwardLabel->text() : QString();
}

QString MessageBubble::forwardName() const
{
    return isForwardShown() ? m_forwardName->text() : QString();
}

void MessageBubble::paintEvent(QPaintEvent *)
{
    // From kept corners: an antialiased fill this large would wait on Qt's worker threads.
    QPainter p(this);
    fillRoundedBox(p, rect(), kRadius, m_color);
}

// ---- the column ----

MessageInfoContainer::MessageInfoContainer(const ChatRowContext &context, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("MessageInfoContainer"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    m_name = new NickNameWidget(context, this);
    m_column->addWidget(m_name);

    m_bubbleRow = new QWidget(this);
    m_bubbleRow->setObjectName(QStringLiteral("bubbleRow"));
    m_bubbleLayout = new QHBoxLayout(m_bubbleRow);
    m_bubbleLayout->setContentsMargins(0, 0, 0, 0);
    m_bubbleLayout->setSpacing(6);
    // Added before the bubble, so it stands in front of it; refreshStatus() shows it for own
    // failed messages only.
    m_failed = new ThrottleButton(icon(QStringLiteral("send_msg_fail"), 20, 20, nullptr, true), [this] { confirmResend(); });
    m_failed->setObjectName(QStringLiteral("bubbleFailedMark"));
    m_failed->setFixedSize(20, 20);
    m_failed->setCursor(Qt::PointingHandCursor);
    m_bubble = new MessageBubble(context, m_bubbleRow);
    m_bubbleLayout->addWidget(m_failed, 0, Qt::AlignVCenter);
    m_bubbleLayout->addWidget(m_bubble);
    m_column->addWidget(m_bubbleRow);

    // The small mark in the status line asks the same question as the one beside the bubble.
    m_status = new ChatStatus(context, [this] { confirmResend(); }, this);
    m_column->addWidget(m_status);
}

void MessageInfoContainer::setMessage(const MessageModelPtr &message, bool own)
{
    // Message and side are stored first because refreshStatus() below reads them from the members.
    m_message = message;
    m_own = own;
    const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
    m_name->setVisible(!own);
    // The hidden name of an own message is not updated; refreshUser() makes the same distinction.
    if (!own)
        m_name->setMessage(message);
    m_bubble->setMessage(message, own);
    refreshStatus();
    m_column->setAlignment(m_name, side);
    m_column->setAlignment(m_bubbleRow, side);
    m_column->setAlignment(m_status, side);
}

void MessageInfoContainer::setWindowWidth(int windowWidth)
{
    // The bubble goes first: its maximum, which may have been widened for a fixed cell, is read
    // for the name right after.
    m_bubble->setWindowWidth(windowWidth);
    // A long name is cut at the bubble's widest.
    m_name->setMaximumWidth(m_bubble->maximumWidth());
}

void MessageInfoContainer::refreshUser()
{
    if (!m_own)
        m_name->setMessage(m_message);
}

// Reads the status from the message object again, so a change made in place shows without setting
// up the bubble anew. With no message the failed mark is hidden.
void MessageInfoContainer::refreshStatus()
{
    const bool failed = m_own && m_message && m_message->messageSendStatus() == MessageSendStatus::sendFailed;
    m_failed->setVisible(failed);
    m_status->setMessage(m_message, m_own);
}

void MessageInfoContainer::confirmResend()
{
    if (!m_message)
        return;
    const ChatCellContext &cells = m_context.cells;
    OverlayHost &overlay = cells.window().overlay();
    // The pop-up can stay open while the row moves on to another message; this copy makes sure
    // that the message asked about is the one sent.
    const MessageModelPtr message = m_message;
    // Instance and row can both be destroyed before the user answers, so the closure holds them
    // through pointers that then become null. Without the instance nothing is sent; without the
    // row only the refresh is left out.
    const QPointer<fendal::Fendal> instance = cells.currentFendal();
    const QPointer<MessageInfoContainer> self(this);
    showMyPopUp(overlay, cells.tr(QStringLiteral("sure")), cells.tr(QStringLiteral("cancel")), QString(),
                cells.tr(QStringLiteral("resend_message_tip")), [&overlay, message, instance, self] {
                    // Closing the pop-up may end this closure: what it needs is copied first.
                    const MessageModelPtr resent = message;
                    const QPointer<fendal::Fendal> on = instance;
                    const QPointer<MessageInfoContainer> row = self;
                    overlay.dismiss();
                    if (!on)
                        return;
                    // The retry marks the message as sending at once; the row shows it before the
                    // store's update reloads the list.
                    auto retry = on->message().retrySendMessage(resent);
                    fendal::runDetached(std::move(retry), on.data(), QStringLiteral("retrySendMessage"));
                    // The row may show another message by now, and then its status line is not
                    // this retry's to refresh.
                    if (row && row->m_message == resent)
                        row->refreshStatus();
                });
}

} // namespace quorvi
