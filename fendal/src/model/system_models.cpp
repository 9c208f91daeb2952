/*
 * Reads custom emoji, version and realtime line records from JSON and writes emoji and lines back.
 * For writing, writtenForm is the one place that sets keys and their order; toJson and toJsonText
 * both start from it, so the two forms cannot drift apart.
 */
#include "model/system_models.h"

#include "util/json_reader.h"
#include "util/json_text.h"

#include <algorithm>

namespace fendal {

namespace {
// Absent and null both give nothing; any other value goes to JsonNumber. The error label names
// CustomEmojiModel, so a use for another model would report the wrong place.
std::optional<JsonNumber> optNumber(const JsonReader &r, const QString &key)
{
    const QJsonValue v = r.object().value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return JsonNumber::from(v, QStringLiteral("CustomEmojiModel.\"%1\"").arg(key));
}

QJsonValue numberJson(const std::optional<JsonNumber> &n)
{
    if (!n)
        return QJsonValue::Null;
    // Integers go through their text to a 64-bit value, because a double is exact only up to 2^53.
    if (n->isInteger())
        return QJsonValue(n->toString().toLongLong());
    return QJsonValue(n->toDouble());
}

// A missing member is written as null rather than left out, so each emoji has all its keys.
OrderedJsonObject writtenForm(const CustomEmojiModel &e)
{
    return {
        {QStringLiteral("id"), orNull(e.id)},
        {QStringLiteral("user_id"), orNull(e.userId)},
        {QStringLiteral("url"), orNull(e.url)},
        {QStringLiteral("thumb_url"), orNull(e.thumbUrl)},
        {QStringLiteral("status"), orNull(e.status)},
        {QStringLiteral("create_time"), orNull(e.createTime)},
        {QStringLiteral("update_time"), orNull(e.updateTime)},
        {QStringLiteral("height"), numberJson(e.height)},
        {QStringLiteral("width"), numberJson(e.width)},
    };
}

OrderedJsonObject writtenForm(const NetworkLink &l)
{
    return {{QStringLiteral("name"), orNull(l.name)}, {QStringLiteral("customOrigin"), orNull(l.customOrigin)}};
}

// QJsonObject keeps its keys sorted, so the order of the list is lost here; where order matters,
// the text form is needed.
QJsonObject toObject(const OrderedJsonObject &members)
{
    QJsonObject o;
    for (const auto &[key, value] : members)
        o.insert(key, value);
    return o;
}
} // namespace

CustomEmojiModel CustomEmojiModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("CustomEmojiModel"));
    CustomEmojiModel e;
    e.id = r.optInt(QStringLiteral("id"));
    e.userId = r.optInt(QStringLiteral("user_id"));
    e.url = r.optString(QStringLiteral("url"));
    e.thumbUrl = r.optString(QStringLiteral("thumb_url"));
    e.status = r.optInt(QStringLiteral("status"));
    e.createTime = r.optInt(QStringLiteral("create_time"));
    e.updateTime = r.optInt(QStringLiteral("update_time"));
    e.height = optNumber(r, QStringLiteral("height"));
    e.width = optNumber(r, QStringLiteral("width"));
    return e;
}

QJsonObject CustomEmojiModel::toJson() const
{
    return toObject(writtenForm(*this));
}

QByteArray CustomEmojiModel::toJsonText() const
{
    return orderedJsonText(writtenForm(*this));
}

void CustomEmojiModel::sortByUpdateTime(QList<CustomEmojiModel> &list)
{
    // Stable, so emoji with equal times, or with none, keep their places.
    std::stable_sort(list.begin(), list.end(), [](const CustomEmojiModel &a, const CustomEmojiModel &b) {
        // With a time missing, a goes first only if it alone has one. Two without a time compare
        // as equal, which the sort needs for a consistent order.
        if (!a.updateTime || !b.updateTime)
            return a.updateTime.has_value() && !b.updateTime.has_value();
        return *a.updateTime > *b.updateTime;
    });
}

QByteArray CustomEmojiModel::listToJsonText(const QList<CustomEmojiModel> &list)
{
    QByteArray text("[");
    // The comma goes before each item but the first, so an empty list gives "[]".
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            text += ',';
        text += list.at(i).toJsonText();
    }
    text += ']';
    return text;
}

VersionModel VersionModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("VersionModel"));
    VersionModel v;
    // Read from the object directly, as the typed readers would insist on one JSON kind.
    v.isMustUpdate = jsonTextForm(json.value(QStringLiteral("is_must_update")));
    (void)r.optString(QStringLiteral("description"));
    v.downloadUrl = r.optString(QStringLiteral("download_url"));
    v.appVersion = r.optString(QStringLiteral("app_version"));
    return v;
}

NetworkLink NetworkLink::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("NetworkLink"));
    // Filled by position: both members are texts, so a swapped order would still compile.
    return {r.optString(QStringLiteral("name")), r.optString(QStringLiteral("customOrigin"))};
}

QJsonObject NetworkLink::toJson() const
{
    return toObject(writtenForm(*this));
}

QByteArray NetworkLink::toJsonText() const
{
    return orderedJsonText(writtenForm(*this));
}

} // namespace fendal
