#pragma once

#include "channel/method_channel.h"
#include "channel/multi_window_host.h"

#include <QCoroTask>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace quorvi {

// One window's view of the multi-window service: it makes, places, shows and closes windows and
// calls other windows' handlers of the multi-window channel. Without a messenger (a window started
// without a host) every call fails with MethodCallError "not implemented".
class MultiWindow {
public:
    explicit MultiWindow(ChannelMessenger *messenger) : m_messenger(messenger) {}

    bool isAvailable() const { return m_messenger != nullptr; }

    // The new window's number.
    QCoro::Task<int> createWindow(QString argumentText);
    QCoro::Task<> setFrame(int windowId, QRect frame);
    QCoro::Task<> center(int windowId);
    QCoro::Task<> setTitle(int windowId, QString title);
    QCoro::Task<> show(int windowId);
    QCoro::Task<> close(int windowId);
    // The target window's answer; throws MethodCallError when it answers an error (a closed window).
    QCoro::Task<QVariant> invokeMethod(int targetWindowId, QString method, QVariant arguments = {});

    // This window's handler of the channel: what other windows' invokeMethod reaches. An empty
    // handler removes it.
    void setMethodHandler(MethodHandler handler);

private:
    QCoro::Task<QVariant> call(QString method, QVariant arguments);
    QCoro::Task<> order(QString method, QVariantMap arguments);

    QPointer<ChannelMessenger> m_messenger;
};

} // namespace quorvi
