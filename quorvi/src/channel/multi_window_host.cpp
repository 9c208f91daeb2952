/*
 * Routes multi-window calls between the windows of one process. Each window's messenger gets a
 * handler on the shared channel that makes a window, passes an order to the engine of the window
 * it names, or relays a method call to another window's own handler. m_windows decides which
 * numbers count as open, while m_owned holds the messengers made here; the main window's messenger
 * is only in the first map and so is not deleted here.
 */
#include "channel/multi_window_host.h"

#include <QVariantMap>

namespace quorvi {

using C = MultiWindowChannel;

MultiWindowHost::MultiWindowHost(ChannelMessenger &mainWindow, AppEntry entry, QObject *parent)
    : QObject(parent), m_entry(std::move(entry))
{
    m_windows.insert(C::kMainWindowId, &mainWindow);
    install(C::kMainWindowId, mainWindow);
}

MultiWindowHost::~MultiWindowHost()
{
    // The installed handlers capture this host, so they are removed first. The main window's
    // messenger is not owned here and would otherwise keep a handler pointing at a destroyed host.
    for (const QPointer<ChannelMessenger> &messenger : std::as_const(m_windows))
        if (messenger)
            messenger->setHandler(C::kName, {});
    // The engines of later windows keep guarded pointers to their messengers.
    qDeleteAll(m_owned);
}

QList<int> MultiWindowHost::windowIds() const { return m_windows.keys(); }

// An unknown number and a messenger that has been destroyed both read as a null pointer, so both
// count as closed.
bool MultiWindowHost::isOpen(int windowId) const { return m_windows.value(windowId) != nullptr; }

ChannelMessenger *MultiWindowHost::messenger(int windowId) const { return m_windows.value(windowId); }

void MultiWindowHost::install(int windowId, ChannelMessenger &messenger)
{
    messenger.setHandler(C::kName, [this, windowId](const QString &method, const QVariant &arguments, MethodReply reply) {
        handle(windowId, method, arguments, std::move(reply));
    });
}

void MultiWindowHost::handle(int, const QString &method, const QVariant &arguments, MethodReply reply)
{
    if (method == C::kCreateWindow)
        createWindow(arguments, std::move(reply));
    else if (method == C::kInvokeMethod)
        invokeMethod(arguments, std::move(reply));
    else if (method == C::kSetFrame || method == C::kCenter || method == C::kSetTitle || method == C::kShow
             || method == C::kClose)
        forward(method, arguments, std::move(reply));
    else
        reply(MethodResult::notImplemented());
}

void MultiWindowHost::createWindow(const QVariant &arguments, MethodReply reply)
{
    const QString text = arguments.typeId() == QMetaType::QString ? arguments.toString() : QString();
    // A number is used up even when the start fails: if window 1 cannot start, the next attempt
    // gets 2.
    const int id = m_nextId++;
    auto *messenger = new ChannelMessenger(this);
    m_owned.insert(id, messenger);
    m_windows.insert(id, messenger);
    // Registered before the entry runs, so calls made while the window is starting already reach
    // the host.
    install(id, *messenger);
    bool started = false;
    try {
        started = m_entry && m_entry({QStringLiteral("multi_window"), QString::number(id), text}, messenger);
    } catch (...) {
        // Passed on below: the caller is told the window could not be started.
        started = false;
    }
    if (!started) {
        forget(id);
        reply(MethodResult::error(QStringLiteral("create_failed"), QStringLiteral("the window could not be started")));
        return;
    }
    reply(MethodResult::success(id));
}

void MultiWindowHost::forward(const QString &method, const QVariant &arguments, MethodReply reply)
{
    const QVariantMap map = arguments.toMap();
    bool isNumber = false;
    const int id = map.value(C::kWindowId).toInt(&isNumber);
    // A missing or non-numeric id converts to 0, the main window's number, so the flag must be
    // tested and not the value alone.
    ChannelMessenger *target = isNumber ? messenger(id) : nullptr;
    if (!target) {
        reply(MethodResult::success());
        return;
    }
    if (method != C::kClose || id == C::kMainWindowId) {
        target->invokeApp(C::kWindowName, method, map, std::move(reply));
        return;
    }
    // Closed from now on; the messenger goes once the engine has answered (it ends meanwhile).
    m_windows.remove(id);
    // The number has already left m_windows, so the destructor's loop would no longer reach this
    // messenger.
    target->setHandler(C::kName, {});
    QPointer<ChannelMessenger> guard(target);
    QPointer<MultiWindowHost> self(this);
    // The engine's own result is dropped: the caller gets a null success even if the window
    // answered an error. The host may be gone by then, in which case only the reply is sent.
    target->invokeApp(C::kWindowName, method, map, [self, guard, id, reply](MethodResult) {
        if (self)
            self->forget(id);
        reply(MethodResult::success());
    });
}

void MultiWindowHost::invokeMethod(const QVariant &arguments, MethodReply reply)
{
    const QVariantMap map = arguments.toMap();
    bool isNumber = false;
    const int target = map.value(C::kTarget).toInt(&isNumber);
    ChannelMessenger *messenger = isNumber ? this->messenger(target) : nullptr;
    if (!messenger) {
        reply(MethodResult::error(QStringLiteral("window_closed"),
                                  QStringLiteral("window %1 is not open").arg(map.value(C::kTarget).toString())));
        return;
    }
    messenger->invokeApp(C::kName, map.value(C::kMethod).toString(), map.value(C::kArguments), std::move(reply));
}

void MultiWindowHost::forget(int windowId)
{
    m_windows.remove(windowId);
    if (ChannelMessenger *owned = m_owned.take(windowId)) {
        owned->setHandler(C::kName, {});
        // Deferred because this can run inside an answer callback of the same messenger.
        owned->deleteLater();
    }
}

} // namespace quorvi
