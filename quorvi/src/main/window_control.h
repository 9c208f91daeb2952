#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace quorvi {

class ChannelMessenger;

// Carries out the multi-window service's orders for one window on its own top-level widget
// ("setFrame", "center", "setTitle", "show", "close" on the window channel). The window's owner
// makes it and says what showing and closing mean for its window.
class WindowControl : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // Default: shows, raises and activates the widget.
        std::function<void()> show;
        // Default: closes the widget.
        std::function<void()> close;
    };

    WindowControl(ChannelMessenger *messenger, QWidget *window, Actions actions, QObject *parent = nullptr);
    ~WindowControl() override;

    // The order `method` with its map of arguments; false for an unknown order.
    bool apply(const QString &method, const QVariantMap &arguments);

private:
    QPointer<ChannelMessenger> m_messenger;
    QPointer<QWidget> m_window;
    Actions m_actions;
};

} // namespace quorvi
