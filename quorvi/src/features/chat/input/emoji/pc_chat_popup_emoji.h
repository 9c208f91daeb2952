#pragma once

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class PcChatPopupMenuController;

// Where the pop-up's content and arrow go, above an anchor in a layout area.
struct PopupEmojiPlacement {
    QRect content;
    // The arrow's box; its tip touches the anchor's top edge.
    QRect arrow;
};

// A button that opens a floating panel above itself, pointed at it by an arrow, through a
// PcChatPopupMenuController: a click opens, a press anywhere outside the panel closes it, and the
// press that closes it on its own button does not open it again (250 ms).
class PcChatPopupEmoji : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLockMs = 250;
    static inline const QColor kArrowColor = QColor::fromRgba(0xFFDDDDDF);
    static constexpr int kArrowSize = 20;
    static constexpr int kHorizontalMargin = -6;
    static constexpr int kVerticalMargin = -10;

    using Builder = std::function<QWidget *(QWidget *parent)>;

    // `anchor` is the button's face (taken over); `builder` makes the panel at every opening.
    PcChatPopupEmoji(QWidget *anchor, Builder builder, PcChatPopupMenuController &controller, QWidget *parent = nullptr);
    ~PcChatPopupEmoji() override;

    // The layout of the content of `contentSize` and the arrow above `anchor` (in area
    // coordinates) inside an area `areaWidth` wide.
    static PopupEmojiPlacement place(QRect anchor, QSize contentSize, int areaWidth);

    bool isResponsive() const { return m_responsive; }
    // The shown panel and its arrow; null while closed.
    QWidget *content() const { return m_content; }
    QWidget *arrow() const { return m_arrow; }
    QRect lastContentRect() const { return m_lastRect; }
    QWidget *anchor() const { return m_anchor; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void updateView();
    void showMenu();
    void hideMenu();
    void relayout();
    void safeHideMenu();
    void lockResponse();

    QWidget *m_anchor;
    Builder m_builder;
    PcChatPopupMenuController &m_controller;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_arrow;
    QPointer<QWidget> m_area;
    QRect m_lastRect;
    bool m_responsive = true;
    fendal::ClockTimer *m_lock;
};

} // namespace quorvi
