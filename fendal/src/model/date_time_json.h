#pragma once

#include "util/json_reader.h"

#include <QDateTime>
#include <QJsonValue>
#include <optional>

namespace fendal {

// Date-times that the server sends as ISO 8601 texts ("2024-05-01 10:20:30" is taken too). A text
// without zone is local time; one with a zone is converted to local time. Text that is no
// date-time throws JsonTypeError.
std::optional<QDateTime> optLocalDateTime(const JsonReader &r, const QString &key);
QDateTime parseLocalDateTime(const QString &text, const QString &where);

// The written form: the local time as ISO 8601 without zone designator, to the millisecond
// ("2024-05-01T10:20:30.000"); JSON null for none.
QJsonValue localDateTimeJson(const std::optional<QDateTime> &time);

} // namespace fendal
