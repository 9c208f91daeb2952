#pragma once

#include "engine/screen_controllers.h"
#include "model/child_account_model.h"
#include "theme/icon_utils.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace quorvi {

class AnimationController;
class AvatarPainter;
class DesktopIntegration;
class FendalManager;
class PcMainController;
class WindowContext;

// A round picture that reacts to a throttled left click with the tap's global position.
class SideAvatar : public QWidget {
    Q_OBJECT
public:
    SideAvatar(int size, std::function<void(QPoint globalTap)> onTap, QWidget *parent = nullptr);
    void setSource(const QString &source);
    QString source() const { return m_source; }
    void setAvatarSize(int size);
    int avatarSize() const { return m_size; }
    // The count badge above the top right corner (0: none), and the white ring.
    void setBadge(qint64 count) { m_badge = count; update(); }
    qint64 badge() const { return m_badge; }
    void setRing(bool ring) { m_ring = ring; update(); }
    // Runs the tap at `globalTap` unless a tap ran within the last 300 ms.
    void tap(QPoint globalTap);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_size;
    QString m_source;
    qint64 m_badge = 0;
    bool m_ring = false;
    bool m_down = false;
    std::function<void(QPoint)> m_onTap;
    quint64 m_tapKey;
    AvatarPainter *m_avatars;
};

// One tab button: 50 by 50, the icon over its label, a normal and a selected look (200 ms apart),
// with a count badge or a dot.
class SideButton : public QWidget {
    Q_OBJECT
public:
    enum class Badge { none, count, dot };
    enum class Frame { plain, ring };
    static constexpr int kSize = 50;
    // As wide as the panel less a hairline each side: a label has its room.
    static constexpr int kWidth = 58;
    static constexpr int kSwitchMs = 200;
    static constexpr qreal kLabelSize = 10;
    static constexpr qreal kSmallestLabelSize = 8;

    SideButton(QString icon, QString selectedIcon, Frame frame, Badge badge, std::function<void()> onTap,
               QWidget *parent = nullptr);
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    // The label's font, shrunk (to 8 at least) until the label fits the button's width.
    QFont labelFont() const;
    // The label as drawn: whole when it fits at the smallest size, else cut with an ellipsis.
    QString shownLabel() const;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCount(qint64 count);
    qint64 count() const { return m_count; }
    // "" when no badge shows, else its text ("•" for the dot).
    QString badgeText() const;
    void tap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:

    TintedIconCache m_icons;
    QString m_icon;
    QString m_selectedIcon;
    Frame m_frame;
    Badge m_badge;
    QString m_label;
    bool m_selected = false;
    bool m_down = false;
    qint64 m_count = 0;
    qreal m_progress = 0;
    AnimationController *m_animation;
    std::function<void()> m_onTap;
    quint64 m_tapKey;
};

// The main window's side menu: the logo, then a glass panel 60 wide with the own avatar, the four
// tab buttons and the child accounts' avatars.
class PcMainSideMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 110;
    static constexpr int kPanelWidth = 60;
    static constexpr int kOwnAvatarSize = 48;
    static constexpr int kChildSize = 35;
    static constexpr int kSelectedChildSize = 45;
    static constexpr int kButtonGap = 10;

    // What lies behind an area of the menu's parent, blurred: the glass panel shows it.
    using Backdrop = std::function<QImage(const QRect &areaInParent)>;

    PcMainSideMenu(WindowContext &window, PcMainController &controller, FendalManager &instances,
                   DesktopIntegration &desktop, Backdrop backdrop = {}, QWidget *parent = nullptr);

    QWidget *panel() const { return m_panel; }
    SideAvatar *ownAvatar() const { return m_own; }
    SideButton *button(PcMainTabIndex tab) const;
    QList<SideAvatar *> childAvatars() const { return m_children; }
    void retranslate();

private:
    void follow();
    void rebuildChildren();
    void openOwnCard(QPoint globalTap);

    WindowContext &m_window;
    QPointer<PcMainController> m_controller;
    FendalManager &m_instances;
    DesktopIntegration &m_desktop;
    QWidget *m_panel = nullptr;
    SideAvatar *m_own = nullptr;
    SideButton *m_buttons[4] = {nullptr, nullptr, nullptr, nullptr};
    QWidget *m_childBox = nullptr;
    QVBoxLayout *m_childLayout = nullptr;
    QList<SideAvatar *> m_children;
};

} // namespace quorvi
