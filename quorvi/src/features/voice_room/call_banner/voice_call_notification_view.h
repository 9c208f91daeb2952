#pragma once

#include "features/voice_room/manager/voice_call_views.h"
#include "features/voice_room/manager/voice_room_state.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace quorvi {

class AnimationController;
class AvatarPainter;
class VoiceCallManager;
class WindowContext;

// The incoming-call banner's layer: a clear surface over the whole window that takes every click;
// at its top right, 410 wide, a dark panel with the caller, the hint, reject and answer and, for
// a group, who is already talking. It slides down from above the window over 300 ms. A tap or
// an upward drag on the panel opens the room page.
class VoiceCallBannerLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 410;
    // Below the main window's top bar (the tab's margin of 10 and the chat pane's 90), so the open
    // chat's title and its side-panel button stay in view.
    static constexpr int kPanelTop = 106;
    static constexpr int kSlideMs = 300;
    static constexpr int kStripAvatar = 32;
    static constexpr int kNameChars = 64;

    VoiceCallBannerLayer(VoiceCallInvite invite, VoiceRoomStatePtr state, VoiceCallManager &manager, QWidget *parent);

    QRect panelRect() const;
    // Where the panel is drawn now (the slide's offset included).
    int slideOffset() const { return m_offset; }
    AnimationController &animation() const { return *m_slide; }
    QWidget *rejectButton() const { return m_reject; }
    QWidget *answerButton() const { return m_answer; }
    QString nickName() const { return m_nick; }
    QString hintText() const;
    // "left" + count + "chat_with_people" for a group; empty otherwise.
    QString countText() const;
    int joinedCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void place();
    void open();
    QList<QString> joinedAvatars() const;

    VoiceCallInvite m_invite;
    VoiceRoomStatePtr m_state;
    QPointer<VoiceCallManager> m_manager;
    QString m_nick;
    AvatarPainter *m_avatars;
    AnimationController *m_slide;
    QWidget *m_reject;
    QWidget *m_answer;
    int m_offset = 0;
    int m_stripScroll = 0;
    bool m_pressedOnPanel = false;
    bool m_dragged = false;
    bool m_acted = false;
    QPoint m_lastPos;
};

// Owns the banner: shown on the next loop turn unless closed before, a second show ignored
// while one is up (also when it never appeared), and each action closes it.
class VoiceCallNotificationView : public QObject {
    Q_OBJECT
public:
    VoiceCallNotificationView(WindowContext &window, VoiceCallManager &manager, QObject *parent = nullptr);
    ~VoiceCallNotificationView() override;

    void show(VoiceCallInvite invite);
    void handleClose();
    bool isShown() const { return m_shown; }
    VoiceCallBannerLayer *layer() const { return m_entry; }

private:
    WindowContext &m_window;
    QPointer<VoiceCallManager> m_manager;
    QPointer<VoiceCallBannerLayer> m_entry;
    bool m_shown = false;
    quint64 m_generation = 0;
};

} // namespace quorvi
