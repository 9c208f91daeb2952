#pragma once

#include "message/message_send_server.h"
#include "model/message_model.h"
#include "model/pin_message_model.h"
#include "model/useful_expressions_model.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class LoginUserData;
class MessageApi;
class FileService;

// The account's message use cases: sending and editing (MessageSendServer), local history and
// search, older pages from the server, deletions, read receipts, translations, extra attributes,
// pinned messages and quick phrases. It holds no state of its own.
class MessageService : public MessageSendServer {
public:
    static constexpr int historyPageSize = 30;

    MessageService(InstanceContext &context, LoginUserData &loginUser, InstanceStores &stores, MessageApi &api,
                   FileService &files);
    MessageService(const MessageService &) = delete;
    MessageService &operator=(const MessageService &) = delete;

    // A search when the keyword is not empty, else the channel's newest stored page.
    QCoro::Task<QList<MessageModelPtr>> fetchChannelMessages(QString channel, std::optional<QString> keyword = std::nullopt,
                                                             std::optional<qint64> limit = std::nullopt);
    // fetchChannelMessages with the keyword for every listed channel, read in one operation of
    // the store: each channel's found messages (newest first) under its channel; an empty
    // keyword finds nothing.
    QCoro::Task<QHash<QString, QList<MessageModelPtr>>> fetchChannelsMessages(QStringList channels, QString keyword);
    // The next older page before `fromTime`: from the store when it holds a whole page, else from
    // the server (stored, without events), as the store then holds it.
    QCoro::Task<QList<MessageModelPtr>> fetchChannelMessagesByTime(QString channel, qint64 fromTime, ImCancelToken cancelToken);
    // Without `timeTokens` every message of the channel; with `isDeleteRemote` the server first.
    QCoro::Task<bool> deleteChannelMessages(QString channel, std::optional<ImCancelToken> cancelToken = std::nullopt,
                                            bool isDeleteRemote = false,
                                            std::optional<QList<qint64>> timeTokens = std::nullopt);
    // The chat's messages in display order: the read time moves to the later end; a receipt goes
    // to the server when any of them is someone else's.
    QCoro::Task<> messageRead(QString channel, QList<MessageModelPtr> messages);
    // Into the account's last language and country; the translations are stored without waiting.
    QCoro::Task<QList<MessageTranslateModel>> translateMessages(QString channel, QList<qint64> timeTokens,
                                                                ImCancelToken cancelToken);
    QCoro::Task<> updateMessageTranslate(QString channel, qint64 pubTimeServer, QString language, QString text);
    QCoro::Task<> clearTranslateForLang(QString language);
    QCoro::Task<> updateMessageExtraInfo(QString channel, QJsonObject map, qint64 pubTimeServer);

    // Pinned messages: the stored pins go to `onLocal` at once, then the server's changes are
    // merged page by page; gives the stored pins afterwards.
    QCoro::Task<QList<PinMessageModel>> fetchPinMessageList(QString channel, ImCancelToken token,
                                                            std::function<void(QList<PinMessageModel>)> onLocal);
    QCoro::Task<QList<PinMessageModel>> _getPinMessageListFromRemote(QString channel, qint64 offset, ImCancelToken token);
    // Only tells the server; it announces the change as a notification.
    QCoro::Task<bool> pinMessage(QString channel, qint64 pubTimeServer, ImCancelToken token, bool isPin);

    // Quick phrases, kept on the server only: one page of at most 50.
    QCoro::Task<QList<UsefulExpressionsModel>> getUsefulExpressions(ImCancelToken token);
    QCoro::Task<bool> addUsefulExpressions(QString text);
    // Arguments left out are not sent. The order key is a real number.
    QCoro::Task<bool> editUsefulExpressions(qint64 id, std::optional<QString> content = std::nullopt,
                                            std::optional<QString> msgKeyboard = std::nullopt,
                                            std::optional<double> sortTime = std::nullopt);

    // The language translations are asked in: "<last_language>_<last_country_code>"; with neither
    // set, the empty text, for which the server is asked for English.
    QString translationTarget() const;

private:
    InstanceContext &m_context;
    LoginUserData &m_loginUser;
    InstanceStores &m_stores;
    MessageApi &m_api;
};

} // namespace fendal
