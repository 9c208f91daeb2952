#pragma once

#include "model/conversation_model.h"
#include "network/api/api_support.h"
#include "network/base_api.h"

#include <QList>
#include <optional>

namespace fendal {

// Channels: a channel's server description, every channel's read state and the pinned channels.
class ConversationApi : public BaseApi {
public:
    ConversationApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString channelInfoPath = QStringLiteral("core/channel/info");
    static inline const QString topListPath = QStringLiteral("core/channel/top/list");
    static inline const QString channelStatePath = QStringLiteral("core/channel/state");
    static inline const QString topAddPath = QStringLiteral("core/channel/top/add");
    static inline const QString topRemovePath = QStringLiteral("core/channel/top/remove");

    static constexpr int pageSize = 100;

    // Nothing when the reply has no "channel".
    QCoro::Task<std::optional<ChannelModel>> queryChannelInfo(QString channel);
    // The pinned channels since the saved sync time, written into the conversation store. Nothing,
    // and no request, while the account has no token. Full pages are followed by the next one
    // (same "from") before the last page's "time" is saved, so no change is lost. Returns the
    // last page's reply.
    QCoro::Task<std::optional<RawApiResponse>> queryTopChannels();
    // Every channel's read state since the saved sync time, over all pages, and the last page's
    // "time". On the account's first sync the account's own channel is left out. Nothing is
    // saved here: the caller saves the time (saveChannelStateTime) once it has caught up every
    // channel listed, so that a catch-up cut short lists them again.
    struct ChannelStates {
        QList<ChannelStatusModel> states;
        qint64 time = 0;
    };
    QCoro::Task<ChannelStates> queryAllChannelState(CancelHandlePtr cancelToken);
    // Saves the time of a listing whose channels are all caught up: the next listing starts there.
    QCoro::Task<> saveChannelStateTime(qint64 time);
    QCoro::Task<RawApiResponse> setupChannelTop(QString channel, QString channelName, bool isTop,
                                                CancelHandlePtr cancelToken);
};

} // namespace fendal
