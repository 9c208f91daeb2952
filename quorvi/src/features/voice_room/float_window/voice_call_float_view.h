#pragma once

#include "features/voice_room/manager/voice_room_state.h"

#include <QObject>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

class AvatarPainter;
class VoiceCallManager;
class WindowContext;

// Where the floating call window goes: pure functions of the window's size.
namespace float_placement {
inline constexpr int kEdge = 15;
inline constexpr int kSnapHeight = 88;
// The width placement and snapping reckon with: 176 in a call, else 62.
int placementWidth(bool isCalling);
// The first corner: (window width - 71, window height - 162).
QPoint initialPosition(QSize window);
// The drawn corner: x kept 15 from both sides, y as it is.
QPoint place(QPoint position, QSize window, bool isCalling);
// After a drop: to the nearer side (the middle counts as right), 15 from it; y kept between the
// top inset and the window height less 88 and the bottom inset.
QPoint snap(QPoint dropped, QSize window, bool isCalling, int topInset = 0, int bottomInset = 0);
} // namespace float_placement

// The draggable body: a glass panel that shows "await_accept" under a phone while the call
// waits, or the user's own avatar beside the speaker's (with "+N" for the others) in a call.
// A tap calls back; a drag moves it and it snaps to the nearer side when dropped.
class MoveView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideWidth = 176;
    static constexpr int kNarrowWidth = 70;
    static constexpr int kCallingHeight = 88;
    static constexpr int kWaitingHeight = 80;
    static constexpr int kDragThreshold = 4;

    MoveView(VoiceCallManager &manager, QPoint startOffset, std::function<void(QPoint)> onPosition,
             std::function<void()> onTap, QWidget *parent);

    QPoint position() const { return m_position; }
    // "+N" while 3 or more users are listed; empty otherwise.
    QString badgeText() const;
    bool showsDefaultSpeaker() const;
    // In a call: the own avatar's and the speaker's, each centred in its half; none while waiting.
    QList<QRectF> avatarRects() const;
    QString waitingText() const;
    // The state the body reads (the manager's current one).
    void bindState();
    // Places the body for the parent's size.
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isCalling() const;

    QPointer<VoiceCallManager> m_manager;
    VoiceRoomStatePtr m_state;
    QObject *m_subscriptions = nullptr;
    AvatarPainter *m_avatars;
    std::function<void(QPoint)> m_onPosition;
    std::function<void()> m_onTap;
    QPoint m_position;
    QPoint m_pressGlobal;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
};

// Owns the floating call window of the main window: a child of the page wrapper above the page
// stack (found through `overlayParent`; none: not shown, a later show tries again). A second show
// while shown is ignored, a hide while hidden does nothing. The corner the user left it at is
// kept for the next showing.
class VoiceCallFloatView : public QObject {
    Q_OBJECT
public:
    VoiceCallFloatView(VoiceCallManager &manager, std::function<QWidget *()> overlayParent, QObject *parent = nullptr);
    ~VoiceCallFloatView() override;

    void show(std::function<void()> onTap);
    void hide();
    bool isShown() const { return m_shown; }
    MoveView *view() const { return m_entry; }
    std::optional<QPoint> lastPosition() const { return m_lastPosition; }

private:
    QPointer<VoiceCallManager> m_manager;
    std::function<QWidget *()> m_overlayParent;
    QPointer<MoveView> m_entry;
    bool m_shown = false;
    std::optional<QPoint> m_lastPosition;
};

} // namespace quorvi
