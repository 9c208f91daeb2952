#pragma once

#include "engine/observable.h"

#include <QPointer>
#include <QPointF>
#include <QWidget>

class QLabel;

namespace fendal {
class ClockTimer;
}

namespace quorvi {

class AnimationController;
class NetworkStatusSource;
class OverlayDialog;
class OverlayHost;
class ThrottleButton;
class Translations;

// The bar above the desktop chat's message list while the device has no usable network
// (connecting or disconnected). Hidden it takes no room, so the list moves up.
class PcPubnubNetStatusWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static inline const QColor kRouteColor{0x67, 0x15, 0xFF};

    PcPubnubNetStatusWidget(NetworkStatusSource &network, const Translations &translations, QWidget *parent = nullptr);

    // The underlined "network_route" text (drawn as a link; no action is bound to it).
    ThrottleButton *routeButton() const { return m_route; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<NetworkStatusSource> m_network;
    ThrottleButton *m_route = nullptr;
};

// The animated banner of the settings pages: while the network is down a red bar 96 high slides
// down over 500 ms with the warning row and its "network_route" link (which opens the line
// dialog); when the network returns the row gives way to "connection_successful" and, once the
// return has lasted 350 ms, the bar slides up out of sight.
class PubnubNetStatusAniViewOld : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTipBoxHeight = 96;
    static constexpr int kAnimationMs = 500;
    static constexpr int kHideDelayMs = 350;
    static inline const QColor kWarningColor{0xF7, 0x44, 0x61};

    // `height` 0 is the default banner; any other value reserves that height and slides in from
    // that far above.
    PubnubNetStatusAniViewOld(NetworkStatusSource &network, const Translations &translations, qreal height = 0,
                              QWidget *parent = nullptr);
    ~PubnubNetStatusAniViewOld() override;

    AnimationController &controller() const { return *m_ctrl; }
    // The vertical displacement of the content at the controller's value.
    QPointF offset() const;
    bool isDefTip() const { return m_height == 0; }
    Rx<QString> &successTip() { return m_successTip; }
    // The row shown now: the warning row while down, else the success text.
    bool showsWarningRow() const { return m_warningShown; }
    bool hasBackground() const;
    QWidget *warningRow() const { return m_warningRow; }
    QLabel *successLabel() const { return m_successLabel; }
    ThrottleButton *routeButton() const { return m_route; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isDown() const;
    void onStatusChanged();
    // Chooses the row and places the content for the controller's current value.
    void build();
    void place();

    QPointer<NetworkStatusSource> m_network;
    const Translations &m_translations;
    qreal m_height;
    AnimationController *m_ctrl;
    Rx<QString> m_successTip{QString()};
    fendal::ClockTimer *m_hideTimer;
    QWidget *m_content;
    QWidget *m_warningRow;
    QLabel *m_successLabel;
    ThrottleButton *m_route = nullptr;
    bool m_warningShown = false;
};

// The small dialog of the banner's link: a glass panel with the "setting_pub_origin" title. A
// click on the mask outside it closes it; it reads and writes nothing.
OverlayDialog *showPubnubNetLineDialog(OverlayHost &overlay, const Translations &translations);

} // namespace quorvi
