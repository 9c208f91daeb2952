#pragma once

#include "base/base_controller.h"

#include <QPointer>
#include <QWidget>

namespace quorvi {

class ThrottleButton;
class WindowContext;

// The floating notification button's state: shown 3 s after the controller starts when the
// account preference "show_floating" is true.
class MessageFloatingController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kShowDelayMs = 3000;
    using BaseController::BaseController;

    Rx<bool> isShowFloating{false};
    Rx<qint64> unreadCount{0};

    void onChangeShowFloating(bool value);

protected:
    void onInit() override;
};

// The draggable button over the pages: 36 x 36 while expanded; pushed past a side of the window
// it collapses to an 18 x 40 tab on that edge, which a tap expands again. A tap on the button
// opens the notification list.
class MessageFloatingWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 36;
    static constexpr int kTabWidth = 18;
    static constexpr int kTabHeight = 40;
    static constexpr int kRightInset = 46;
    static constexpr int kStartY = 220;
    // How far the unread count's pill may reach past the button's right side.
    static constexpr int kPillOverhang = 12;

    MessageFloatingWidget(WindowContext &window, MessageFloatingController &controller, QWidget *parent);

    bool isCollapsed() const { return m_collapsed; }
    // Position of the expanded button in the parent (x may be past a side while collapsed).
    QPoint position() const { return {m_x, m_y}; }
    // The collapsed tab (a throttled button); null while expanded.
    ThrottleButton *tab() const;
    // True when the tab's arrow is turned (tab on the left edge).
    bool isArrowTurned() const { return m_collapsed && m_x < 0; }
    // Where the unread count's pill is drawn (empty while nothing is unread or collapsed).
    QRectF pillRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();
    void place();
    QFont pillFont() const;
    void endDrag();
    void expand();
    int areaWidth() const;
    int areaHeight() const;

    WindowContext &m_window;
    QPointer<MessageFloatingController> m_controller;
    int m_x = 0;
    int m_y = kStartY;
    bool m_placed = false;
    bool m_collapsed = false;
    bool m_dragging = false;
    bool m_moved = false;
    QPoint m_pressAt;
    QPoint m_pressPosition;
    ThrottleButton *m_tab = nullptr;
};

// The page stack with the floating button above it, shown while the controller (which the main
// window holds for as long as it shows pages) says so.
class MessageFloatingWindow : public QWidget {
    Q_OBJECT
public:
    MessageFloatingWindow(WindowContext &window, QWidget *pages, MessageFloatingController &controller,
                          QWidget *parent = nullptr);

    MessageFloatingWidget *button() const { return m_button; }
    MessageFloatingController *controller() const { return m_controller; }

private:
    QPointer<MessageFloatingController> m_controller;
    MessageFloatingWidget *m_button;
};

} // namespace quorvi
