/*
 * Fetches account data through SystemApi and decodes replies inside api::readReply. The custom
 * emoji are the part with lasting state: loadLocalEmojis fills m_emojis from the local copy, and
 * requestCustomEmojiList collects changes page by page, merges them and saves the result through
 * core(). Loading comes before syncing, because an empty list makes the sync a full one. Methods
 * that change account state take a LoginScope before their first await and check it after
 * resuming, so a late reply does not reach another login's data.
 */
#include "system/system_service.h"

#include "analytics/log_store_manager.h"
#include "context/login_scope.h"
#include "network/api/system_api.h"
#include "storage/login_user_data.h"
#include "system/system_service_core.h"
#include "util/clock_timer.h"
#include "util/detached.h"
#include "util/json_reader.h"

#include <algorithm>

namespace fendal {

namespace {
// Stops the calling coroutine when the login it began under is no longer current. Call it after a
// suspension and before using or changing account state.
void requireCurrent(const LoginScope &scope)
{
    if (!scope.isCurrent())
        throwLoggedOut();
}
} // namespace

SystemService::SystemService(InstanceContext &context, SystemApi &api, LoginUserData &loginUser)
    : m_context(context), m_api(api), m_loginUser(loginUser)
{
}

// Defined here, where SystemServiceCore is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
SystemService::~SystemService() = default;

SystemServiceCore &SystemService::core()
{
    if (!m_core)
        m_core = std::make_unique<SystemServiceCore>(m_context);
    return *m_core;
}

QList<CustomEmojiModel> SystemService::loadLocalEmojis()
{
    m_emojis = core().loadLocalEmojis();
    CustomEmojiModel::sortByUpdateTime(m_emojis);
    return m_emojis;
}

void SystemService::mergeEmojiChanges(QList<CustomEmojiModel> &list, const QList<CustomEmojiModel> &changes)
{
    // Order matters: with emoji 1 and 2 in the list, removing 2, then adding 2 and 3 gives 1, 2,
    // 3, with 2 now at the place where it was appended.
    for (const CustomEmojiModel &change : changes) {
        if (change.status == 2) {
            // A removal whose id tests as false is ignored, so it cannot take out entries that
            // have the same unset id.
            if (change.id)
                list.removeIf([&](const CustomEmojiModel &e) { return e.id == change.id; });
        } else if (change.status == 1) {
            const auto it = std::find_if(list.begin(), list.end(), [&](const CustomEmojiModel &e) { return e.id == change.id; });
            if (it != list.end())
                *it = change;
            else
                list << change;
        }
    }
}

QCoro::Task<std::optional<QList<CustomEmojiModel>>> SystemService::requestCustomEmojiList()
{
    const LoginScope scope(&m_context);
    auto reading = m_api.getCustomEmojiListRequestTime();
    const std::optional<qint64> saved = co_await reading;
    // The login may have changed during the wait, and m_emojis is read next to choose the starting
    // point.
    requireCurrent(scope);
    // From an empty list every sync is a full one.
    const qint64 from = m_emojis.isEmpty() ? 0 : saved.value_or(0);

    // Changes gather here and m_emojis stays untouched until the loop has ended, so an exception
    // on a later page leaves no half-applied sync.
    QList<CustomEmojiModel> changes;
    // The offset moves by the page size, not by the entries read. If the size were 50, 120 changes
    // would take offsets 0, 50 and 100; exactly 100 would take the same three, the last one
    // returning an empty page.
    for (qint64 offset = 0;; offset += SystemApi::emojiPageSize) {
        auto requesting = m_api.requestCustomEmojiList(from, offset);
        const RawApiResponse reply = co_await requesting;
        requireCurrent(scope);
        qsizetype entries = 0;
        QStringList skipped;
        const QList<CustomEmojiModel> page = api::readReply(&m_context, [&] {
            const JsonReader r(api::dataObject(reply.data), QStringLiteral("data"));
            const QJsonArray list = r.optArray(QStringLiteral("list")).value_or(QJsonArray());
            // Counts the raw entries, skipped ones included. Counting only the readable ones would
            // make a full page with one bad entry look short and end the sync early.
            entries = list.size();
            // One entry of the wrong kind is left out; the others still count.
            QList<CustomEmojiModel> read;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const QString where = QStringLiteral("data.list[%1]").arg(i);
                try {
                    read << CustomEmojiModel::fromJson(JsonReader::toObject(list.at(i), where));
                } catch (const JsonTypeError &error) {
                    // Only type errors are collected; any other exception leaves the lambda and
                    // ends the sync.
                    skipped << error.message;
                }
            }
            return read;
        });
        // The log write runs detached, so the sync does not wait for it.
        if (!skipped.isEmpty())
            runDetached(m_context.logFile().writeToLogFile(QStringLiteral("SystemService requestCustomEmojiList skipped: ") +
                                                           skipped.join(QStringLiteral("; "))),
                        &m_context, QStringLiteral("SystemService emoji log"));
        if (entries == 0)
            break;
        changes += page;
        co_await sleepMs(emojiPagePauseMs);
        requireCurrent(scope);
        if (entries < SystemApi::emojiPageSize)
            break;
    }
    // Also taken when entries arrived but none of them could be read.
    if (changes.isEmpty())
        co_return std::nullopt;

