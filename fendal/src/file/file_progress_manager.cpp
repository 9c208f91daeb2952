/*
 * Keeps one shared observable fraction per id, so whoever updates a transfer and whoever shows it
 * use the same object. Removing an entry only drops the registry's reference: holders keep their
 * object, but a later getProgress() makes a new one they are not connected to.
 */
#include "file/file_progress_manager.h"

#include "util/clock_timer.h"
#include "util/settings.h"

namespace fendal {

FileProgressManager &FileProgressManager::instance()
{
    // Never deleted, so it remains usable while other statics are destroyed at exit.
    static FileProgressManager *manager = new FileProgressManager;
    return *manager;
}

std::shared_ptr<ProgressValue> FileProgressManager::getProgress(const QString &id)
{
    auto &value = m_values[id];
    if (!value)
        value = std::make_shared<ProgressValue>(0.0);
    return value;
}

void FileProgressManager::updateProgress(const QString &id, double value)
{
    const std::shared_ptr<ProgressValue> entry = getProgress(id);
    entry->set(qMin(value, 1.0));
    if (value < 1.0)
        return;
    // Only the entry that finished goes: a fresh one made for the id meanwhile stays.
    std::weak_ptr<ProgressValue> finished = entry;
    // The timer holds a weak pointer, so it does not count as a holder in releaseProgress().
    ClockTimer::singleShot(Timings::current().finishedProgressKeepMs, this, [this, id, finished] {
        const auto current = m_values.value(id);
        if (current && current == finished.lock())
            m_values.remove(id);
    });
}

void FileProgressManager::stopProgress(const QString &id)
{
    if (const auto entry = m_values.value(id))
        entry->set(0.0);
}

void FileProgressManager::removeProgress(const QString &id)
{
    m_values.remove(id);
}

void FileProgressManager::releaseProgress(const QString &id, std::shared_ptr<ProgressValue> &held)
{
    const std::shared_ptr<ProgressValue> value = std::move(held);
    held.reset();
    const auto it = m_values.constFind(id);
    if (it == m_values.cend())
        return;
    // The registry's own reference, and `value` when it is that entry.
    const long others = it.value().use_count() - 1 - (it.value() == value ? 1 : 0);
    // With the registry and this caller as holders the count is 2, so others is 0 and the entry
    // goes; one more view makes it 3 and others 1, so it stays.
    if (others <= 0)
        m_values.remove(id);
}

} // namespace fendal
