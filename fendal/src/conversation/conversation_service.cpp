#include "conversation/conversation_service.h"

#include "context/instance_context.h"
#include "context/login_scope.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "network/api/conversation_api.h"
#include "util/detached.h"

#include <QJsonDocument>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace fendal {

ConversationService::ConversationService(InstanceContext &context, ConversationApi &api, InstanceStores &stores)
    : m_context(context), m_api(api), m_stores(stores)
{
    // Pins made on other devices; without a stored token this sends nothing.
    runDetached(m_api.queryTopChannels(), &m_context, QStringLiteral("ConversationService queryTopChannels"));
}

ConversationService::~ConversationService() = default;

qint64 ConversationService::sortTime(const ConversationModel &row)
{
    const qint64 time = row.time.value_or(0);
    const qint64 draftTime = row.draftTime.value_or(0);
    return row.haveDraft() && draftTime > time ? draftTime : time;
}

void ConversationService::sortConversations(QList<ConversationModel> &rows)
{
    // Keys computed once and sorted as small records; the rows then move along the permutation's
    // cycles in place (a second list of thousands of rows would be fresh memory to fill).
    struct Key {
        bool top;
        qint64 time;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i)
        keys.push_back({rows.at(i).isTop.value_or(0) == 1, sortTime(rows.at(i)), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.top != b.top)
            return a.top;
        return a.time > b.time;
    });
    // keys[i].index is where the row for place i comes from; a place is marked done by pointing
    // at itself.
    ConversationModel *places = rows.data();
    for (qsizetype start = 0; start < qsizetype(keys.size()); ++start) {
        if (keys[size_t(start)].index == start)
            continue;
        ConversationModel first = std::move(places[start]);
        qsizetype place = start;
        for (;;) {
            const qsizetype from = keys[size_t(place)].index;
            keys[size_t(place)].index = place;
            if (from == start) {
                places[place] = std::move(first);
                break;
            }
            places[place] = std::move(places[from]);
            place = from;
        }
    }
}

QCoro::Task<QList<ConversationModel>> ConversationService::fetchConversationList(QString channelPrefix)
{
    // Sorted on the store's thread: thousands of rows would hold the window's thread.
    co_return co_await m_stores.conversationDatabase().queryAll(&ConversationService::sortConversations, std::move(channelPrefix));
}

QCoro::Task<std::optional<ConversationModel>> ConversationService::fetchConversationInfoByChannel(QString channel)
{
    const QPointer<ConversationService> self(this);
    std::optional<ConversationModel> row = co_await m_stores.conversationDatabase().query(channel);
    if (!self)
        co_return row;
    const bool incomplete = !row || !row->name || row->name->isEmpty() || !row->fromId || row->fromId->isEmpty();
    if (incomplete)
        runDetached(updateChannelInfoFromRemote(channel), &m_context,
                    QStringLiteral("ConversationService updateChannelInfoFromRemote"));
    co_return row;
}

bool ConversationService::isInFlight(const QString &channel) const
{
    // A fetch of an earlier login does not hold back the current one's.
    const auto it = m_inFlight.constFind(channel);
    return it != m_inFlight.cend() && *it == m_context.logoutGeneration();
}

void ConversationService::removeInFlight(const QString &channel, quint64 generation)
{
    const auto it = m_inFlight.find(channel);
    if (it != m_inFlight.end() && *it == generation)
        m_inFlight.erase(it);
}

QCoro::Task<> ConversationService::updateChannelInfoFromRemote(QString channel)
{
    if (isInFlight(channel))
        co_return;
    const LoginScope scope(&m_context);
    const quint64 generation = m_context.logoutGeneration();
    m_inFlight.insert(channel, generation);
    const QPointer<ConversationService> self(this);

    // A first sync asks for thousands of channels at once: they take their turns. The lanes
    // outlive the service, so that a fetch that ends after it lets go of them safely.
    const std::shared_ptr<AsyncLock> lanes = m_fetchLanes;
    auto turn = co_await lanes->lock();
    if (!self)
        co_return;
    if (!scope.isCurrent()) {
        // Its login ended while it waited: nothing to ask for any more.
        removeInFlight(channel, generation);
        co_return;
    }
    std::optional<ChannelModel> info;
    try {
        info = co_await m_api.queryChannelInfo(channel);
    } catch (...) {
        if (self)
            removeInFlight(channel, generation);
        throw;
    }
    if (!self)
        co_return;
    removeInFlight(channel, generation);
    // The account logged out while the fetch ran: its answer belongs to nobody's list now.
    if (!info || !scope.isCurrent())
        co_return;
    runDetached(m_stores.conversationDatabase().updateChannelInfo(channel, *info), &m_context,
                QStringLiteral("ConversationDatabase updateChannelInfo"));
}

QCoro::Task<qint64> ConversationService::fetchTotalUnreadCount()
{
    if (m_context.token().isEmpty() || m_context.userId() == 0)
        co_return 0;
    co_return co_await m_stores.conversationDatabase().getTotalUnreadCount();
}

QCoro::Task<QList<std::optional<qint64>>> ConversationService::unreadCounts()
{
    const QList<ConversationModel> rows = co_await m_stores.conversationDatabase().queryAll();
    QList<std::optional<qint64>> counts;
    counts.reserve(rows.size());
    for (const ConversationModel &row : rows)
        counts.append(row.unreadCount);
    co_return counts;
}

QCoro::Task<bool> ConversationService::setChannelTop(QString channel, QString channelName, bool isTop,
                                                     ImCancelToken cancelToken)
{
    const LoginScope scope(&m_context);
    co_await m_api.setupChannelTop(channel, channelName, isTop, cancelToken.cancelToken);
    if (!scope.isCurrent())
        throwLoggedOut();
    co_await m_stores.conversationDatabase().updateTopStatus(channel, isTop);
    co_return true;
}

void ConversationService::updateMuteState(const QString &channel, bool isMute)
{
    runDetached(m_stores.conversationDatabase().updateMute(channel, isMute ? 1 : 0), &m_context,
                QStringLiteral("ConversationDatabase updateMute"));
}

QCoro::Task<> ConversationService::deleteByChannel(QString channel)
{
    runDetached(m_stores.conversationDatabase().deleteConversation(channel), &m_context,
                QStringLiteral("ConversationDatabase delete"));
    co_return;
}

void ConversationService::updateDraft(const QString &channel, const QString &draft, qint64 draftTime,
                                      const MessageModelPtr &draftMessage)
{
    std::optional<QString> messageText;
    if (draftMessage)
        messageText = QString::fromUtf8(QJsonDocument(draftMessage->toJson()).toJson(QJsonDocument::Compact));
    runDetached(m_stores.conversationDatabase().updateDraft(channel, draft, messageText, draftTime), &m_context,
                QStringLiteral("ConversationDatabase updateDraft"));
}

QCoro::Task<QPair<QString, MessageModelPtr>> ConversationService::fetchDraft(QString channel)
{
    co_return co_await m_stores.conversationDatabase().queryDraft(channel);
}

} // namespace fendal
