#pragma once

#include "features/chat/rows/chat_row_context.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quorvi {

class CellText;
class ElidedText;
class EmojiReplyWidget;
class PcChatBodyItem;
class PcChatReplyWidget;
class SvgIconView;
class ThrottleButton;

// The sender's name above a received bubble: the stored user's remark or nickname, else the name
// the message carries, else "" (the line keeps its 17 px).
class NickNameWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 17;
    NickNameWidget(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message);
    // The name as read now.
    static QString nameOf(const UserInfoManager &users, const fendal::MessageModel &message);
    QString text() const;
    ElidedText *label() const { return m_label; }

private:
    const ChatRowContext &m_context;
    ElidedText *m_label = nullptr;
};

// The message's time as hour and minute (the local hour without a leading zero).
class TitleTime : public QWidget {
    Q_OBJECT
public:
    explicit TitleTime(QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModel &message);
    QString text() const;

private:
    QLabel *m_label = nullptr;
};

// The line under the bubble: for own messages the delivery tick, the failed mark (resend) or the
// sending mark; the edited mark; the time.
class ChatStatus : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kEditedColor = QColor(255, 255, 255, 179);
    ChatStatus(const ChatRowContext &context, std::function<void()> onResend, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message, bool own);

    // What shows: "single", "double" or "" for the delivery tick.
    QString deliveryMark() const;
    bool showsFailed() const;
    bool showsSending() const;
    bool showsEdited() const;
    ThrottleButton *failedMark() const { return m_failed; }
    QString editedText() const;
    TitleTime *time() const { return m_time; }

private:
    const ChatRowContext &m_context;
    QWidget *m_single = nullptr;
    QWidget *m_double = nullptr;
    ThrottleButton *m_failed = nullptr;
    QWidget *m_sending = nullptr;
    QLabel *m_edited = nullptr;
    TitleTime *m_time = nullptr;
};

// The rounded box of a message: the forward header with the body in its box, or the quoted
// message and the body; then the reactions. Its colour follows the content type and the side.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRadius = 18;
    static constexpr double kMaxWindowShare = 0.28;
    static constexpr int kForwardBoxMaxWidth = 280;
    static inline const QColor kOwnColor = QColor::fromRgba(0xFF0197F3);
    static inline const QColor kReceivedColor = QColor(255, 255, 255, 51);
    static inline const QColor kCardColor = QColor(255, 255, 255, 26);
    static inline const QColor kForwardLabelColor = QColor(255, 255, 255, 179);

    MessageBubble(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message, bool own);
    // The widest the bubble may be for a window `windowWidth` wide (a cell of a fixed larger
    // width widens it to that width).
    void setWindowWidth(int windowWidth);

    static QColor colorOf(const fendal::MessageModel &message, bool own);
    QColor color() const { return m_color; }
    // The forwarder's name ("" when the message is not forwarded).
    static QString forwarderName(const ChatCellContext &context, const fendal::MessageModel &message);
    bool isForwardShown() const;
    QString forwardLabel() const;
    QString forwardName() const;
    QWidget *forwardBox() const { return m_forwardBox; }
    PcChatReplyWidget *reply() const { return m_reply; }
    PcChatBodyItem *body() const { return m_body; }
    EmojiReplyWidget *reactions() const { return m_reactions; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void placeBody(bool forwarded);

    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    QColor m_color = kReceivedColor;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_forwardHeader = nullptr;
    QLabel *m_forwardLabel = nullptr;
    ElidedText *m_forwardName = nullptr;
    QWidget *m_forwardBox = nullptr;
    PcChatReplyWidget *m_reply = nullptr;
    PcChatBodyItem *m_body = nullptr;
    EmojiReplyWidget *m_reactions = nullptr;
    bool m_bodyForwarded = false;
};

// The column of a conversation entry: the sender's name (received messages), the bubble with the
// failed mark in front of an own failed message, and the status line; aligned to the message's side.
class MessageInfoContainer : public QWidget {
    Q_OBJECT
public:
    MessageInfoContainer(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message, bool own);
    void setWindowWidth(int windowWidth);
    // The user's name and avatar changed.
    void refreshUser();
    // The message's send status changed in place (a resend).
    void refreshStatus();

    NickNameWidget *nickName() const { return m_name; }
    MessageBubble *bubble() const { return m_bubble; }
    QWidget *bubbleRow() const { return m_bubbleRow; }
    ThrottleButton *failedMark() const { return m_failed; }
    ChatStatus *status() const { return m_status; }

    // The resend: the shared pop-up; confirming sends the message again.
    void confirmResend();

private:
    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    bool m_own = false;
    QVBoxLayout *m_column = nullptr;
    NickNameWidget *m_name = nullptr;
    QWidget *m_bubbleRow = nullptr;
    QHBoxLayout *m_bubbleLayout = nullptr;
    ThrottleButton *m_failed = nullptr;
    MessageBubble *m_bubble = nullptr;
    ChatStatus *m_status = nullptr;
};

} // namespace quorvi
