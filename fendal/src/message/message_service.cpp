/*
 * Reads, deletes, translates and marks as read the messages of a chat, and handles its pins and
 * quick phrases, by pairing requests to the server API with reads and writes of the local stores.
 * The operations are coroutines that await one step after another, so a failure reaches the caller
 * as an exception and stops the steps after it. Server replies are parsed from JSON into models
 * first; history pages and pins then pass through the store, and the caller gets what the store
 * gives back. Where the service may be destroyed during a wait, a QPointer is checked before any
 * member is used again.
 */
#include "message/message_service.h"

#include <QPointer>
#include <QCoroFuture>

#include "context/instance_context.h"
#include "database/common_database.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "exception/im_error.h"
#include "network/api/message_api.h"
#include "storage/login_user_data.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "util/json_reader.h"

#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

namespace fendal {

namespace {
// What the server is asked for when no language is set.
const QString kDefaultTranslation = QStringLiteral("en");
// Pin pages at least this long are read on a worker thread.
constexpr qsizetype kOffLoopPins = 200;
} // namespace

// The context, login data and stores are kept here as well as handed to the base, whose own
// references to them are private. They are held by reference, so they have to outlive the service.
MessageService::MessageService(InstanceContext &context, LoginUserData &loginUser, InstanceStores &stores, MessageApi &api,
                               FileService &files)
    : MessageSendServer(context, loginUser, stores, api, files), m_context(context), m_loginUser(loginUser), m_stores(stores), m_api(api)
{
}

QCoro::Task<QList<MessageModelPtr>> MessageService::fetchChannelMessages(QString channel, std::optional<QString> keyword,
                                                                         std::optional<qint64> limit)
{
    // An absent keyword and an empty one both fall through to the plain page read. The limit
    // applies to that read only; a search is not given it.
    if (keyword && !keyword->isEmpty()) {
        auto searching = m_stores.messageDatabase().searchMessageInChannel(channel, *keyword);
        co_return co_await searching;
    }
    auto reading = m_stores.messageDatabase().queryByChannel(channel, std::nullopt, limit);
    co_return co_await reading;
}

QCoro::Task<QHash<QString, QList<MessageModelPtr>>> MessageService::fetchChannelsMessages(QStringList channels, QString keyword)
{
    if (keyword.isEmpty())
        co_return QHash<QString, QList<MessageModelPtr>>{};
    auto searching = m_stores.messageDatabase().searchMessagesInChannels(std::move(channels), std::move(keyword));
    co_return co_await searching;
}

QCoro::Task<QList<MessageModelPtr>> MessageService::fetchChannelMessagesByTime(QString channel, qint64 fromTime,
                                                                               ImCancelToken cancelToken)
{
    auto reading = m_stores.messageDatabase().queryByChannel(channel, fromTime, historyPageSize);
    // With a page size of 30, 30 stored rows are returned without a request, while 29 are treated
    // as a gap and the server is asked.
    QList<MessageModelPtr> local = co_await reading;
    if (local.size() >= historyPageSize)
        co_return local;

    // The request covers the whole page from fromTime at offset 0, not just the rows missing
    // locally, so messages already stored may come again and go through saveList with the rest.
    const QJsonObject body{{QStringLiteral("from"), fromTime},
                           {QStringLiteral("channel"), channel},
                           {QStringLiteral("limit"), historyPageSize},
                           {QStringLiteral("offset"), 0},
                           {QStringLiteral("asc"), false}};
    auto asking = m_api.queryOfflineMessages(cancelToken.cancelToken, body);
    const RawApiResponse reply = co_await asking;
    const QJsonValue msgs = reply.data && reply.data->isObject() ? reply.data->toObject().value(QStringLiteral("msgs")) : QJsonValue();
    if (!msgs.isArray() || msgs.toArray().isEmpty())
        co_return QList<MessageModelPtr>{};
    // Every item is read before anything is stored: a bad page stores nothing.
    QList<MessageModelPtr> page;
    const QJsonArray items = msgs.toArray();
    // A throw while reading any item leaves the coroutine here, before saveList is reached.
    for (const QJsonValue &item : items)
        page << MessageModel::fromJson(JsonReader::toObject(item, QStringLiteral("msgs")));
    auto saving = m_stores.messageDatabase().saveList(page, false, false);
    co_return co_await saving;
}

QCoro::Task<bool> MessageService::deleteChannelMessages(QString channel, std::optional<ImCancelToken> cancelToken,
                                                        bool isDeleteRemote, std::optional<QList<qint64>> timeTokens)
{
    // The server goes first so that a failed request leaves by exception with the local messages
    // still in place.
    if (isDeleteRemote) {
        // Without tokens the server is told "msg_pub": null (the whole channel).
        CancelHandlePtr handle = cancelToken ? cancelToken->cancelToken : nullptr;
        auto asking = m_api.deleteChannelMessages(channel, handle, timeTokens);
        co_await asking;
    }
    // Only an absent list means the whole channel. A list that is present but empty takes the
    // other branch and names no message, so callers must not use the two interchangeably.
    if (!timeTokens) {
        auto deleting = m_stores.messageDatabase().deleteMessagesByChannel(channel, 0);
        co_await deleting;
    } else {
        auto deleting = m_stores.messageDatabase().deleteMessageByTimeTokens(channel, *timeTokens);
        co_await deleting;
    }
    co_return true;
}

QCoro::Task<> MessageService::messageRead(QString channel, QList<MessageModelPtr> messages)
{
    const QPointer<MessageService> self(this);
    ConversationDatabase &conversations = m_stores.conversationDatabase();
    if (messages.isEmpty()) {
        auto clearing = conversations.updateReadTime(channel, 0);
        co_await clearing;
        co_return;
    }
    // A null entry, or a message without a server token, counts as 0 and so loses to any real
    // token at the other end.
    const auto tokenOf = [](const MessageModelPtr &m) { return m ? m->pubTimeServer.value_or(0) : 0; };
    // Only the two ends are compared, which works for a list sorted in either direction but not
    // for an unsorted one. Tokens 100, 200, 300 give 300, and so do 300, 200, 100.
    const qint64 readTime = qMax(tokenOf(messages.first()), tokenOf(messages.last()));
    auto updating = conversations.updateReadTime(channel, readTime);
    co_await updating;

    // The account may have ended meanwhile (its window closed): nothing of it is left to read.
    if (!self)
        co_return;
    const QString uuid = m_context.uuid();
    QList<MessageModelPtr> candidates;
    // Own messages and those without a server token are left out of the receipt, though they may
    // still set the read time. With 100 and 200 from someone else and 300 from the user, the read
    // time is 300 and the receipt 200.
    for (const MessageModelPtr &m : std::as_const(messages)) {
        if (m && m->pubTimeServer.value_or(0) > 0 && !m->isFromMe(uuid))
            candidates << m;
    }
    if (candidates.isEmpty())
        co_return; // all the user's own: nobody to tell
    const qint64 receipt = qMax(tokenOf(candidates.first()), tokenOf(candidates.last()));
    auto sending = m_api.sendMessageRead(channel, receipt);
    co_await sending;
}

QString MessageService::translationTarget() const
{
    const QString language = m_loginUser.lastLanguage();
    const QString country = m_loginUser.lastCountryCode();
    if (language.isEmpty() && country.isEmpty())
        return {};
    // The underscore is added even when one part is empty: "en" and "US" give "en_US", while "de"
    // without a country gives "de_".
    return language + QLatin1Char('_') + country;
}

QCoro::Task<QList<MessageTranslateModel>> MessageService::translateMessages(QString channel, QList<qint64> timeTokens,
                                                                            ImCancelToken cancelToken)
{
    // Taken once, before the wait, so a language change while the request runs cannot store the
    // results under a language they were not asked in.
    const QString target = translationTarget();
    auto asking = m_api.translateMessages(channel, timeTokens, target, cancelToken.cancelToken);
    const QList<MessageTranslateModel> results = co_await asking;
    // Stored under the language the server was asked for.
    const QString language = target.isEmpty() ? kDefaultTranslation : target;
    for (const MessageTranslateModel &result : results) {
        runDetached(updateMessageTranslate(channel, result.msgPub.value_or(0), language, result.targetText.value_or(QString())),
                    &m_context, QStringLiteral("MessageService updateMessageTranslate"));
    }
    co_return results;
}

// The parameters are taken by value because translateMessages starts this detached: the coroutine
// may still be running when the result list its arguments came from is gone.
QCoro::Task<> MessageService::updateMessageTranslate(QString channel, qint64 pubTimeServer, QString language, QString text)
{
    auto updating = m_stores.messageDatabase().updateMessageTranslate(channel, pubTimeServer, language, text);
    co_await updating;
}

QCoro::Task<> MessageService::clearTranslateForLang(QString language)
{
    auto clearing = m_stores.messageDatabase().clearTranslateForLang(language);
    co_await clearing;
}

QCoro::Task<> MessageService::updateMessageExtraInfo(QString channel, QJsonObject map, qint64 pubTimeServer)
{
    auto updating = m_stores.messageDatabase().updateMessageExtraInfo(channel, map, pubTimeServer);
    co_await updating;
}

// ---- pinned messages ----

QCoro::Task<QList<PinMessageModel>> MessageService::fetchPinMessageList(QString channel, ImCancelToken token,
                                                                        std::function<void(QList<PinMessageModel>)> onLocal)
{
    // The account may end while the pages come (its window closed): each step checks.
    const QPointer<MessageService> self(this);
    // Captures nothing, so it can still be called once the service has been destroyed.
    const auto gone = [] { return IMError(5, QStringLiteral("the library instance is gone")); };
    auto readingLocal = m_stores.commonDatabase().queryByChannel(channel);
    QList<PinMessageModel> local = co_await readingLocal;
    if (!self)
        throw gone();
    if (onLocal)
        onLocal(local);
    // A page of any size but the full one ends the loop. When the total is an exact multiple of
    // the page size, one more request is made and its empty page ends it. Pages merged before a
    // failing one have already been handed to the store.
    for (qint64 offset = 0;; offset += MessageApi::pinPageSize) {
        auto paging = _getPinMessageListFromRemote(channel, offset, token);
        const QList<PinMessageModel> page = co_await paging;
        if (!self)
            throw gone();
        if (page.size() != MessageApi::pinPageSize)
            break;
    }
    // Read again because the list given to onLocal was taken before the merges.
    auto reading = m_stores.commonDatabase().queryByChannel(channel);
    QList<PinMessageModel> pins = co_await reading;
    co_return pins;
}

QCoro::Task<QList<PinMessageModel>> MessageService::_getPinMessageListFromRemote(QString channel, qint64 offset,
                                                                                 ImCancelToken token)
{
    auto asking = m_api.getPinMessageList(channel, offset, token.cancelToken);
    const QPointer<MessageService> self(this);
    const RawApiResponse reply = co_await asking;
    if (!self)
        throw IMError(5, QStringLiteral("the library instance is gone"));
    const QJsonValue pins = reply.data && reply.data->isObject() ? reply.data->toObject().value(QStringLiteral("pins")) : QJsonValue();
    // An empty array is a valid last page. A reply without the array is taken as a failure and
    // thrown with the server's status and message, or 0 and "error" where they are absent.
    if (!pins.isArray())
        throw IMError(reply.status.value_or(0), reply.msg.value_or(QStringLiteral("error")));
    // Uses no member of the service, so it can run on a worker thread even if the service ends
    // meanwhile. It yields one model per item, which keeps the page length equal to the server's
    // count, as the loop in fetchPinMessageList needs.
    const auto parse = [](const QJsonArray &items) {
        QList<PinMessageModel> page;
        page.reserve(items.size());
        for (const QJsonValue &item : items)
            page << PinMessageModel::fromJson(JsonReader::toObject(item, QStringLiteral("pins")));
        return page;
    };
    // A page of thousands of pins, each with its message, is read off the event loop.
    const QJsonArray items = pins.toArray();
    QList<PinMessageModel> page;
    // 199 pins are parsed in place, 200 go to the worker. That wait is a second point where the
    // service may end, hence the repeated check before the store is used.
    if (items.size() >= kOffLoopPins)
        page = co_await QtConcurrent::run(parse, items);
    else
        page = parse(items);
    if (!self)
        throw IMError(5, QStringLiteral("the library instance is gone"));
    auto merging = m_stores.commonDatabase().saveAll(page);
    co_await merging;
    co_return page;
}

QCoro::Task<bool> MessageService::pinMessage(QString channel, qint64 pubTimeServer, ImCancelToken token, bool isPin)
{
    auto asking = isPin ? m_api.addPinMessage(channel, pubTimeServer, token.cancelToken)
                        : m_api.deletePinMessage(channel, pubTimeServer, token.cancelToken);
    co_await asking;
    // False is never returned; a failure shows only as an exception from the wait.
    co_return true;
}

// ---- quick phrases ----

QCoro::Task<QList<UsefulExpressionsModel>> MessageService::getUsefulExpressions(ImCancelToken token)
{
    auto asking = m_api.requestUsefulExpressionsList(token.cancelToken);
    const RawApiResponse reply = co_await asking;
    QList<UsefulExpressionsModel> phrases;
    const QJsonValue list = reply.data && reply.data->isObject() ? reply.data->toObject().value(QStringLiteral("list")) : QJsonValue();
    // Both tests are needed: a missing key gives an undefined value, while a reply without a data
    // object gives the null one built above. Either counts as having no phrases.
    if (list.isUndefined() || list.isNull())
        co_return phrases;
    const QJsonArray items = JsonReader::toArray(list, QStringLiteral("list"));
    for (const QJsonValue &item : items) {
        // One phrase the server garbled does not hide the others.
        try {
            // Only a JsonTypeError is absorbed, and only for its own item: three phrases with a
            // malformed second give two. Other exceptions still end the whole read.
            phrases << UsefulExpressionsModel::fromJson(JsonReader::toObject(item, QStringLiteral("list")));
        } catch (const JsonTypeError &) {
            dropFailure("MessageService::getUsefulExpressions");
        }
    }
    co_return phrases;
}

QCoro::Task<bool> MessageService::addUsefulExpressions(QString text)
{
    auto asking = m_api.requestAddUsefulExpressions(text);
    co_await asking;
    co_return true;
}

QCoro::Task<bool> MessageService::editUsefulExpressions(qint64 id, std::optional<QString> content,
                                                        std::optional<QString> msgKeyboard, std::optional<double> sortTime)
{
    // msgKeyboard is passed ahead of content, the reverse of this method's own parameter order.
    // Both have the same type, so the compiler would not notice if they changed places.
    auto asking = m_api.requestEditUsefulExpressions(id, msgKeyboard, content, sortTime);
    co_await asking;
    co_return true;
}

} // namespace fendal
