#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "model/user_model.h"
#include "model/wallet_models.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class CellText;
class LabelledRows;
class SpanTextView;

// A business card in a bubble: the user's avatar, name and account number; a click opens that
// user's information popup.
class ChatCardBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 200;
    static constexpr int kAvatar = 40;

    ChatCardBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    // The card's user from the extra information; values of the wrong kind count as absent.
    static fendal::UserModel cardUser(const fendal::MessageModel &message);
    const fendal::UserModel &user() const { return m_user; }
    QString nameText() const;
    QString numberText() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void rebuild();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    fendal::UserModel m_user;
    QWidget *m_content = nullptr;
    CellText *m_name = nullptr;
    CellText *m_number = nullptr;
};

// The centred notice of system messages and of some call messages, in the glass style. The
// notice that the keep duration changed shows its picture and, where the user may change it,
// "click_to_change".
class NotificationBody : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kKeepDurationSubType = 15;
    static constexpr double kMaxWindowShare = 0.7;

    NotificationBody(const ChatCellContext &context, fendal::MessageModelPtr message, PcChatController *controller,
                     QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    // The notice of a voice-call message.
    static QString voiceCallText(const ChatCellContext &context, const fendal::MessageModel &message);
    QString text() const { return m_text; }
    bool offersChange() const { return m_offersChange; }
    SpanTextView *textView() const { return m_view; }
    // The glass box, centred.
    QWidget *box() const { return m_content; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // The box's width in a row `width` wide: what it needs, at most 70 % of the window.
    int boxWidth(int width) const;

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    QPointer<PcChatController> m_controller;
    QString m_text;
    bool m_offersChange = false;
    QWidget *m_content = nullptr;
    SpanTextView *m_view = nullptr;
};

// The order notice of a service account: a heading and the order's labelled rows on a glass card
// as wide as the list.
class ServiceNotificationBody : public QWidget {
    Q_OBJECT
public:
    ServiceNotificationBody(const ChatCellContext &context, fendal::MessageModelPtr message, QWidget *parent = nullptr);
    void setMessage(fendal::MessageModelPtr message);

    static fendal::PaymentOrderModel orderOf(const fendal::MessageModel &message);
    QString heading() const;
    LabelledRows *rows() const { return m_rows; }

private:
    void rebuild();

    const ChatCellContext &m_context;
    fendal::MessageModelPtr m_message;
    CellText *m_heading = nullptr;
    LabelledRows *m_rows = nullptr;
};

} // namespace quorvi
