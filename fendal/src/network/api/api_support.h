#pragma once

#include "context/login_scope.h"
#include "network/api_response.h"
#include "network/reply_failure_log.h"
#include "util/cancel_token.h"
#include "util/decimal_text.h"
#include "util/json_reader.h"

#include <QCoroTask>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace fendal {

class BaseApi;
class InstanceContext;

namespace api {

// Posts `body` to `path` and reads the envelope (BaseApi::post, then BaseApi::callApi). `cache`
// sends the cache wish ReturnCacheDataAndLoadData. An undefined body sends no body at all.
// (A plain function: coroutines pass it named values, never braced temporaries.)
QCoro::Task<RawApiResponse> send(BaseApi &api, const QString &path, const QJsonValue &body,
                                 CancelHandlePtr cancelToken = {}, bool cache = false);

// Optional remarks travel as JSON null when empty.
QJsonValue textOrNull(const QString &text);
QJsonValue textOrNull(const std::optional<QString> &text);
QJsonArray intArray(const QList<qint64> &values);

// The reply's "data" as an object: an empty one when absent or null, JsonTypeError for another kind.
QJsonObject dataObject(const std::optional<QJsonValue> &data);
// The reply's "data" as an object that must be there.
QJsonObject requiredDataObject(const std::optional<QJsonValue> &data);
// `map[key]` when it is an array; nothing when absent or of another kind (lists that may be missing).
std::optional<QJsonArray> arrayIfList(const QJsonObject &map, const QString &key);

// Parses every entry of `list` as an object with `parse`; an entry of another kind throws.
template<typename T>
QList<T> mapObjects(const QJsonArray &list, const std::function<T(const QJsonObject &)> &parse, const QString &where)
{
    QList<T> out;
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        out << parse(JsonReader::toObject(list.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
    return out;
}

// Reading a successful reply can still fail on data of the wrong kind: such a failure is logged
// the way the pipeline logs its own and passed on.
template<typename F>
auto readReply(InstanceContext *context, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (...) {
        logReplyFailure(context, std::current_exception());
        throw;
    }
}

} // namespace api
} // namespace fendal
