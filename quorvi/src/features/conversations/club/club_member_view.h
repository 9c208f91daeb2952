#pragma once

#include "model/club_member_model.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quorvi {

class AvatarPainter;
class ClubMemberController;
class ThrottleButton;
class OverlayDialog;
class WindowContext;

// What the emoji panel of the send-to-all dialog does to its input.
struct EmojiPanelActions {
    std::function<void(const QString &emoji)> onEmoji;
    std::function<void()> onDelete;
    std::function<void()> onClose;
};
// Makes the chat's emoji panel (300 x 250) for the send-to-all dialog; none: no panel.
using EmojiPanelFactory = std::function<QWidget *(QWidget *parent, EmojiPanelActions actions)>;

// The club's members as one painted list: rows 60 high (the avatar, the nickname with the filter
// highlighted), a thin line between rows from 70 on; only the rows on screen are drawn. Scrolling
// to within 800 of the end asks for the next page.
class ClubMemberList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    static constexpr int kAvatarSize = 40;
    static constexpr int kLineStart = 70;
    static constexpr int kPagingDistance = 800;

    ClubMemberList(WindowContext &window, ClubMemberController &controller, QWidget *parent = nullptr);

    int rowAt(QPoint viewportPos) const;
    QRect rowRect(int index) const;
    // Presses the row as a click would.
    void press(int index);
    // The nickname a row shows and the parts of it drawn highlighted.
    QString rowName(int index) const;
    QStringList highlightedParts(int index) const;
    qint64 paintedRows() const { return m_paintedRows; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    void checkPaging();

    WindowContext &m_window;
    QPointer<ClubMemberController> m_controller;
    AvatarPainter *m_avatars;
    int m_hovered = -1;
    quint64 m_tapKey;
    qint64 m_paintedRows = 0;
    bool m_pagingQueued = false;
};

// A label on a rounded fill as wide as it is given (white with dark text unless told).
class PillLabel : public QLabel {
    Q_OBJECT
public:
    explicit PillLabel(const QString &text, QWidget *parent = nullptr);
    void setFill(QColor fill)
    {
        m_fill = fill;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill = Qt::white;
};

// The member pane of a club's support account: the empty page, or the list in a glass panel
// over the "send_to_all" button.
class ClubMemberView : public QWidget {
    Q_OBJECT
public:
    ClubMemberView(WindowContext &window, ClubMemberController &controller, EmojiPanelFactory emojiPanel,
                   QWidget *parent = nullptr);

    ClubMemberList *list() const { return m_list; }
    QWidget *emptyView() const { return m_empty; }
    ThrottleButton *sendAllButton() const { return m_sendAll; }
    QLabel *sendAllLabel() const { return m_sendAllLabel; }
    // Opens the send-to-all dialog.
    OverlayDialog *openSendAll();

private:
    void follow();

    WindowContext &m_window;
    QPointer<ClubMemberController> m_controller;
    EmojiPanelFactory m_emojiPanel;
    QWidget *m_empty;
    QWidget *m_content;
    ClubMemberList *m_list;
    ThrottleButton *m_sendAll;
    PillLabel *m_sendAllLabel;
};

} // namespace quorvi
