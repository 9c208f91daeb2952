/*
 * Turns callback-style channel calls into coroutines: both functions await a MethodCallAwaiter,
 * one returning the answer whatever its kind, the other unpacking a success and throwing
 * MethodCallError otherwise.
 */
#include "channel/method_call.h"

namespace quorvi {

MethodCallError::MethodCallError(QString channel_, QString method_, MethodResult result_)
    : channel(std::move(channel_))
    , method(std::move(method_))
    , result(std::move(result_))
{
    const QString text = result.kind == MethodResult::Kind::notImplemented
        ? QStringLiteral("%1.%2: not implemented").arg(channel, method)
        : QStringLiteral("%1.%2: %3 %4").arg(channel, method, result.errorCode, result.errorMessage);
    // Kept as a member because what() returns a pointer into it.
    m_what = text.toUtf8();
}

QCoro::Task<MethodResult> callMethodForResult(MethodChannel &channel, QString method, QVariant arguments)
{
    co_return co_await MethodCallAwaiter(channel, std::move(method), std::move(arguments));
}

QCoro::Task<QVariant> callMethod(MethodChannel &channel, QString method, QVariant arguments)
{
    // Copied before suspending, so that building the error does not touch the channel after the
    // answer.
    const QString name = channel.name();
    MethodResult result = co_await MethodCallAwaiter(channel, method, std::move(arguments));
    if (result.kind != MethodResult::Kind::success)
        throw MethodCallError(name, method, std::move(result));
    co_return result.value;
}

} // namespace quorvi
