/*
 * Covers app-wide requests: network list, version, feedback, user settings, custom emoji and
 * notification messages. Most return the raw reply, while the notification list is parsed into
 * models. The emoji list is incremental in two steps: the caller reads the saved time with
 * getCustomEmojiListRequestTime(), passes it as `from` for each page, and a short page then saves
 * the new time.
 */
#include "network/api/system_api.h"

#include "context/instance_context.h"
#include "network/incremental_sync.h"

namespace fendal {

using api::readReply;

SystemApi::SystemApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<RawApiResponse> SystemApi::getNetworkList(QString userId, CancelHandlePtr cancelToken)
{
    // The id arrives as text but is sent as an integer; feedback() sends its user id as text.
    const QJsonObject body{{QStringLiteral("userId"), parseDecimal(userId, QStringLiteral("userId"))}};
    co_return co_await api::send(*this, networkLinkPath, body, std::move(cancelToken), true);
}

QCoro::Task<RawApiResponse> SystemApi::getAppVersionInfo(QJsonObject body)
{
    co_return co_await api::send(*this, appVersionPath, body);
}

QCoro::Task<RawApiResponse> SystemApi::feedback(CancelHandlePtr cancelToken, QString content, QString description,
                                                QString userId)
{
    const QJsonObject body{{QStringLiteral("user_id"), userId},
                           {QStringLiteral("description"), description},
                           {QStringLiteral("log_url"), QStringLiteral("fileUrl")},
                           {QStringLiteral("content"), content}};
    co_return co_await api::send(*this, reportPath, body, std::move(cancelToken));
}

QCoro::Task<RawApiResponse> SystemApi::requestCustomEmojiList(qint64 from, qint64 offset)
{
    // getCustomEmojiListRequestTime() reads under this same key, so the two must change together
    // or the saved time would no longer be found.
    const IncrementalSync sync(context, customEmojiListPath, IncrementalSync::WithoutTime::saveNothing,
                               QStringLiteral("SystemApi requestCustomEmojiList"));
    const QJsonObject body{{QStringLiteral("limit"), emojiPageSize},
                           {QStringLiteral("offset"), offset},
                           {QStringLiteral("from"), from}};
    RawApiResponse response = co_await api::send(*this, customEmojiListPath, body);
    const auto [size, time] = readReply(context, [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        // A missing list counts as 0 entries, and so as a short page.
        const qsizetype count = r.optArray(QStringLiteral("list")).value_or(QJsonArray()).size();
        return std::pair{count, r.optInt(QStringLiteral("time"))};
    });
    // A full page leaves the time alone, since more pages may follow under the same `from`. The
    // save is awaited here, not detached, so it has finished before the caller gets the reply and
    // can ask for the time again.
    if (size < emojiPageSize)
        co_await sync.complete(time);
    co_return response;
}

QCoro::Task<std::optional<qint64>> SystemApi::getCustomEmojiListRequestTime()
{
    // The temporary sync object lives until the end of the full co_return expression, so it
    // outlasts the suspension in savedTime().
    co_return co_await IncrementalSync(context, customEmojiListPath, IncrementalSync::WithoutTime::saveNothing,
                                       QStringLiteral("SystemApi getCustomEmojiListRequestTime"))
        .savedTime();
}

QCoro::Task<RawApiResponse> SystemApi::addEmoji(QString url, QString thumbUrl, qint64 width, qint64 height)
{
    const QJsonObject body{{QStringLiteral("url"), url},
                           {QStringLiteral("thumb_url"), thumbUrl},
                           {QStringLiteral("width"), width},
                           {QStringLiteral("height"), height}};
    co_return co_await api::send(*this, customEmojiAddPath, body);
}

QCoro::Task<RawApiResponse> SystemApi::getUserConfig(QJsonObject body)
{
    co_return co_await api::send(*this, userConfigPath, body);
}

QJsonValue SystemApi::notifyListLang(const PlatformLocale &locale)
{
    // With no country known, "lang" stays in the body as null.
    if (!locale.countryCode)
        return QJsonValue::Null;
    // Withdrawn country codes are swapped for their successors and others pass through unchanged:
    // "ZR" gives "CD", "FR" stays "FR". The lookup is case-sensitive, so "zr" would not be
    // replaced. The table is built once, on the first call that gets here.
    static const QHash<QString, QString> replaced{
        {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")}};
    return replaced.value(*locale.countryCode, *locale.countryCode);
}

QCoro::Task<QList<NotifyListItemModel>> SystemApi::queryExpandMessageGroupMsgList()
{
    // Despite its key, "lang" carries a country code. The locale is read on each call, not kept
    // from an earlier one.
    const QJsonObject body{{QStringLiteral("lang"), notifyListLang(LocaleUtil::localeFromPlatform())}};
    const RawApiResponse response = co_await api::send(*this, groupMsgListPath, body);
    co_return readReply(context, [&] {
        const JsonReader r(api::dataObject(response.data), QStringLiteral("data"));
        // A reply without "list" gives an empty result, the same as a list with no entries.
        return api::mapObjects<NotifyListItemModel>(r.optArray(QStringLiteral("list")).value_or(QJsonArray()),
                                                    &NotifyListItemModel::fromJson, QStringLiteral("data.list"));
    });
}

QCoro::Task<RawApiResponse> SystemApi::expandMessageProcess(qint64 messageId, qint64 process)
{
    const QJsonObject body{{QStringLiteral("message_id"), messageId}, {QStringLiteral("process"), process}};
    co_return co_await api::send(*this, processPath, body);
}

} // namespace fendal
