/*
 * Reads and saves the start time of an incremental sync under its key. Both ways of completing
 * choose the time through timeToSave() and write only while the login the sync began under is
 * still current; they differ in whether the caller waits for the write.
 */
#include "network/incremental_sync.h"

#include "context/instance_context.h"
#include "network/api_timestamp_manager.h"
#include "util/clock.h"
#include "util/detached.h"

namespace fendal {

IncrementalSync::IncrementalSync(InstanceContext *context, QString key, WithoutTime withoutTime, QString label)
    : m_scope(context), m_key(std::move(key)), m_withoutTime(withoutTime), m_label(std::move(label))
{
}

QCoro::Task<std::optional<qint64>> IncrementalSync::savedTime() const
{
    co_return co_await ApiTimestampManager::getTimestamp(m_key, m_scope.context());
}

std::optional<qint64> IncrementalSync::timeToSave(std::optional<qint64> replyTime) const
{
    // A reply time of 0 counts as no time, so under saveNow it is replaced by the local clock.
    if (replyTime && *replyTime != 0)
        return replyTime;
    switch (m_withoutTime) {
    case WithoutTime::saveZero:
        return qint64(0);
    case WithoutTime::saveNow:
        return Clock::nowMs();
    case WithoutTime::saveNothing:
        break;
    }
    return std::nullopt;
}

QCoro::Task<> IncrementalSync::complete(std::optional<qint64> replyTime) const
{
    const std::optional<qint64> time = timeToSave(replyTime);
    // Tests that a time is present, not that it is non-zero, so the 0 chosen by saveZero is
    // written.
    if (time && m_scope.isCurrent())
        co_await ApiTimestampManager::saveTimestamp(m_key, m_scope.context(), *time);
}

void IncrementalSync::completeDetached(std::optional<qint64> replyTime) const
{
    const std::optional<qint64> time = timeToSave(replyTime);
    InstanceContext *context = m_scope.context();
    if (time && m_scope.isCurrent())
        runDetached(ApiTimestampManager::saveTimestamp(m_key, context, *time), context, m_label);
}

} // namespace fendal
