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
    MethodChannel channel(*m_messenger, C::kName);
    co_return co_await callMethod(channel, method, std::move(arguments));
}

QCoro::Task<int> MultiWindow::createWindow(QString argumentText)
{
    const QVariant id = co_await call(C::kCreateWindow, argumentText);
    co_return id.toInt();
}

QCoro::Task<> MultiWindow::setFrame(int windowId, QRect frame)
{
    co_await call(C::kSetFrame, QVariantMap{{C::kWindowId, windowId},
                                            {C::kX, frame.x()},
                                            {C::kY, frame.y()},
                                            {C::kWidth, frame.width()},
                                            {C::kHeight, frame.height()}});
}

QCoro::Task<> MultiWindow::center(int windowId) { co_await call(C::kCenter, QVariantMap{{C::kWindowId, windowId}}); }

QCoro::Task<> MultiWindow::setTitle(int windowId, QString title)
{
    co_await call(C::kSetTitle, QVariantMap{{C::kWindowId, windowId}, {C::kTitle, title}});
}

QCoro::Task<> MultiWindow::show(int windowId) { co_await call(C::kShow, QVariantMap{{C::kWindowId, windowId}}); }

QCoro::Task<> MultiWindow::close(int windowId) { co_await call(C::kClose, QVariantMap{{C::kWindowId, windowId}}); }

QCoro::Task<QVariant> MultiWindow::invokeMethod(int targetWindowId, QString method, QVariant arguments)
{
    co_return co_await call(C::kInvokeMethod,
                            QVariantMap{{C::kTarget, targetWindowId}, {C::kMethod, method}, {C::kArguments, arguments}});
}

void MultiWindow::setMethodHandler(MethodHandler handler)
{
    if (!m_messenger)
        return;
    MethodChannel(*m_messenger, C::kName).setMethodCallHandler(std::move(handler));
}

} // namespace quorvi
