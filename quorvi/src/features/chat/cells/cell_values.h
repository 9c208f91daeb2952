#pragma once

#include "model/extra_info_models.h"
#include "model/message_model.h"
#include "util/dropped_failure.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace quorvi {

// Reading the business data of a message for its cell. The server's data is checked value by
// value: a value of the wrong kind counts as absent and the other values stay.

// The message's extra information; {} when it is absent, empty or not a JSON object.
QJsonObject cellExtraInfo(const fendal::MessageModel &message);

// `map` without the values that `read` refuses: each key is tried alone.
QJsonObject keepReadable(const QJsonObject &map, const std::function<void(const QJsonObject &)> &read);

// The model `read` makes of `map`, leaving out the values it refuses; an empty model when even
// that fails.
template<typename Model>
Model readLenient(const QJsonObject &map, Model (*read)(const QJsonObject &))
{
    const QJsonObject kept = keepReadable(map, [read](const QJsonObject &one) { (void)read(one); });
    try {
        return read(kept);
    } catch (...) {
        fendal::dropFailure("readLenient");
        return Model{};
    }
}

// A number as plain decimal digits, never in exponent form: the shortest text that reads back
// as the same value ("49.5", "0.1", "1000000000000000000000").
QString plainDecimal(double value);
QString plainDecimal(qint64 value);
QString plainDecimal(const fendal::JsonNumber &value);

// An optional text or number for a row: "" when absent.
QString valueText(const std::optional<QString> &value);
QString valueText(const std::optional<qint64> &value);

} // namespace quorvi
