#pragma once

#include "base/base_controller.h"
#include "features/chat/input/chat_at_list_controller.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class ChatAtListController;
class PcChatController;

// The floating list of mention candidates of a group chat, above the input box. Showing it makes
// and registers a fresh ChatAtListController (which loads the members); hiding it removes both.
// The list never takes the focus from the field: the field hands it the arrows and Return, which
// it reads by their macOS key codes, at most one key per 150 ms.
class PcChatAtListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kRow = 30;
    // The rows shown at once; the others scroll.
    static constexpr int kVisibleRows = 4;
    static constexpr int kRadius = 32;
    static constexpr int kVerticalSpace = 15;
    static constexpr int kLeft = 12;
    static constexpr int kRight = 10;
    static constexpr int kBottom = 180;
    static constexpr int kKeyLockMs = 150;
    static constexpr int kAvatar = 20;
    static constexpr int kAvatarLeft = 16;
    static constexpr int kTapThrottleMs = 300;
    // macOS virtual key codes.
    static constexpr int kKeyDown = 125;
    static constexpr int kKeyUp = 126;
    static constexpr int kKeyReturn = 36;

    PcChatAtListView(const PageContext &pages, QWidget *parent = nullptr);
    ~PcChatAtListView() override;

    // The panel's height for n rows: 30·n + n + 30, as for four rows when there are more.
    static int panelHeight(int rows);
    // The key code of a Qt key (Down, Up, Return and Enter); 0 for the others.
    static int keyCodeOf(int qtKey);

    ChatAtListController *controller() const { return m_controller; }
    int rowCount() const;
    // A key event by its key code: true when the list handled it (the lock was clear).
    bool handleKeyCode(int keyCode);
    bool isKeyLocked() const { return m_keyLocked; }
    // Picks row `index` as a click does.
    void pick(int index);
    QRect rowRect(int index) const;
    int rowAt(QPoint viewportPoint) const;
    QString rowText(int index) const;
    // The row's text as drawn: on one line, cut to its room with an ellipsis.
    QString shownRowText(int index) const;
    QRect rowTextRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void follow();
    void updateScroll();
    void keepInView(int index);

    PageContext m_pages;
    QPointer<ChatAtListController> m_controller;
    fendal::ClockTimer *m_lockTimer;
    bool m_keyLocked = false;
    int m_pressed = -1;
    const quint64 m_throttleKey;
};

// The mention list's place in the pane: over the content, shown while the chat's mention flag is
// on. It makes the list when the flag goes on and ends it when it goes off, and lets the pointer
// through everywhere but over the list.
class PcChatAtListHost : public QWidget {
    Q_OBJECT
public:
    PcChatAtListHost(PcChatController &chat, QWidget *parent = nullptr);
    PcChatAtListView *list() const { return m_list; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void follow();
    void place();

    PcChatController &m_chat;
    QPointer<PcChatAtListView> m_list;
};

} // namespace quorvi
