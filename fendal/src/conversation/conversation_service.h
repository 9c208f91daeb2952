#pragma once

#include "model/conversation_model.h"
#include "model/message_model.h"
#include "util/async_lock.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class ConversationApi;

// The conversation list of one account: reads and orders the stored rows, completes a row's name
// and avatar from the server, and forwards the user's changes (pin on the server; mute, drafts and
// hiding locally). The list itself comes from the message traffic, never from the server.
class ConversationService : public QObject {
public:
    // Starts loading the pinned channels without waiting (nothing happens without a token).
    ConversationService(InstanceContext &context, ConversationApi &api, InstanceStores &stores);
    ~ConversationService() override;

    // The rows that are not hidden: pinned first, then newest first by the row's sort time
    // (a draft saved after the last message lifts the row). Rows equal in both keep their
    // storage order. With `channelPrefix`, only the rows whose channel starts with it, in the
    // same order.
    QCoro::Task<QList<ConversationModel>> fetchConversationList(QString channelPrefix = {});
    // The stored row of the channel, hidden rows included. A missing row, or one without a name or
    // peer id, also starts a fetch of the channel's description without waiting.
    QCoro::Task<std::optional<ConversationModel>> fetchConversationInfoByChannel(QString channel);
    // Fetches the channel's description and writes it into its row. One fetch per channel at a
    // time: a request while one runs (or waits its turn) returns at once. At most
    // `channelInfoLanes` fetches run at once; the others wait in order. A result that arrives after
    // the account has logged out is dropped.
    QCoro::Task<> updateChannelInfoFromRemote(QString channel);
    static constexpr int channelInfoLanes = 8;
    // Channel descriptions being fetched or waiting their turn.
    int channelInfoFetchesInFlight() const { return int(m_inFlight.size()); }
    // The sum of the visible rows' unread counts; 0 without a token or user id.
    QCoro::Task<qint64> fetchTotalUnreadCount();
    // The unread counts of the visible rows (a missing count is nullopt).
    QCoro::Task<QList<std::optional<qint64>>> unreadCounts();
    // Pins or unpins on the server; the row changes (or is created) only after the server accepted.
    QCoro::Task<bool> setChannelTop(QString channel, QString channelName, bool isTop, ImCancelToken cancelToken);
    // Local only, without waiting.
    void updateMuteState(const QString &channel, bool isMute);
    QCoro::Task<> deleteByChannel(QString channel);
    void updateDraft(const QString &channel, const QString &draft, qint64 draftTime,
                     const MessageModelPtr &draftMessage = nullptr);
    // The stored draft ("" when none) and the message it replies to.
    QCoro::Task<QPair<QString, MessageModelPtr>> fetchDraft(QString channel);

    // The list order on its own: stable, pinned first, then by sort time descending.
    static void sortConversations(QList<ConversationModel> &rows);
    // `time`, or `draftTime` when there is a draft (text or message) saved after it; null counts as 0.
    static qint64 sortTime(const ConversationModel &row);

private:
    bool isInFlight(const QString &channel) const;
    void removeInFlight(const QString &channel, quint64 generation);

    InstanceContext &m_context;
    ConversationApi &m_api;
    InstanceStores &m_stores;
    // Channels whose description is being fetched or waits its turn, each with the login it was
    // started for.
    QHash<QString, quint64> m_inFlight;
    std::shared_ptr<AsyncLock> m_fetchLanes = std::make_shared<AsyncLock>(channelInfoLanes);
};

} // namespace fendal
