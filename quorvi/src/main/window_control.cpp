/*
 * Receives window orders over a method channel and turns them into calls on one top-level widget.
 * The constructor installs the handler, which answers the caller and passes known orders to
 * apply(); the destructor takes the handler off. Messenger and widget are held by guarded
 * pointers, so either may be destroyed first.
 */
#include "main/window_control.h"

#include "channel/method_channel.h"
#include "channel/multi_window_host.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>
#include <QWidget>

namespace quorvi {

using C = MultiWindowChannel;

WindowControl::WindowControl(ChannelMessenger *messenger, QWidget *window, Actions actions, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_window(window), m_actions(std::move(actions))
{
    if (!m_messenger)
        return;
    // The handler captures a guarded pointer, so a call arriving once this object is gone is still
    // answered.
    QPointer<WindowControl> self(this);
    MethodChannel(*m_messenger, C::kWindowName).setMethodCallHandler([self](const QString &method, const QVariant &arguments,
                                                                           MethodReply reply) {
        if (!self) {
            reply(MethodResult::success());
            return;
        }
        // Answered first: a close may end this window's owner, and this with it.
        const bool known = method == C::kSetFrame || method == C::kCenter || method == C::kSetTitle
            || method == C::kShow || method == C::kClose;
        // An order added to apply() must be listed in `known` too, or it is answered as not
        // implemented and not applied.
        reply(known ? MethodResult::success() : MethodResult::notImplemented());
        if (known)
            self->apply(method, arguments.toMap());
    });
}

WindowControl::~WindowControl()
{
    if (m_messenger)
        MethodChannel(*m_messenger, C::kWindowName).setMethodCallHandler({});
}

bool WindowControl::apply(const QString &method, const QVariantMap &arguments)
{
    QWidget *window = m_window;
    if (!window)
        return false;
    if (method == C::kSetFrame) {
        // Missing keys read as 0: without a width or height the window moves but keeps its size.
        const QSize size(arguments.value(C::kWidth).toInt(), arguments.value(C::kHeight).toInt());
        window->move(arguments.value(C::kX).toInt(), arguments.value(C::kY).toInt());
        if (size.isValid() && !size.isEmpty())
            window->resize(size);
    } else if (method == C::kCenter) {
        QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // move() places the frame, title bar included, so the frame is what gets centred: 800
            // x 600 in an area of 1920 x 1040 at the origin lands at (560, 220).
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    } else if (method == C::kSetTitle) {
        window->setWindowTitle(arguments.value(C::kTitle).toString());
    } else if (method == C::kShow) {
        if (m_actions.show) {
            m_actions.show();
        } else {
            // Clearing just this flag lets a maximized window come back maximized.
            if (window->isMinimized())
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->activateWindow();
        }
    } else if (method == C::kClose) {
        if (m_actions.close)
            m_actions.close();
        else
            window->close();
    } else {
        return false;
    }
    return true;
}

} // namespace quorvi
