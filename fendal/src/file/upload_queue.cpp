#include "file/upload_queue.h"

#include "util/detached.h"

#include <QCoroSignal>
#include <QObject>
#include <optional>

namespace fendal {

namespace {
// Tells the caller of enqueue that its entry is done.
class Done : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};
} // namespace

struct UploadQueue::Entry {
    Job job;
    CancelHandlePtr cancelToken = std::make_shared<CancelHandle>();
    Done signal;
    std::optional<UploadFileModel> result;
    std::exception_ptr error;
    bool finished = false;
};

// Shared with the running tasks, so a queue that goes first leaves them nothing dangling.
struct UploadQueue::State {
    int limit = 3;
    int running = 0;
    std::deque<std::shared_ptr<Entry>> waiting;
};

UploadQueue::UploadQueue(int limit) : m_state(std::make_shared<State>())
{
    m_state->limit = limit;
}

UploadQueue::~UploadQueue() = default;

int UploadQueue::running() const { return m_state->running; }
int UploadQueue::waiting() const { return int(m_state->waiting.size()); }

QCoro::Task<UploadFileModel> UploadQueue::enqueue(Job job)
{
    auto entry = std::make_shared<Entry>();
    entry->job = std::move(job);
    m_state->waiting.push_back(entry);
    _tryRunNext(m_state);
    if (!entry->finished)
        co_await qCoro(&entry->signal, &Done::done);
    if (entry->error)
        std::rethrow_exception(entry->error);
    co_return std::move(*entry->result);
}

void UploadQueue::_tryRunNext(const std::shared_ptr<State> &state)
{
    if (state->running >= state->limit || state->waiting.empty())
        return;
    std::shared_ptr<Entry> entry = state->waiting.front();
    state->waiting.pop_front();
    ++state->running;
    runDetached(_run(state, std::move(entry)), nullptr, QStringLiteral("UploadQueue"));
}

QCoro::Task<> UploadQueue::_run(std::shared_ptr<State> state, std::shared_ptr<Entry> entry)
{
    try {
        auto running = entry->job(entry->cancelToken);
        entry->result = co_await running;
    } catch (...) {
        entry->error = std::current_exception();
    }
    entry->finished = true;
    Q_EMIT entry->signal.done();
    --state->running;
    _tryRunNext(state);
}

} // namespace fendal

#include "upload_queue.moc"
