#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace testkit {

namespace detail {
template<typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
};

template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, Outcome<T> *out, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value = true;
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    loop->quit();
}
} // namespace detail

// Runs the event loop until the task ends; returns its value or rethrows its failure
// (QCoro::waitFor hangs on a failing task). Throws std::runtime_error after `timeoutMs`.
template<typename T>
T await(QCoro::Task<T> &&task, int timeoutMs = 30000)
{
    QEventLoop loop;
    detail::Outcome<T> out;
    auto runner = detail::runInto<T>(std::move(task), &out, &loop);
    if (!out.done) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
    }
    if (!out.done)
        throw std::runtime_error("task did not finish in time");
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out.value);
}

// Processes events until `condition` holds or `timeoutMs` passes; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000);

// Lets queued work run for `ms` of real time (loopback replies, queued events), deleting what was
// handed to deleteLater, which outside a running loop goes only when asked.
void settle(int ms);

} // namespace testkit
