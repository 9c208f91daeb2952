#pragma once

#include "features/chat/cells/chat_cell_context.h"
#include "features/chat/menu/pc_emoji_reply_picker.h"
#include "model/message_model.h"

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QPointer>
#include <vector>

class QLabel;
class QStackedLayout;

namespace quorvi {

class AvatarPainter;
class EmojiItem;
class EmojiPickerWidget;
class ThrottleButton;
class UserInfoManager;

// The reactions of the details, one row each: the sender's avatar (48), name and time, and the
// emoji at the right, which takes the user's own reaction back. Only the rows on screen are drawn.
class ReactionListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    static constexpr int kAvatar = 48;
    static constexpr int kEmojiBox = 40;

    struct Row {
        QString avatar;
        QString name;
        QString time;
        QString emoji;
        bool own = false;
    };

    explicit ReactionListView(QWidget *parent = nullptr);
    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }
    // Where row `index`'s emoji lies in the viewport.
    QRect emojiRect(int index) const;
    std::function<void(int index)> onEmojiTap;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateScroll();
    int emojiAt(QPoint point) const;

    QList<Row> m_rows;
    AvatarPainter *m_avatars;
    int m_pressed = -1;
};

// The chips under the header, wrapped in rows: the add button first, then one chip per group.
class ReactionChipFlow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    static constexpr int kAddButton = 30;

    explicit ReactionChipFlow(QWidget *parent = nullptr);
    // `maxWidth`: how wide a row may grow (90 % of the window's width).
    void setChips(QWidget *addButton, QList<QWidget *> chips, int maxWidth);
    QList<QWidget *> chips() const { return m_chips; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Lays the children out for `width`; the height they take.
    int arrange(int width, bool apply) const;
    QWidget *m_add = nullptr;
    QList<QWidget *> m_chips;
    int m_maxWidth = 0;
};

// The details of a message's reactions: how many, the chips by emoji, and every reaction with who
// sent it and when, the user's own first and the others newest first. The user takes their own
// reaction back with its emoji, or changes it, or adds one, through the emoji picker that the add
// button brings in place of the list. It works on copies made when it opened.
class PcEmojiReplyDetailDialog : public ReactionDialogCard {
    Q_OBJECT
public:
    static inline const QString kTag = QStringLiteral("emoji_reply_detail");
    static inline const QColor kOwnChipBorder = QColor::fromRgba(0xFF1FFFA2);

    static OverlayDialog *show(PcChatController &chat, EmojiReplyGroups groups, std::vector<fendal::MessageModelPtr> all,
                               fendal::MessageModelPtr own, QString parentToken);

    PcEmojiReplyDetailDialog(PcChatController &chat, EmojiReplyGroups groups, std::vector<fendal::MessageModelPtr> all,
                             fendal::MessageModelPtr own, QString parentToken, QWidget *parent = nullptr);

    // Own reactions first, then newer before older by server token (none counts as 0).
    static QList<fendal::MessageModelPtr> sortedEmojiReplyList(QList<fendal::MessageModelPtr> list, const QString &myUuid);

    const EmojiReplyGroups &replies() const { return _replies; }
    const QList<fendal::MessageModelPtr> &emojiReplyList() const { return _emojiReplyList; }
    const fendal::MessageModelPtr &ownReaction() const { return m_ownReaction; }
    bool pickerShown() const { return m_pickerShown; }
    QLabel *header() const { return m_header; }
    ReactionChipFlow *chipFlow() const { return m_chips; }
    ThrottleButton *addButton() const { return m_add; }
    ReactionListView *list() const { return m_list; }
    EmojiPickerWidget *picker() const { return m_picker; }

    void setPickerShown(bool shown);
    // A choice in the picker.
    void onPickerEmoji(const QString &emoji);
    // Takes the user's own reaction back; the dialog closes when it was the last one.
    QCoro::Task<> cancelReplyEmoji();

private:
    void rebuild();
    void rebuildGroupsFromList();
    EmojiPickerWidget *makePicker();
    void close();

    QPointer<PcChatController> m_chat;
    UserInfoManager *m_users = nullptr;
    QString m_uuid;
    QString m_ownAvatar;
    EmojiReplyGroups _replies;
    QList<fendal::MessageModelPtr> _emojiReplyList;
    fendal::MessageModelPtr m_ownReaction;
    QString m_parentToken;
    bool m_pickerShown = false;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_detailsPage = nullptr;
    QLabel *m_header = nullptr;
    ReactionChipFlow *m_chips = nullptr;
    ThrottleButton *m_add = nullptr;
    ReactionListView *m_list = nullptr;
    EmojiPickerWidget *m_picker = nullptr;
};

} // namespace quorvi
