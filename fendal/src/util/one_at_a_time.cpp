/*
 * Coalesces requests: the first ask starts a detached loop, and later ones only set a flag that
 * the loop reads after each run.
 */
#include "util/one_at_a_time.h"

#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QPointer>

namespace fendal {

void OneAtATime::ask(QObject *owner, std::function<QCoro::Task<>()> job, const char *where)
{
    if (m_state->running) {
        m_state->again = true;
        return;
    }
    m_state->running = true;
    // Passed as parameters, not captures: the coroutine frame keeps its own copies.
    runDetached(
        [](std::shared_ptr<State> state, QPointer<QObject> alive, std::function<QCoro::Task<>()> job,
           const char *where) -> QCoro::Task<> {
            do {
                // Cleared before the run, so an ask made during it survives to the loop test.
                state->again = false;
                try {
                    auto run = job();
                    co_await run;
                } catch (...) {
                    dropFailure(where);
                }
                if (!alive)
                    co_return;
            } while (state->again);
            state->running = false;
        }(m_state, QPointer<QObject>(owner), std::move(job), where),
        owner, QString::fromLatin1(where));
}

} // namespace fendal
