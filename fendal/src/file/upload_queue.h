#pragma once

#include "file/upload_file_model.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <deque>
#include <functional>
#include <memory>

namespace fendal {

// Runs upload tasks first in first out, at most `limit` at once. A task that waits here when its
// account logs out still runs.
class UploadQueue {
public:
    using Job = std::function<QCoro::Task<UploadFileModel>(CancelHandlePtr cancelToken)>;

    explicit UploadQueue(int limit = 3);
    ~UploadQueue();
    UploadQueue(const UploadQueue &) = delete;
    UploadQueue &operator=(const UploadQueue &) = delete;

    // The job's result, or its failure, once it has had its turn.
    QCoro::Task<UploadFileModel> enqueue(Job job);

    int running() const;
    int waiting() const;

private:
    struct State;
    struct Entry;
    static void _tryRunNext(const std::shared_ptr<State> &state);
    static QCoro::Task<> _run(std::shared_ptr<State> state, std::shared_ptr<Entry> entry);

    std::shared_ptr<State> m_state;
};

} // namespace fendal
