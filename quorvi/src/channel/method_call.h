#pragma once

#include "channel/method_channel.h"

#include <QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>

namespace quorvi {

// A call that was answered with an error or "not implemented".
class MethodCallError : public std::exception {
public:
    MethodCallError(QString channel, QString method, MethodResult result);

    QString channel;
    QString method;
    MethodResult result;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// Awaits the answer of one call. A call whose messenger dies before answering never resumes,
// so only await calls on a messenger that outlives the awaiting object.
class MethodCallAwaiter {
public:
    MethodCallAwaiter(MethodChannel &channel, QString method, QVariant arguments)
        : m_channel(channel), m_method(std::move(method)), m_arguments(std::move(arguments))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_channel.invokeMethod(m_method, m_arguments, [result = m_result, handle](MethodResult answer) {
            *result = std::move(answer);
            handle.resume();
        });
    }
    MethodResult await_resume() { return std::move(*m_result); }

private:
    MethodChannel &m_channel;
    QString m_method;
    QVariant m_arguments;
    std::shared_ptr<MethodResult> m_result = std::make_shared<MethodResult>();
};

// The whole answer, whatever its kind.
QCoro::Task<MethodResult> callMethodForResult(MethodChannel &channel, QString method, QVariant arguments = {});
// The answer's value; throws MethodCallError on an error or "not implemented".
QCoro::Task<QVariant> callMethod(MethodChannel &channel, QString method, QVariant arguments = {});

} // namespace quorvi
