#pragma once

#include "features/chat/rows/chat_row_context.h"

#include <QWidget>

class QHBoxLayout;

namespace quorvi {

class CountdownBadge;
class ElidedText;
class ImageLoad;
class MessageInfoContainer;
class NotificationBody;
class RowCheckBox;
class ServiceNotificationBody;
class SvgIconView;

// The entry of the avatar's pop-up: "@ " and the sender's name; a tap mentions the sender in the
// input (group chats) and closes the pop-up.
class AvatarMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{100, 30};
    AvatarMenu(const ChatRowContext &context, fendal::MessageModelPtr message, std::function<void()> close,
               QWidget *parent = nullptr);
    QString text() const;
    void tap();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    std::function<void()> m_close;
    ElidedText *m_label = nullptr;
};

// The round avatar of a received message, 12 from the left edge. A click opens the sender's
// information; a right click opens the mention pop-up at the pointer.
class HeardImg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 40;
    static constexpr int kLeft = 12;
    // A pointer this near the window's bottom opens the pop-up at the height less kMenuLift.
    static constexpr int kBottomZone = 90;
    static constexpr int kMenuLift = 100;
    static inline const QString kMenuTag = QStringLiteral("chatAvatarMenu");

    HeardImg(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message);
    // The stored user changed: the picture is read again.
    void refreshUser();
    // The stored user's avatar, else the message's, else "" (the default); an address that is
    // not a web address counts as none.
    static QString avatarOf(const UserInfoManager &users, const fendal::MessageModel &message);
    QString source() const { return m_source; }
    ImageLoad *image() const { return m_image; }
    // Where the pop-up's bottom-left corner goes for a pointer at `point` of a window `height` high.
    static QPoint menuPoint(QPoint point, int height);
    // Opens the mention pop-up for a pointer at `globalPosition` (a sender with a uuid and a name only).
    void showPopMenu(QPoint globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    QString m_source;
    ImageLoad *m_image = nullptr;
};

// The avatar (received messages) and the bubble column, with the self-destruct badges over the
// bubble's top corner: left on own messages, right on received ones.
class RowBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBadge = 18;
    static constexpr int kOwnRight = 20;
    static constexpr int kAvatarGap = 8;

    RowBody(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message, bool own);
    void setWindowWidth(int windowWidth);
    void refreshUser();
    // The burn flag, the countdown and the seconds left.
    void refreshBurn();

    HeardImg *avatar() const { return m_avatar; }
    MessageInfoContainer *info() const { return m_info; }
    // "icon_lock_red", "icon_unlock_red" or "" when no lock shows.
    QString lockIcon() const;
    CountdownBadge *countdown() const { return m_countdown; }
    bool showsCountdown() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeBadges();

    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    bool m_own = false;
    bool m_arranged = false;
    QHBoxLayout *m_row = nullptr;
    HeardImg *m_avatar = nullptr;
    MessageInfoContainer *m_info = nullptr;
    SvgIconView *m_lock = nullptr;
    SvgIconView *m_unlock = nullptr;
    CountdownBadge *m_countdown = nullptr;
};

// One message of the chat's list: a centred notice, the service account's order notice, or a
// conversation entry (the multi-select check box and the RowBody). Tinted while its context
// menu is open; blue under it while a jump highlights it. The row follows the multi-select
// state, the ticks, the open menu, the countdown and the user data while it shows a message, and
// drops those subscriptions before it shows another.
class PcChatItemWarp : public QWidget {
    Q_OBJECT
public:
    enum class Shape { notice, serviceNotice, entry };
    static inline const QColor kMenuTint = QColor(0x01, 0x97, 0xF3, 51);
    static inline const QColor kHighlight = QColor(0x01, 0x97, 0xF3, 64);
    static constexpr int kCheckLeft = 30;
    static constexpr int kCheckGap = 10;
    static constexpr int kCheckTop = 12;
    static constexpr int kVerticalPadding = 6;

    // Which view a message gets in this chat.
    static Shape shapeOf(const ChatRowContext &context, const fendal::MessageModel &message, bool groupChat);

    PcChatItemWarp(const ChatRowContext &context, QWidget *parent = nullptr);
    void setMessage(const fendal::MessageModelPtr &message, bool groupChat);
    void setHighlighted(bool highlighted);

    const fendal::MessageModelPtr &message() const { return m_message; }
    Shape shape() const { return m_shape; }
    bool isOwn() const { return m_own; }
    bool isHighlighted() const { return m_highlighted; }
    // The tint of the open context menu.
    bool isTinted() const;
    // The fill under the row: the tint, the highlight, or none (transparent).
    QColor background() const;
    RowBody *body() const { return m_body; }
    RowCheckBox *checkBox() const { return m_check; }
    QWidget *checkHolder() const { return m_checkHolder; }
    NotificationBody *notice() const { return m_notice; }
    ServiceNotificationBody *serviceNotice() const { return m_service; }
    int subscriptionCount() const { return int(m_subscriptions.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followChecks();
    void placeCheck();
    void syncWidths();

    const ChatRowContext &m_context;
    fendal::MessageModelPtr m_message;
    Shape m_shape = Shape::entry;
    bool m_own = false;
    bool m_highlighted = false;
    RowSubscriptions m_subscriptions;
    QHBoxLayout *m_layout = nullptr;
    QWidget *m_checkHolder = nullptr;
    RowCheckBox *m_check = nullptr;
    RowBody *m_body = nullptr;
    NotificationBody *m_notice = nullptr;
    ServiceNotificationBody *m_service = nullptr;
};

} // namespace quorvi
