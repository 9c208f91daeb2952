/*
 * Looks up and pins single channels, and pulls pinned channels and channel states page by page
 * from a saved sync time. The paged queries keep `from` fixed while `offset` grows, and check
 * after each wait that the login which started them is still current. Pins are written to the
 * conversation store as pages arrive, and their time is completed after the last page. States are
 * collected and returned with their time, which is saved by a separate call to
 * `saveChannelStateTime`.
 */
#include "network/api/conversation_api.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "exception/im_error.h"
#include "network/incremental_sync.h"
#include "storage/login_user_data.h"
#include "util/detached.h"

namespace fendal {

using api::readReply;

ConversationApi::ConversationApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<std::optional<ChannelModel>> ConversationApi::queryChannelInfo(QString channel)
{
    const QJsonObject body{{QStringLiteral("channel"), channel}};
    const RawApiResponse response = co_await api::send(*this, channelInfoPath, body);
    co_return readReply(context, [&]() -> std::optional<ChannelModel> {
        // Absent data reads as an empty object, so it ends as nothing found, just like a reply
        // without "channel".
        const auto info = JsonReader(api::dataObject(response.data), QStringLiteral("data")).optObject(QStringLiteral("channel"));
        if (!info)
            return std::nullopt;
        return ChannelModel::fromJson(*info);
    });
}

QCoro::Task<std::optional<RawApiResponse>> ConversationApi::queryTopChannels()
{
    const QString token = loginUser().token();
    if (token.isEmpty())
        co_return std::nullopt;

    // Refreshes start without waiting (start-up, resume, notices): they stop once the login
    // that started them has ended, and never touch an instance that is gone.
    const IncrementalSync sync(context, topListPath, IncrementalSync::WithoutTime::saveZero,
                               QStringLiteral("ConversationApi queryTopChannels"));
    const std::optional<qint64> saved = co_await sync.savedTime();
    // The login may have ended while the coroutine was suspended, so this is asked after every
    // wait, before the account's stores or the network are used again.
    if (!sync.isCurrent())
        co_return std::nullopt;
    const qint64 from = saved.value_or(0);

    // Pages are requested until one is short. If the page size were 50, 120 entries would come as
    // 50, 50 and 20; exactly 100 would need a third, empty page to end the loop.
    for (qint64 offset = 0;; offset += pageSize) {
        const QJsonObject body{{QStringLiteral("from"), from},
                               {QStringLiteral("limit"), pageSize},
                               {QStringLiteral("offset"), offset}};
        RawApiResponse response = co_await api::send(*this, topListPath, body);
        if (!sync.isCurrent())
            co_return std::nullopt;

        struct Page {
            QList<std::pair<QString, bool>> tops; // channel, pinned
            // Counts the entries as received, including those skipped below for lack of a channel.
            // Counting only the kept ones would make a full page look short and end the paging
            // early.
            qsizetype size = 0;
            qint64 time = 0;
        };
        const Page page = readReply(context, [&] {
            const QJsonObject data = api::dataObject(response.data);
            const JsonReader r(data, QStringLiteral("data"));
            Page p;
            p.time = r.optInt(QStringLiteral("time")).value_or(0);
            const QJsonArray tops = r.array(QStringLiteral("tops"));
            p.size = tops.size();
            for (qsizetype i = 0; i < tops.size(); ++i) {
                const JsonReader entry(JsonReader::toObject(tops.at(i), QStringLiteral("data.tops[%1]").arg(i)),
                                       QStringLiteral("data.tops[%1]").arg(i));
                const QString channel = entry.optString(QStringLiteral("channel")).value_or(QString());
                // Only an explicit 0 pins the channel: a missing "is_deleted" compares unequal to
                // 0 and so unpins it.
                if (!channel.isEmpty())
                    p.tops.append({channel, entry.optInt(QStringLiteral("is_deleted")) == 0});
            }
            return p;
        });

        ConversationDatabase &store = accountStores().conversationDatabase();
        // The whole page has been parsed by now, so a malformed entry throws before any pin of its
        // page is written. Writes started for earlier pages stand.
        for (const auto &[channel, pinned] : page.tops)
            runDetached(store.updateTopStatus(channel, pinned), context, QStringLiteral("ConversationApi queryTopChannels"));

        if (page.size < pageSize) {
            // Reached only on the last page, so a run that fails or is cut short earlier does not
            // complete the sync time. The reply returned is that of this last page alone.
            sync.completeDetached(page.time);
            co_return response;
        }
    }
}

namespace {
// Shared by the query and the later save, so that both address the same saved time.
IncrementalSync channelStateSync(InstanceContext *context)
{
    return IncrementalSync(context, ConversationApi::channelStatePath, IncrementalSync::WithoutTime::saveZero,
                           QStringLiteral("ConversationApi queryAllChannelState"));
}
} // namespace

QCoro::Task<ConversationApi::ChannelStates> ConversationApi::queryAllChannelState(CancelHandlePtr cancelToken)
{
    const IncrementalSync sync = channelStateSync(context);
    const std::optional<qint64> saved = co_await sync.savedTime();
    // An ended login goes to `throwLoggedOut` here, where `queryTopChannels` quietly returns
    // nothing.
    if (!sync.isCurrent())
        throwLoggedOut();
    const qint64 from = saved.value_or(0);

    ChannelStates result;
    for (qint64 offset = 0;; offset += pageSize) {
        const QJsonObject body{{QStringLiteral("limit"), pageSize},
                               {QStringLiteral("offset"), offset},
                               {QStringLiteral("from"), from}};
        // The token is copied, not moved, because the next page needs it again.
        const RawApiResponse response = co_await api::send(*this, channelStatePath, body, cancelToken);
        if (!sync.isCurrent())
            throwLoggedOut();
        const auto [states, pageTime] = readReply(context, [&] {
            const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
            return std::pair{api::mapObjects<ChannelStatusModel>(r.array(QStringLiteral("states")),
                                                                 &ChannelStatusModel::fromMap,
                                                                 QStringLiteral("data.states")),
                             r.optInt(QStringLiteral("time")).value_or(0)};
        });
        result.states.append(states);
        // States add up over the pages, but the time is overwritten, so the caller gets the last
        // page's value. It is not saved here: until `saveChannelStateTime` runs, a new query
        // starts from the old time.
        result.time = pageTime;
        if (states.size() < pageSize)
            break;
    }

    // Only a full query, with no saved time or a saved 0, drops the account's own channel; later
    // incremental results keep it. Entries without a channel stay in either case.
    if (from == 0) {
        const QString own = loginUser().channel();
        result.states.removeIf([&own](const ChannelStatusModel &s) { return s.channel && *s.channel == own; });
    }
    co_return result;
}

QCoro::Task<> ConversationApi::saveChannelStateTime(qint64 time)
{
    co_await channelStateSync(context).complete(time);
}

QCoro::Task<RawApiResponse> ConversationApi::setupChannelTop(QString channel, QString channelName, bool isTop,
                                                             CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("channel"), channel}, {QStringLiteral("channel_name"), channelName}};
    // Both paths take the same body, so the path alone decides between pinning and unpinning. The
    // local store is not updated here.
    co_return co_await api::send(*this, isTop ? topAddPath : topRemovePath, body, std::move(cancelToken));
}

} // namespace fendal
