/*
 * Helpers that turn caller values into request JSON and check the `data` value of a reply.
 * Requests leave through `send`; once its task is awaited, callers unwrap the reply with the
 * readers below, which treat a missing value as empty, as an error or as nothing.
 */
#include "network/api/api_support.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "exception/im_error.h"
#include "network/base_api.h"
#include "util/detached.h"
#include "util/secret_mask.h"

namespace fendal::api {

QCoro::Task<RawApiResponse> send(BaseApi &api, const QString &path, const QJsonValue &body,
                                 CancelHandlePtr cancelToken, bool cache)
{
    PostOptions options;
    options.data = body;
    options.cancelToken = std::move(cancelToken);
    if (cache)
        options.cachePolicy = RequestCachePolicy::ReturnCacheDataAndLoadData;
    return api.callApi(api.post(path, std::move(options)));
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    // A present but empty text goes through the other overload and becomes null too, so the server
    // cannot tell the two apart.
    return text ? textOrNull(*text) : QJsonValue(QJsonValue::Null);
}

QJsonArray intArray(const QList<qint64> &values)
{
    QJsonArray array;
    for (qint64 v : values)
        array.append(v);
    return array;
}

QJsonObject dataObject(const std::optional<QJsonValue> &data)
{
    if (!data || data->isNull() || data->isUndefined())
        return {};
    return JsonReader::toObject(*data, QStringLiteral("data"));
}

QJsonObject requiredDataObject(const std::optional<QJsonValue> &data)
{
    if (!data || data->isNull() || data->isUndefined())
        throw JsonTypeError(QStringLiteral("data: missing"));
    return JsonReader::toObject(*data, QStringLiteral("data"));
}

std::optional<QJsonArray> arrayIfList(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    // A missing key reads as undefined, which is no array, so it leaves here as well. An empty
    // array passes, so the caller can tell "no list" from "list without entries".
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}


} // namespace fendal::api
