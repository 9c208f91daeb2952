/*
 * Keeps synchronisation times for all accounts in one JSON text under a single preference. Saving
 * therefore reads the whole object, changes one account's entry and writes everything back, while
 * reading walks from account to key. Both wait for Storage::getInstance() before they touch the
 * preference.
 */
#include "network/api_timestamp_manager.h"

#include "context/instance_context.h"
#include "storage/storage.h"
#include "storage/login_user_data.h"
#include "util/json_reader.h"

#include <QJsonDocument>

namespace fendal {

namespace {
QString userKey(InstanceContext *context)
{
    return QString::number(context->userId());
}
} // namespace

QCoro::Task<> ApiTimestampManager::saveTimestamp(QString key, InstanceContext *context, qint64 time)
{
    // Taken before the first suspension: a QCoro task starts running at once, so the time belongs
    // to the account at the call, and the context pointer is not used after the wait.
    const QString user = userKey(context);
    co_await Storage::getInstance();
    // Read, change and write without yielding, so overlapping saves keep each other's keys.
    QJsonObject all;
    if (Storage::contains(kPreferenceKey))
        all = JsonReader::parseObject(Storage::getString(kPreferenceKey).toUtf8(), kPreferenceKey);
    QJsonObject times;
    if (const auto stored = JsonReader(all, kPreferenceKey).optObject(user))
        times = *stored;
    // Replaces an earlier time for this key, even a later one; the account's other keys stay.
    times.insert(key, time);
    all.insert(user, times);
    if (auto write = Storage::putString(kPreferenceKey, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))))
        co_await std::move(*write);
}

QCoro::Task<std::optional<qint64>> ApiTimestampManager::getTimestamp(QString key, InstanceContext *context)
{
    const QString user = userKey(context);
    co_await Storage::getInstance();
    if (!Storage::contains(kPreferenceKey))
        co_return std::nullopt;
    const QJsonObject all = JsonReader::parseObject(Storage::getString(kPreferenceKey).toUtf8(), kPreferenceKey);
    const auto times = JsonReader(all, kPreferenceKey).optObject(user);
    if (!times)
        co_return std::nullopt;
    co_return JsonReader(*times, kPreferenceKey + QLatin1Char('.') + user).optInt(key);
}

} // namespace fendal