    // Merges into the list as it is now, not as it was when the sync began. Nothing is awaited
    // from here to the assignment, so no other coroutine on this thread can change m_emojis in
    // between.
    QList<CustomEmojiModel> merged = m_emojis;
    mergeEmojiChanges(merged, changes);
    CustomEmojiModel::sortByUpdateTime(merged);
    m_emojis = merged;
    core().saveEmojisToLocal(m_emojis);
    co_return merged;
}

QCoro::Task<CustomEmojiModel> SystemService::addEmoji(QString url, QString thumbUrl, qint64 width, qint64 height)
{
    auto adding = m_api.addEmoji(url, thumbUrl, width, height);
    const RawApiResponse reply = co_await adding;
    co_return api::readReply(&m_context, [&] { return CustomEmojiModel::fromJson(api::requiredDataObject(reply.data)); });
}

QCoro::Task<VersionModel> SystemService::getAppVersionInfo(QJsonObject params)
{
    auto asking = m_api.getAppVersionInfo(params);
    const RawApiResponse reply = co_await asking;
    co_return api::readReply(&m_context, [&] {
        const JsonReader r(api::dataObject(reply.data), QStringLiteral("data"));
        return VersionModel::fromJson(r.obj(QStringLiteral("app_version")));
    });
}

QCoro::Task<QList<NetworkLink>> SystemService::getNetworkList(QString userId, ImCancelToken cancelToken)
{
    auto asking = m_api.getNetworkList(userId, cancelToken.cancelToken);
    const RawApiResponse reply = co_await asking;
    co_return api::readReply(&m_context, [&] {
        const JsonReader r(api::dataObject(reply.data), QStringLiteral("data"));
        return api::mapObjects<NetworkLink>(r.array(QStringLiteral("networklink")), &NetworkLink::fromJson,
                                            QStringLiteral("data.networklink"));
    });
}

QCoro::Task<bool> SystemService::fetchIsForbidAddFriendFromGroup(std::optional<QString> uuid)
{
    // Taken before the request, so that the check further down compares against the login that
    // asked.
    const LoginScope scope(&m_context);
    QJsonObject body{{QStringLiteral("key"), QStringLiteral("forbid_group_friend")}};
    if (uuid)
        body.insert(QStringLiteral("user_uuid"), *uuid);
    auto asking = m_api.getUserConfig(body);
    const RawApiResponse reply = co_await asking;
    const bool forbidden = api::readReply(&m_context, [&] {
        const QJsonValue val = api::dataObject(reply.data).value(QStringLiteral("val"));
        // Only the string "1" counts as forbidden; a missing value, the number 1 or any other text
        // gives false.
        return val.isString() && val.toString() == QStringLiteral("1");
    });
    // An answer about a given uuid is just returned, so it needs no login check.
    if (!uuid) {
        // Only the account that asked keeps the answer.
        requireCurrent(scope);
        m_loginUser.setIsForbidAddFriendFromGroup(forbidden);
    }
    co_return forbidden;
}

QCoro::Task<bool> SystemService::feedback(ImCancelToken cancelToken, QString text)
{
    const LoginScope scope(&m_context);
    // Read before the first await, so the id belongs to the same login as the scope.
    const QString userId = QString::number(m_context.userId());
    auto writing = m_context.logFile().writeToLogFile(QStringLiteral("-----------提交意见反馈: ") + text);
    // Waits for the text to be logged before findLog starts, so the log is looked up only after
    // that write.
    co_await writing;
    auto reading = LogStoreManager::instance().findLog();
    const QString log = co_await reading;
    // Last check before sending: a report begun under one login does not go out after a change to
    // another.
    requireCurrent(scope);
    const QString description = text + QLatin1Char('-') + LogStoreManager::platformLine();
    auto sending = m_api.feedback(cancelToken.cancelToken, log, description, userId);
    co_await sending;
    co_return true;
}

QCoro::Task<QList<NotifyListItemModel>> SystemService::queryExpandMessageGroupMsgList()
{
    auto asking = m_api.queryExpandMessageGroupMsgList();
    co_return co_await asking;
}

QCoro::Task<bool> SystemService::expandMessageProcess(qint64 messageId, qint64 process)
{
    auto answering = m_api.expandMessageProcess(messageId, process);
    co_await answering;
    // True is the only value returned, so a failure can reach the caller only as an exception from
    // the await.
    co_return true;
}

} // namespace fendal
