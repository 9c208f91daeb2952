#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class AnimationController;
class WindowContext;

// The banner's content.
struct CustomNotificationModel {
    QStringList avatars;
    QString title;
    int count = 0;
    QString body;
};

// A received message at the top of the main window: avatars, a title line and a body line, both
// plain text on one line. It slides in, and a tap or an upward swipe slides it out.
class CustomNotificationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 64;
    static constexpr int kTop = 6;
    static constexpr int kSlideMs = 200;

    CustomNotificationView(CustomNotificationModel model, std::function<void(const CustomNotificationModel &)> onTap,
                           std::function<void()> onDismiss, QWidget *parent);

    const CustomNotificationModel &message() const { return m_message; }
    // Shows `model` in place of the current content.
    void updateMessage(CustomNotificationModel model);
    // Slides out, then calls the dismiss callback (nothing while an animation runs).
    void dismiss();

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }
    AnimationController &animation() const { return *m_controller; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showTexts();
    void place(double progress);

    CustomNotificationModel m_message;
    std::function<void(const CustomNotificationModel &)> m_onTap;
    std::function<void()> m_onDismiss;
    AnimationController *m_controller;
    QWidget *m_avatar = nullptr;
    QLabel *m_title;
    QLabel *m_body;
    QPoint m_pressPos;
    QPoint m_lastPos;
    bool m_pressed = false;
    bool m_dragged = false;
};

// The in-app banner of the main window (shown on the voice-room page): one at a time, its content
// replaced by later messages, gone 4 s after the last one.
class ImNotificationManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kDismissMs = 4000;

    // `window`: the main window, whose top shows the banner.
    explicit ImNotificationManager(WindowContext &window, QObject *parent = nullptr);
    ~ImNotificationManager() override;

    void showNotification(const QStringList &avatars, const QString &body, const QString &title);
    CustomNotificationView *currentView() const { return m_view; }

private:
    void _showNotification(const CustomNotificationModel &model);
    void _removeCurrentNotification();
    void _resetTimer();
    void _onTapNotification(const CustomNotificationModel &model);

    WindowContext &m_window;
    QPointer<CustomNotificationView> m_view;
    fendal::ClockTimer *m_timer = nullptr;
};

} // namespace quorvi
