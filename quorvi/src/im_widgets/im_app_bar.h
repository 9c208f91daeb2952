#pragma once

#include "im_widgets/buttons.h"
#include "theme/styles.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace quorvi {

class AnimationController;
class NetworkStatusSource;

enum class SystemOverlayStyle { light, dark };

// The back button of a page bar: the "nav_back" picture 12 from the left on a box 44 high, in
// `color` when given (a bar with a light title on a dark page has it light).
class NavBackButton : public CommonDownColorButton {
    Q_OBJECT
public:
    explicit NavBackButton(std::function<void()> onTap, std::optional<QColor> color = {}, QWidget *parent = nullptr);
};

// The title bar of page-style screens. Without a fixed background it shows the connection
// colour: red (#F74461, within 500 ms) while the network, the realtime connection or a catch-up
// is not in order, fading back to clear 350 ms after all three are fine again.
class IMAppBar : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kTroubleColor{0xF7, 0x44, 0x61};
    static constexpr int kColorMs = 500;
    static constexpr int kRecoverDelayMs = 350;
    static constexpr int kHeight = 44;

    struct Options {
        QWidget *leading = nullptr;   // NavBackButton going back one route when absent
        std::optional<QString> title;
        QWidget *titleWidget = nullptr;
        QList<QWidget *> actions;
        std::optional<QColor> backgroundColor;
        // The background's corners (square unless given): a bar at a rounded panel's edge follows it.
        BorderRadius backgroundRadius;
        QColor titleColor = Qt::black;
        qreal leadingWidth = 56;
        TextStyle titleTextStyle;
        SystemOverlayStyle systemOverlayStyle = SystemOverlayStyle::dark;
    };
    // `network`: the window's network state (none: the bar stays clear).
    IMAppBar(Options options, NetworkStatusSource *network, QWidget *parent = nullptr);

    // The background now shown.
    QColor currentColor() const;
    SystemOverlayStyle systemOverlayStyle() const { return m_options.systemOverlayStyle; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QWidget *leading() const { return m_leading; }
    bool hasTrouble() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void evaluate();
    void goBack();

    Options m_options;
    QPointer<NetworkStatusSource> m_network;
    AnimationController *m_ctrl;
    QLabel *m_titleLabel = nullptr;
    QWidget *m_leading = nullptr;
};

struct ImAppBarOptions {
    std::optional<QColor> color;
    QList<QWidget *> list;
    std::function<void()> onBack;   // back one route when absent
};

// The page bar of page-style screens: 55 scaled height units, a round glass back button and a
// white title, always in the connection colour.
IMAppBar *imAppBar(const QString &title, NetworkStatusSource *network, ImAppBarOptions options = {}, QWidget *parent = nullptr);

} // namespace quorvi
