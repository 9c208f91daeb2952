#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "model/wallet_models.h"

#include <QWidget>

class QPushButton;

namespace quorvi {

class CellText;

// One member of a club top-up or withdrawal card: avatar, name and number, and on the right what
// the order's status asks of the user. The desktop leaves the orders to the phone: the button and
// a click on the row only say so.
class ChatTopUpItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatar = 40;

    ChatTopUpItem(const ChatCellContext &context, fendal::MessageModelPtr message, fendal::ClubMemberMessageModel member,
                  bool incoming, bool topUp, fendal::TopUpOrderItem order, QWidget *parent = nullptr);

    // The order's status; absent counts as waiting (1).
    qint64 status() const;
    // The button while the order waits on an incoming message; null otherwise.
    QPushButton *button() const { return m_button; }
    // The text on the right ("" when there is none or it is the button).
    QString stateText() const;
    QString nameText() const;
    QString numberText() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    bool m_incoming;
    fendal::TopUpOrderItem m_order;
    QPushButton *m_button = nullptr;
    CellText *m_state = nullptr;
    CellText *m_name = nullptr;
    CellText *m_number = nullptr;
};

// A club's top-up or withdrawal request: what it is, the amount, and a row per member concerned.
// 480 wide, to the right for the user's own messages.
class ChatGameTopUpBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;

    ChatGameTopUpBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    static fendal::TopUpOrderItem orderOf(const fendal::MessageModel &message);
    // The members of "th_user_infos"; none when it is missing or not a list.
    static QList<fendal::ClubMemberMessageModel> membersOf(const fendal::MessageModel &message);

    bool isTopUp() const { return m_topUp; }
    QString titleText() const;
    QString amountLine() const;
    QList<ChatTopUpItem *> items() const { return m_items; }
    QWidget *card() const { return m_card; }

private:
    void rebuild();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    bool m_topUp = false;
    QWidget *m_card = nullptr;
    CellText *m_title = nullptr;
    CellText *m_amount = nullptr;
    QList<ChatTopUpItem *> m_items;
};

} // namespace quorvi
