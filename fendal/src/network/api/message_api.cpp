/*
 * Builds the bodies for message, pin, translation and quick-phrase requests and sends them through
 * api::send. Translation parses its reply into models; the other methods hand the raw reply to the
 * caller. Pin listing is incremental: it reads the channel's saved time, asks for pins from there
 * on, and replaces the time once a page comes back short. Apart from that time, nothing is stored
 * here, so callers apply the results themselves.
 */
#include "network/api/message_api.h"

#include "context/instance_context.h"
#include "network/incremental_sync.h"
#include "util/detached.h"

namespace fendal {

using api::readReply;

MessageApi::MessageApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<RawApiResponse> MessageApi::sendMessage(QJsonObject body)
{
    co_return co_await api::send(*this, sendPath, body);
}

QCoro::Task<RawApiResponse> MessageApi::editMessage(QJsonObject body)
{
    co_return co_await api::send(*this, editPath, body);
}

QCoro::Task<RawApiResponse> MessageApi::sendMessageRead(QString channel, qint64 timeToken)
{
    // "msg_pub" holds a single time token here and for the pin calls, but an array of them for
    // deletion and translation.
    const QJsonObject body{{QStringLiteral("channel"), channel}, {QStringLiteral("msg_pub"), timeToken}};
    co_return co_await api::send(*this, readPath, body);
}

QCoro::Task<RawApiResponse> MessageApi::deleteChannelMessages(QString channel, CancelHandlePtr cancelToken,
                                                              std::optional<QList<qint64>> timeTokens)
{
    // No list and an empty list differ: nullopt sends null, an empty list sends [], and tokens 5
    // and 7 send [5,7]. A caller with nothing selected must not pass nullopt, since null stands
    // for the whole channel.
    const QJsonObject body{{QStringLiteral("channel"), channel},
                           {QStringLiteral("msg_pub"), timeTokens ? QJsonValue(api::intArray(*timeTokens)) : QJsonValue()}};
    co_return co_await api::send(*this, removePath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> MessageApi::queryOfflineMessages(CancelHandlePtr cancelToken, QJsonObject params)
{
    co_return co_await api::send(*this, listPath, params, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> MessageApi::getPinMessageList(QString channel, qint64 offset, CancelHandlePtr cancelToken)
{
    // The key includes the channel, so finishing one channel's pins leaves the saved time of the
    // others alone. For channel "abc" it is "core/message/pin/listabc".
    const IncrementalSync sync(context, pinSyncKey(channel), IncrementalSync::WithoutTime::saveNow,
                               QStringLiteral("MessageApi getPinMessageList"));
    const std::optional<qint64> from = co_await sync.savedTime();
    // The login may have ended while the time was being read; stopping here keeps the request from
    // going out for it.
    if (!sync.isCurrent())
        throwLoggedOut();
    // A channel never synced sends "from" 0, and the key is always present.
    const QJsonObject body{{QStringLiteral("channel"), channel},
                           {QStringLiteral("from"), from.value_or(0)},
                           {QStringLiteral("limit"), pinPageSize},
                           {QStringLiteral("offset"), offset}};
    RawApiResponse response = co_await api::send(*this, pinListPath, body, std::move(cancelToken));

    // "pins" of another kind counts as missing: nothing saved, the reply returned as it is.
    const QJsonValue data = response.data.value_or(QJsonValue());
    const QJsonValue pins = data.isObject() ? data.toObject().value(QStringLiteral("pins")) : QJsonValue();
    // For 250 pins the pages hold 100, 100 and 50, and only the last one moves the time. Saving it
    // on a full page would change "from" between pages and make the next offset count from a
    // different start.
    if (pins.isArray() && pins.toArray().size() < pinPageSize) {
        const std::optional<qint64> time = readReply(context, [&] {
            return JsonReader(data.toObject(), QStringLiteral("data")).optInt(QStringLiteral("time"));
        });
        // The time is passed on as an optional, so a reply without one falls to the saveNow rule
        // chosen above. The save is detached, and the reply returns without waiting for it.
        sync.completeDetached(time);
    }
    co_return response;
}

QCoro::Task<RawApiResponse> MessageApi::addPinMessage(QString channel, qint64 timeToken, CancelHandlePtr cancelToken)
{
    // Adding a pin does not move the channel's saved pin time; only a short listing page does.
    const QJsonObject body{{QStringLiteral("channel"), channel}, {QStringLiteral("msg_pub"), timeToken}};
    co_return co_await api::send(*this, pinAddPath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> MessageApi::deletePinMessage(QString channel, qint64 timeToken, CancelHandlePtr cancelToken)
{
    const QJsonObject body{{QStringLiteral("channel"), channel}, {QStringLiteral("msg_pub"), timeToken}};
    co_return co_await api::send(*this, pinRemovePath, body, std::move(cancelToken));
}

QCoro::Task<QList<MessageTranslateModel>> MessageApi::translateMessages(QString channel, QList<qint64> timeTokens,
                                                                        QString targetLang, CancelHandlePtr cancelToken)
{
    if (timeTokens.isEmpty())
        co_return QList<MessageTranslateModel>{};
    const QJsonObject body{{QStringLiteral("channel"), channel},
                           {QStringLiteral("msg_pub"), api::intArray(timeTokens)},
                           {QStringLiteral("target_lang"), targetLang.isEmpty() ? QStringLiteral("en") : targetLang}};
    const RawApiResponse response = co_await api::send(*this, translatePath, body, std::move(cancelToken));
    co_return readReply(context, [&] {
        const QJsonValue data = response.data.value_or(QJsonValue());
        const QJsonValue results = data.isObject() ? data.toObject().value(QStringLiteral("results")) : QJsonValue();
        // Missing data, data that is no object and "results" of another kind all end here, so the
        // caller cannot tell them from a reply with no translations.
        if (!results.isArray())
            return QList<MessageTranslateModel>{};
        return api::mapObjects<MessageTranslateModel>(results.toArray(), &MessageTranslateModel::fromJson,
                                                      QStringLiteral("data.results"));
    });
}

QCoro::Task<RawApiResponse> MessageApi::requestUsefulExpressionsList(CancelHandlePtr cancelToken)
{
    // The page is fixed at number 0 with 50 entries, and the caller has no way to ask for a
    // further one.
    const QJsonObject body{{QStringLiteral("pageNum"), 0}, {QStringLiteral("pageSize"), 50}};
    co_return co_await api::send(*this, oftenListPath, body, std::move(cancelToken), true);
}

QCoro::Task<RawApiResponse> MessageApi::requestAddUsefulExpressions(QString text)
{
    const QJsonObject body{{QStringLiteral("often_message"), text}};
    co_return co_await api::send(*this, oftenAddPath, body);
}

QCoro::Task<RawApiResponse> MessageApi::requestEditUsefulExpressions(qint64 id, std::optional<QString> shortcut,
                                                                     std::optional<QString> text,
                                                                     std::optional<double> sortTime)
{
    // The id and status 1 go out with every edit. Changing only the order to 2.5 adds just
    // "sort_time"; an empty text that is present is still sent, as an empty string.
    QJsonObject body{{QStringLiteral("often_message_id"), id}, {QStringLiteral("status"), 1}};
    if (text)
        body.insert(QStringLiteral("often_message"), *text);
    if (shortcut)
        body.insert(QStringLiteral("msg_keyboard"), *shortcut);
    if (sortTime)
        body.insert(QStringLiteral("sort_time"), *sortTime);
    co_return co_await api::send(*this, oftenUpdatePath, body);
}

} // namespace fendal
