#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;

namespace quorvi {

class AnimationController;
class ThrottleButton;

// The pieces of the chats' settings side panels (the group panel and the user panel).

// A thin light line between the panel's rows.
QWidget *sidePanelSeparator(QWidget *parent = nullptr);

// A row of a side panel: icon, text, arrow; the whole row is a throttled tap target. `label`, when
// given, receives the text's label.
ThrottleButton *sidePanelRow(const QString &icon, const QString &text, std::function<void()> onTap,
                             QLabel **label = nullptr);

// The on/off switch of a panel's row. A tap asks for the other value; the owner decides and sets
// it (the "on" property follows the value).
class PanelSwitch : public QWidget {
    Q_OBJECT
public:
    explicit PanelSwitch(std::function<void(bool)> onChanged, QWidget *parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return m_on; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(bool)> m_onChanged;
    bool m_on = false;
};

// The slide of a side panel: its frame comes in from the view's right edge as the slide runs
// forward, goes out as it runs back, and the view hides once it is out. The view forwards its
// setVisible and resize to it; `onShowing` runs as a new showing starts (before the slide).
class SidePanelSlide {
public:
    SidePanelSlide(QWidget &view, int width, int rightMargin, int bottomMargin, std::function<void()> onShowing);

    // Follows `slide` from now on, moving `frame`.
    void attach(AnimationController *slide, QWidget *frame);
    // What the view's setVisible does.
    void setVisible(bool visible);
    // Puts the frame where the slide's current value has it.
    void placeFrame();

private:
    QWidget &m_view;
    int m_width;
    int m_rightMargin;
    int m_bottomMargin;
    std::function<void()> m_onShowing;
    QPointer<AnimationController> m_slide;
    QWidget *m_frame = nullptr;
    bool m_hiding = false;
};

} // namespace quorvi
