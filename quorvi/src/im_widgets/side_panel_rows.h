#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace quorvi {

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

} // namespace quorvi
