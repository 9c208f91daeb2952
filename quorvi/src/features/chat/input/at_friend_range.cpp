/*
 * Converts one mention to and from JSON and formats it as readable text. Both directions use the
 * same three keys, so a renamed key must change in both. Reading needs all three parts and turns a
 * JsonTypeError from the user map into null.
 */
#include "features/chat/input/at_friend_range.h"

#include "util/json_reader.h"

#include <QJsonValue>
#include <cmath>
#include <limits>

namespace quorvi {

namespace {
// An integral JSON number within int, else null.
std::optional<int> intOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // The range test must come before the cast below, since converting a double outside int is
    // undefined behaviour in C++.
    if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(d);
}
} // namespace

QJsonObject AtFriendRange::toJson() const
{
    return {{QStringLiteral("friend"), friendUser.toJson()}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

std::optional<AtFriendRange> AtFriendRange::fromJson(const QJsonObject &json)
{
    const QJsonValue user = json.value(QStringLiteral("friend"));
    const std::optional<int> start = intOf(json.value(QStringLiteral("start")));
    const std::optional<int> end = intOf(json.value(QStringLiteral("end")));
    // The offsets are not compared with each other or with a text: start 5 with end 2 passes here.
    if (!user.isObject() || !start || !end)
        return std::nullopt;
    try {
        return AtFriendRange{fendal::UserModel::fromMap(user.toObject()), *start, *end};
    } catch (const fendal::JsonTypeError &) {
        // A user map of the wrong shape: not a mention.
        return std::nullopt;
    }
}

QString AtFriendRange::toString() const
{
    return QStringLiteral("[@%1 (%2-%3)]").arg(friendUser.nickName).arg(start).arg(end);
}

} // namespace quorvi
