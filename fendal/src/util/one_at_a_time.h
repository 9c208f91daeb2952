#pragma once

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

namespace fendal {

// Runs a coroutine job one at a time: asked again while it runs, it runs once more after it, not
// once per ask, so a burst of thousands of notices makes two runs.
class OneAtATime {
public:
    bool running() const { return m_state->running; }
    // Starts `job` unless a run is on (then one more run follows it). Runs stop with `owner`; a
    // failure of a run is logged under `where` and the next run still comes.
    void ask(QObject *owner, std::function<QCoro::Task<>()> job, const char *where);

private:
    struct State {
        bool running = false;
        bool again = false;
    };
    // Shared with the runs, which may outlive this object's owner by a step.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace fendal
