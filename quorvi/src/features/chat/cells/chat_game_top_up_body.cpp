/*
 * Builds the card of a club's top-up or withdrawal request from the message's extra information.
 * Setting a message throws the old card away and makes a new one: the order and the members are
 * read, then title, amount and one row per member are laid out. The rows share one order, so they
 * show the same status. Clicks on a row or its button go to the chat controller that is registered
 * at that moment, and do nothing when there is none.
 */
#include "features/chat/cells/chat_game_top_up_body.h"

#include "features/chat/cells/business_cells.h"
#include "features/chat/cells/cell_text.h"
#include "features/chat/cells/cell_values.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "im_widgets/common_avatar_widget.h"
#include "utils/amount_utils.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvi {

using fendal::MessageModel;
using fendal::MessageModelPtr;

namespace {

// The rounded background of the card. It paints itself and takes no part in the clicks, which its
// rows handle.
class LightCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(BusinessCardColors::fill);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

} // namespace

// The right end of the row is decided once, here, from the order's status and the side of the
// message. A later change of status needs a new row, which rebuild() makes. The context is kept by
// reference and must outlive the row.
ChatTopUpItem::ChatTopUpItem(const ChatCellContext &context, MessageModelPtr message, fendal::ClubMemberMessageModel member,
                             bool incoming, bool topUp, fendal::TopUpOrderItem order, QWidget *parent)
    : QWidget(parent), m_context(context), m_message(std::move(message)), m_incoming(incoming), m_order(std::move(order))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(10);
    auto *avatar = new AvatarView(member.thUserAvatar.value_or(QString()), CommonAvatarWidget::kDefaultAsset, kAvatar / 2.0, this);
    avatar->setFixedSize(kAvatar, kAvatar);
    row->addWidget(avatar);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_name = new CellText(member.thUserName.value_or(QString()),
                          TextStyle{.color = BusinessCardColors::text, .fontSize = 14, .fontWeight = 700}, this);
    m_name->setMaxLines(1);
    m_number = new CellText(QStringLiteral("ID:") + valueText(member.thUserRid),
                            TextStyle{.color = BusinessCardColors::title, .fontSize = 12}, this);
    m_number->setMaxLines(1);
    column->addWidget(m_name);
    column->addWidget(m_number);
    // The stretch of 1 gives the names all the width that is left, which keeps the button or state
    // text at the right edge. In a card of 480 the row has 480 - 16 - 16 = 448, so 398 remain
    // after the avatar and its gap.
    row->addLayout(column, 1);

    const TextStyle stateStyle{.color = BusinessCardColors::title, .fontSize = 13};
    QString state;
    // A waiting order (1) gives a button on an incoming message and a text on an own one. A status
    // other than 1, 2 or 3 leaves the right side empty, with both m_button and m_state null.
    switch (status()) {
    case 1:
        if (m_incoming) {
            m_button = new QPushButton(m_context.tr(topUp ? QStringLiteral("top_up_text") : QStringLiteral("withdraw_text")), this);
            m_button->setCursor(Qt::PointingHandCursor);
            m_button->setFixedHeight(28);
            m_button->setStyleSheet(QStringLiteral("QPushButton{background:#9D6FFF;color:white;border:none;border-radius:14px;"
                                                   "padding:0 14px;font-size:13px;}"
                                                   "QPushButton:pressed{background:#8657F0;}"));
            connect(m_button, &QPushButton::clicked, this, [this] {
                if (PcChatController *chat = m_context.chat())
                    chat->onHandleTopUpWithdraw();
            });
            row->addWidget(m_button, 0, Qt::AlignVCenter);
        } else {
            state = m_context.tr(QStringLiteral("not_yet_processed"));
        }
        break;
    case 2:
        state = m_context.tr(QStringLiteral("over_sure"));
        break;
    case 3:
        state = m_context.tr(QStringLiteral("expiration"));
        break;
    default:
        break;
    }
    if (!state.isEmpty()) {
        m_state = new CellText(state, stateStyle, this);
        m_state->setMaxLines(1);
        row->addWidget(m_state, 0, Qt::AlignVCenter);
    }
}

qint64 ChatTopUpItem::status() const
{
    return m_order.status.value_or(1);
}

QString ChatTopUpItem::stateText() const
{
    return m_state ? m_state->text() : QString();
}

QString ChatTopUpItem::nameText() const
{
    return m_name->text();
}

