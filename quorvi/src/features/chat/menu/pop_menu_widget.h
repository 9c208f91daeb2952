#pragma once

#include "features/chat/menu/chat_menu_items.h"
#include "im_widgets/pc_chat_menu_view.h"
#include "model/message_model.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

namespace quorvi {

class AnimationController;
class ScaleFadeEffect;
class OverlayDialog;
class PcChatController;

// What the chat controller does for the menu's items. A missing one does nothing.
struct ChatMenuCallbacks {
    using Action = std::function<void(const fendal::MessageModelPtr &message)>;
    // `unpin`: the message is pinned (or shown in the pinned list) and is unpinned once its delete
    // has been confirmed and allowed.
    std::function<void(const fendal::MessageModelPtr &message, bool unpin)> onDelete;
    Action onForward;
    Action onReply;
    Action onSave;
    Action onSaveAs;
    Action onShowInFinder;
    Action onTop;
    Action onCancelTop;
    Action onEdit;
    Action onMultiSelect;
    Action onCollectEmoji;
    // A cell of the reaction strip, with the user's own reaction (null for none).
    std::function<void(const MenuEmoji &emoji, const fendal::MessageModelPtr &own)> onReaction;
};

// The controller's own actions as the menu's callbacks for `message`'s menu.
ChatMenuCallbacks chatMenuCallbacks(PcChatController &chat, fendal::MessageModelPtr message);

// The quick reactions above the grid: a rounded dark bar of 36-pixel cells, the emoji drawn at 22,
// the own reaction's cell lit, the last cell a plus in a white circle.
class PopMenuEmojiStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCell = ChatMenuGeometry::kEmojiCell;
    static constexpr int kHeight = 40;
    static constexpr int kGlyph = 22;

    PopMenuEmojiStrip(QList<MenuEmoji> emoji, QString ownEmoji, std::function<void(const MenuEmoji &)> onTap,
                      QWidget *parent = nullptr);

    const QList<MenuEmoji> &emoji() const { return m_emoji; }
    // What lies behind the bar, blurred; drawn under the bar's tint.
    void setBackdrop(QImage backdrop);
    bool hasBackdrop() const { return !m_backdrop.isNull(); }
    // The cell at `index` in this widget's coordinates.
    QRect cellRect(int index) const;
    // The lit cell, -1 for none.
    int ownIndex() const;
    void tap(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int indexAt(QPoint point) const;

    QList<MenuEmoji> m_emoji;
    QString m_own;
    std::function<void(const MenuEmoji &)> m_onTap;
    int m_pressed = -1;
    QImage m_backdrop;
};

// The grid of one message's actions. While it is on screen it holds the keyboard: Ctrl+Q (the
// Command key of other desktops is Ctrl here) copies the message's file, and nothing else takes
// that key meanwhile. Its end runs `onGone` (the chat forgets its selected text).
class PopMenuWidget : public QWidget {
    Q_OBJECT
public:
    PopMenuWidget(QList<MenuAction> items, fendal::MessageModelPtr message, const Translations &translations,
                  std::function<void(MenuAction)> onTap, std::function<void()> onCopyHotKey,
                  std::function<void()> onGone, QWidget *parent = nullptr);
    ~PopMenuWidget() override;

    PCChatMenuView *grid() const { return m_grid; }
    const fendal::MessageModelPtr &message() const { return m_message; }
    bool hotKeyRegistered() const { return m_hotKey; }
    // The key press is the copy hot key: Ctrl (or Super) with the Q key of the keyboard.
    static bool isCopyHotKey(const QKeyEvent &event);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    PCChatMenuView *m_grid;
    fendal::MessageModelPtr m_message;
    std::function<void()> m_onCopyHotKey;
    std::function<void()> m_onGone;
    bool m_hotKey = false;
};

// Scales its child from 0.5 to 1 about the top-left corner and fades it from 0.6 to 1: in over
// 120 ms once the first frame is drawn, out over 100 ms when asked.
class PopMenuScaleFade : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInMs = 120;
    static constexpr int kOutMs = 100;

    explicit PopMenuScaleFade(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    AnimationController &animation() const { return *m_animation; }
    qreal scale() const;
    qreal opacity() const;
    // Runs the animation back, then `done`; at once (without it) while an animation runs.
    void reverseThen(std::function<void()> done);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply();

    QWidget *m_child;
    AnimationController *m_animation;
    ScaleFadeEffect *m_effect = nullptr;
    bool m_started = false;
    std::function<void()> m_afterReverse;
};

// The open menu: the layer over the window, its strip and grid.
class ChatMenuLayer : public QWidget {
    Q_OBJECT
public:
    ChatMenuLayer(QPoint corner, PopMenuScaleFade *column, std::function<void()> onOutside);
    PopMenuScaleFade *column() const { return m_column; }
    QPoint corner() const { return m_corner; }
    QSize sizeHint() const override { return {100000, 100000}; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QPoint m_corner;
    PopMenuScaleFade *m_column;
    std::function<void()> m_onOutside;
};

// Opens the menu of `message` at `windowPosition` (the window's coordinates) over `chat`'s
// window, with the user's own reaction (null for none); `overlayOpen`: the pinned-messages list is
// shown and the menu is opened from one of its rows. Nothing opens while a menu of the chat is
// open or being prepared. The open dialog, or null.
OverlayDialog *showPcChatMenuDialog(PcChatController &chat, QPoint windowPosition, fendal::MessageModelPtr message,
                                    ChatMenuCallbacks callbacks, fendal::MessageModelPtr ownReaction, bool overlayOpen);
// The menu dialog of `chat`'s window, null when none is open.
OverlayDialog *openChatMenu(PcChatController &chat);

// The copy item: the text selected in a bubble, else the message's text, its file (downloaded
// first, under the loading mask, when it is not on disk) or the reply's text; then the toast.
QCoro::Task<> _handleCopyAction(PcChatController &chat, fendal::MessageModelPtr message);

} // namespace quorvi
