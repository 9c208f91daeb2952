/*
 * Reads a pinned-message record from JSON and writes it out under partly different keys: "_p",
 * "user_id" and "msg" come in, "pubServerTime", "userId" and "message" go out. The output is
 * therefore not input for fromJson.
 */
#include "model/pin_message_model.h"

#include "model/object_id.h"
#include "util/json_reader.h"
#include "util/json_text.h"

namespace fendal {

namespace {
OrderedJsonObject writtenForm(const PinMessageModel &pin)
{
    return {
        {QStringLiteral("id"), orNull(pin.id)},
        {QStringLiteral("channel"), orNull(pin.channel)},
        {QStringLiteral("pubServerTime"), orNull(pin.pubTimeServer)},
        {QStringLiteral("userId"), orNull(pin.userId)},
        {QStringLiteral("isDeleted"), orNull(pin.isDeleted)},
        {QStringLiteral("update_time"), orNull(pin.updateTime)},
        {QStringLiteral("message"), pin.message ? QJsonValue(pin.message->toJson()) : QJsonValue(QJsonValue::Null)},
    };
}
} // namespace

PinMessageModel PinMessageModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("PinMessageModel"));
    PinMessageModel pin;
    // The id is made here and not taken from the JSON, so parsing the same record twice gives two
    // different ids. It cannot serve to recognise a pin across reads.
    pin.id = newObjectId();
    pin.channel = r.optString(QStringLiteral("channel"));
    pin.pubTimeServer = r.optInt(QStringLiteral("_p"));
    pin.userId = r.optInt(QStringLiteral("user_id"));
    pin.isDeleted = r.optInt(QStringLiteral("is_deleted"));
    pin.updateTime = r.optInt(QStringLiteral("update_time"));
    // Without a "msg" object the message stays null, and writtenForm then writes null for it.
    if (const std::optional<QJsonObject> msg = r.optObject(QStringLiteral("msg")))
        pin.message = MessageModel::fromJson(*msg);
    return pin;
}

QJsonObject PinMessageModel::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : writtenForm(*this))
        o.insert(key, value);
    return o;
}

QByteArray PinMessageModel::toJsonText() const
{
    return orderedJsonText(writtenForm(*this));
}

} // namespace fendal
