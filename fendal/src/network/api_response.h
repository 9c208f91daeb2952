#pragma once

#include "util/json_reader.h"

#include <QJsonObject>
#include <QJsonValue>
#include <functional>
#include <optional>

namespace fendal {

// Turns the envelope's "data" into the caller's type; throws (JsonTypeError) for another kind.
template<typename T>
using DataConverter = std::function<T(const QJsonValue &)>;

// The server's reply envelope {"status", "msg", "data"}; status 0 is success.
template<typename T>
struct ApiResponse {
    std::optional<qint64> status;
    std::optional<QString> msg;
    std::optional<T> data; // absent for a missing or null "data"

    // Reads the three keys; a status or msg of the wrong kind throws JsonTypeError.
    static ApiResponse fromJson(const QJsonObject &map, const DataConverter<T> &convert)
    {
        const JsonReader r(map, QStringLiteral("response"));
        ApiResponse response;
        response.status = r.optInt(QStringLiteral("status"));
        response.msg = r.optString(QStringLiteral("msg"));
        const QJsonValue data = map.value(QStringLiteral("data"));
        if (!data.isNull() && !data.isUndefined())
            response.data = convert(data);
        return response;
    }

    // The same envelope with its data converted to another type.
    template<typename U>
    ApiResponse<U> convert(const DataConverter<U> &converter) const
        requires std::is_same_v<T, QJsonValue>
    {
        ApiResponse<U> response;
        response.status = status;
        response.msg = msg;
        if (data && !data->isNull() && !data->isUndefined())
            response.data = converter(*data);
        return response;
    }

    QJsonObject toJson(const std::function<QJsonValue(const T &)> &dataToJson) const
    {
        QJsonObject map;
        map.insert(QStringLiteral("status"), status ? QJsonValue(*status) : QJsonValue());
        map.insert(QStringLiteral("msg"), msg ? QJsonValue(*msg) : QJsonValue());
        map.insert(QStringLiteral("data"), data ? dataToJson(*data) : QJsonValue());
        return map;
    }
};

using RawApiResponse = ApiResponse<QJsonValue>;

// Converters for the common kinds of "data".
inline QJsonValue dataAsValue(const QJsonValue &v) { return v; }
inline QJsonObject dataAsObject(const QJsonValue &v) { return JsonReader::toObject(v, QStringLiteral("data")); }
inline QJsonArray dataAsArray(const QJsonValue &v) { return JsonReader::toArray(v, QStringLiteral("data")); }
inline QString dataAsString(const QJsonValue &v) { return JsonReader::toString(v, QStringLiteral("data")); }
inline qint64 dataAsInt(const QJsonValue &v) { return JsonReader::toInt(v, QStringLiteral("data")); }
inline bool dataAsBool(const QJsonValue &v) { return JsonReader::toBool(v, QStringLiteral("data")); }
inline double dataAsDouble(const QJsonValue &v) { return JsonReader::toDouble(v, QStringLiteral("data")); }

} // namespace fendal
