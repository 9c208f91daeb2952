#pragma once

#include <coroutine>
#include <deque>
#include <utility>

namespace fendal {

// First-in-first-out lock for coroutines on one event loop (QCoro has none).
//   auto guard = co_await lock.lock();
// Waiters are resumed from the event loop in the order they asked.
class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock *lock) : m_lock(lock) {}
        Guard(Guard &&o) noexcept : m_lock(std::exchange(o.m_lock, nullptr)) {}
        Guard &operator=(Guard &&o) noexcept
        {
            if (this != &o) {
                unlock();
                m_lock = std::exchange(o.m_lock, nullptr);
            }
            return *this;
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { unlock(); }

        void unlock()
        {
            if (auto *l = std::exchange(m_lock, nullptr))
                l->release();
        }

    private:
        AsyncLock *m_lock = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncLock &lock) : m_lock(lock) {}
        bool await_ready() noexcept
        {
            if (m_lock.m_holders < m_lock.m_capacity) {
                ++m_lock.m_holders;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) { m_lock.m_waiters.push_back(h); }
        Guard await_resume() noexcept { return Guard(&m_lock); }

    private:
        AsyncLock &m_lock;
    };

    AsyncLock() = default;
    // A lock that up to `holders` hold at once (a counting semaphore); the others wait in order.
    explicit AsyncLock(int holders) : m_capacity(holders) {}
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    Awaiter lock() { return Awaiter(*this); }
    bool isLocked() const { return m_holders >= m_capacity; }
    int holders() const { return m_holders; }
    std::size_t waiting() const { return m_waiters.size(); }

private:
    void release();

    int m_capacity = 1;
    int m_holders = 0;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace fendal