QString ChatTopUpItem::numberText() const
{
    return m_number->text();
}

// Taking the left press makes this row the receiver of the release as well. Passed on to the base
// class, the press would go to the parent and mouseReleaseEvent() would not see the click.
void ChatTopUpItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void ChatTopUpItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row cancels the click, as on a button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Own rows open the order in any status, incoming ones only once it has expired (3). While an
    // incoming order waits, the action belongs to the button, which handles its own mouse events.
    if (!m_incoming || status() == 3) {
        if (PcChatController *chat = m_context.chat())
            chat->onTapToOrderDetail();
    }
}

ChatGameTopUpBody::ChatGameTopUpBody(const ChatCellContext &context, MessageModelPtr message, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout has to exist before this call, because rebuild() casts layout() and uses it
    // unchecked.
    setMessage(std::move(message));
}

// Each value is tried alone, so a status of the wrong kind still leaves the amount. The row then
// takes the missing status as 1, waiting.
fendal::TopUpOrderItem ChatGameTopUpBody::orderOf(const MessageModel &message)
{
    return readLenient(cellExtraInfo(message), &fendal::TopUpOrderItem::fromJson);
}

QList<fendal::ClubMemberMessageModel> ChatGameTopUpBody::membersOf(const MessageModel &message)
{
    QList<fendal::ClubMemberMessageModel> members;
    const QJsonValue list = cellExtraInfo(message).value(QLatin1String("th_user_infos"));
    if (!list.isArray())
        return members;
    for (const QJsonValue &item : list.toArray()) {
        // Entries that are not objects are left out and the others keep their order. An object
        // with unreadable values still makes a row, with an empty name or a bare "ID:".
        if (item.isObject())
            members << readLenient(item.toObject(), &fendal::ClubMemberMessageModel::fromJson);
    }
    return members;
}

QString ChatGameTopUpBody::titleText() const
{
    return m_title ? m_title->text() : QString();
}

QString ChatGameTopUpBody::amountLine() const
{
    return m_amount ? m_amount->text() : QString();
}

void ChatGameTopUpBody::setMessage(MessageModelPtr message)
{
    m_message = std::move(message);
    rebuild();
}

// Makes the whole content anew from m_message; with no message the body stays empty and the text
// getters return "".
void ChatGameTopUpBody::rebuild()
{
    auto *layout = static_cast<QHBoxLayout *>(this->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Deleting the card also deletes the title, amount and rows, which are its children, so
        // the pointers to them are reset right after the loop. The stretch item has no widget, and
        // deleting null does nothing.
        delete item->widget();
        delete item;
    }
    m_items.clear();
    m_card = nullptr;
    m_title = m_amount = nullptr;
    if (!m_message)
        return;
    const fendal::TopUpOrderItem order = orderOf(*m_message);
    const QList<fendal::ClubMemberMessageModel> members = membersOf(*m_message);
    const bool own = m_context.isFromMe(*m_message);
    m_topUp = order.isTopUp();
    // An absent amount is shown as 0.
    const QString amount = AmountUtils::getFormatStepCount(order.tradeAmount.value_or(0)) + QStringLiteral("UC");

    m_card = new LightCard(this);
    m_card->setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(16, 14, 16, 10);
    column->setSpacing(6);
    m_title = new CellText(m_context.tr(m_topUp ? QStringLiteral("chat_top_up_text") : QStringLiteral("chat_withdraw_text")),
                           TextStyle{.color = BusinessCardColors::text, .fontSize = 15, .fontWeight = 700}, m_card);
    column->addWidget(m_title);
    m_amount = new CellText(m_context.trArgs(m_topUp ? QStringLiteral("top_up_cost") : QStringLiteral("withdraw_cost_1"), {amount}),
                            TextStyle{.color = BusinessCardColors::accent, .fontSize = 14, .fontWeight = 700}, m_card);
    column->addWidget(m_amount);
    for (const fendal::ClubMemberMessageModel &member : members) {
        auto *item = new ChatTopUpItem(m_context, m_message, member, !own, m_topUp, order, m_card);
        column->addWidget(item);
        m_items << item;
    }
    // The stretch takes the free width beside the fixed card: put before it, it pushes an own
    // message to the right; put after it, it holds an incoming one on the left.
    if (own)
        layout->addStretch(1);
    layout->addWidget(m_card);
    if (!own)
        layout->addStretch(1);
}

} // namespace quorvi
