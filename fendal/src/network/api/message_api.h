#pragma once

#include "model/message_model.h"
#include "network/api/api_support.h"
#include "network/base_api.h"

#include <QList>
#include <optional>

namespace fendal {

// Messages: send, edit, read receipts, deletion, history and catch-up lists, translation, pinned
// messages and quick phrases.
class MessageApi : public BaseApi {
public:
    MessageApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString sendPath = QStringLiteral("core/message/send");
    static inline const QString editPath = QStringLiteral("core/message/edit");
    static inline const QString readPath = QStringLiteral("core/message/read");
    static inline const QString removePath = QStringLiteral("core/message/remove");
    static inline const QString listPath = QStringLiteral("core/message/list");
    static inline const QString pinListPath = QStringLiteral("core/message/pin/list");
    static inline const QString pinAddPath = QStringLiteral("core/message/pin/add");
    static inline const QString pinRemovePath = QStringLiteral("core/message/pin/remove");
    static inline const QString translatePath = QStringLiteral("core/message/translate");
    static inline const QString oftenListPath = QStringLiteral("core/config/often/message/list");
    static inline const QString oftenAddPath = QStringLiteral("core/config/often/message/add");
    static inline const QString oftenUpdatePath = QStringLiteral("core/config/often/message/update");

    static constexpr int pinPageSize = 100;

    // `body`: "channel" and "content" (the message in the send form).
    QCoro::Task<RawApiResponse> sendMessage(QJsonObject body);
    // `body`: "channel", "content" and "msg_pub" of the edited message.
    QCoro::Task<RawApiResponse> editMessage(QJsonObject body);
    QCoro::Task<RawApiResponse> sendMessageRead(QString channel, qint64 timeToken);
    // Without tokens, the whole channel ("msg_pub": null).
    QCoro::Task<RawApiResponse> deleteChannelMessages(QString channel, CancelHandlePtr cancelToken,
                                                      std::optional<QList<qint64>> timeTokens);
    // `params` is sent as it is: "from", "channel", "limit", "offset", "asc".
    QCoro::Task<RawApiResponse> queryOfflineMessages(CancelHandlePtr cancelToken, QJsonObject params);
    // One page of a channel's pins since the channel's own sync time; a short page saves the next
    // one (its "time", else now in ms). The caller pages while pages are full.
    QCoro::Task<RawApiResponse> getPinMessageList(QString channel, qint64 offset, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> addPinMessage(QString channel, qint64 timeToken, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> deletePinMessage(QString channel, qint64 timeToken, CancelHandlePtr cancelToken);
    // An empty list of tokens gives an empty list without a request; an empty language asks for "en".
    QCoro::Task<QList<MessageTranslateModel>> translateMessages(QString channel, QList<qint64> timeTokens,
                                                                QString targetLang, CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> requestUsefulExpressionsList(CancelHandlePtr cancelToken);
    QCoro::Task<RawApiResponse> requestAddUsefulExpressions(QString text);
    // Keys of absent values are left out. The order key is a real number (a moved phrase gets
    // the mean of its neighbours').
    QCoro::Task<RawApiResponse> requestEditUsefulExpressions(qint64 id, std::optional<QString> shortcut,
                                                             std::optional<QString> text,
                                                             std::optional<double> sortTime);

    // The sync-time key of a channel's pins.
    static QString pinSyncKey(const QString &channel) { return pinListPath + channel; }
};

} // namespace fendal
