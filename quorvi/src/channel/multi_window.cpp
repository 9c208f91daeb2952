/*
 * Offers window operations as coroutines over one named channel. Apart from createWindow(), which
 * sends its text as it is, they pack their arguments into a map; call() sends the request and
 * awaits the answer. Operations without a result go through order(), which discards the answer's
 * value but lets a MethodCallError through to the awaiting caller.
 */
#include "channel/multi_window.h"

#include "channel/method_call.h"

#include <QVariantMap>

namespace quorvi {

using C = MultiWindowChannel;

QCoro::Task<QVariant> MultiWindow::call(QString method, QVariant arguments)
{
    // A call on no messenger would never be answered.
    if (!m_messenger)
        throw MethodCallError(C::kName, method, MethodResult::notImplemented());
    // Lives in the coroutine's frame until the answer comes, as the awaiting code below holds it
    // by reference.
    MethodChannel channel(*m_messenger, C::kName);
    co_return co_await callMethod(channel, method, std::move(arguments));
}

// The calls below are not coroutines: their argument maps are made before anything is awaited
// (GCC 12 mishandles temporaries inside a co_await expression).

QCoro::Task<int> MultiWindow::createWindow(QString argumentText)
{
    auto creating = call(C::kCreateWindow, argumentText);
    const QVariant id = co_await creating;
    // An answer that does not convert to a number gives 0.
    co_return id.toInt();
}

QCoro::Task<> MultiWindow::order(QString method, QVariantMap arguments)
{
    auto ordering = call(std::move(method), std::move(arguments));
    co_await ordering;
}

QCoro::Task<> MultiWindow::setFrame(int windowId, QRect frame)
{
    QVariantMap arguments;
    arguments.insert(C::kWindowId, windowId);
    arguments.insert(C::kX, frame.x());
    arguments.insert(C::kY, frame.y());
    arguments.insert(C::kWidth, frame.width());
    arguments.insert(C::kHeight, frame.height());
    return order(C::kSetFrame, arguments);
}

QCoro::Task<> MultiWindow::center(int windowId)
{
    QVariantMap arguments;
    arguments.insert(C::kWindowId, windowId);
    return order(C::kCenter, arguments);
}

QCoro::Task<> MultiWindow::setTitle(int windowId, QString title)
{
    QVariantMap arguments;
    arguments.insert(C::kWindowId, windowId);
    arguments.insert(C::kTitle, title);
    return order(C::kSetTitle, arguments);
}

QCoro::Task<> MultiWindow::show(int windowId)
{
    QVariantMap arguments;
    arguments.insert(C::kWindowId, windowId);
    return order(C::kShow, arguments);
}

QCoro::Task<> MultiWindow::close(int windowId)
{
    QVariantMap arguments;
    arguments.insert(C::kWindowId, windowId);
    return order(C::kClose, arguments);
}

QCoro::Task<QVariant> MultiWindow::invokeMethod(int targetWindowId, QString method, QVariant arguments)
{
    // The inner method and its arguments travel as plain values inside the outer call. The local
    // map hides the member function of the same name, hence `this->call` below.
    QVariantMap call;
    call.insert(C::kTarget, targetWindowId);
    call.insert(C::kMethod, method);
    call.insert(C::kArguments, arguments);
    return this->call(C::kInvokeMethod, call);
}

void MultiWindow::setMethodHandler(MethodHandler handler)
{
    if (!m_messenger)
        return;
    // A temporary channel is enough, because the handler is handed on to the messenger. The
    // default end is App's, so it answers calls coming from the host.
    MethodChannel(*m_messenger, C::kName).setMethodCallHandler(std::move(handler));
}

} // namespace quorvi
