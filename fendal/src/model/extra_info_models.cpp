#include "model/extra_info_models.h"

#include "util/json_reader.h"

namespace fendal {

JsonNumber JsonNumber::from(const QJsonValue &value, const QString &where)
{
    const double d = JsonReader::toDouble(value, where);
    if (JsonReader::isIntegral(value))
        return JsonNumber(value.toInteger());
    return JsonNumber(d);
}

double JsonNumber::toDouble() const
{
    return isInteger() ? double(std::get<qint64>(m_value)) : std::get<double>(m_value);
}

QString JsonNumber::toString() const
{
    return isInteger() ? QString::number(std::get<qint64>(m_value))
                       : QString::number(std::get<double>(m_value), 'g', 17);
}

namespace {
std::optional<JsonNumber> optNumber(const JsonReader &r, const QString &key, const QString &context)
{
    const QJsonValue v = r.object().value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return JsonNumber::from(v, QStringLiteral("%1.\"%2\"").arg(context, key));
}
} // namespace

EISearchAccountApplyResult EISearchAccountApplyResult::fromJson(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("EISearchAccountApplyResult"));
    return {r.optInt(QStringLiteral("add_count")), r.optInt(QStringLiteral("status"))};
}

EITribeInvalidOrder EITribeInvalidOrder::fromJson(const QJsonObject &map)
{
    const QString context = QStringLiteral("EITribeInvalidOrder");
    const JsonReader r(map, context);
    return {r.optString(QStringLiteral("to_name")), r.optString(QStringLiteral("from")),
            r.optString(QStringLiteral("to")), r.optInt(QStringLiteral("timestamp")),
            optNumber(r, QStringLiteral("value"), context)};
}

EIOrderStatusChange EIOrderStatusChange::fromJson(const QJsonObject &map)
{
    const QString context = QStringLiteral("EIOrderStatusChange");
    const JsonReader r(map, context);
    return {r.optString(QStringLiteral("order_no")),       r.optInt(QStringLiteral("status")),
            optNumber(r, QStringLiteral("amount"), context), r.optString(QStringLiteral("user_info")),
            r.optString(QStringLiteral("pay_type_name")),  r.optInt(QStringLiteral("create_time")),
            r.optInt(QStringLiteral("update_time"))};
}

EIPokerBotNormalWarning EIPokerBotNormalWarning::fromJson(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("EIPokerBotNormalWarning"));
    return {r.optString(QStringLiteral("room_name")), r.optInt(QStringLiteral("room_id")),
            r.optString(QStringLiteral("user_name")), r.optInt(QStringLiteral("user_rid")),
            r.optInt(QStringLiteral("error_time"))};
}

EIPokerBotCriticalWarning EIPokerBotCriticalWarning::fromJson(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("EIPokerBotCriticalWarning"));
    return {r.optInt(QStringLiteral("bot_count")), r.optInt(QStringLiteral("error_count")),
            r.optInt(QStringLiteral("error_percent"))};
}

EIMatchRechargeOrder EIMatchRechargeOrder::fromJson(const QJsonObject &map)
{
    const QString context = QStringLiteral("EIMatchRechargeOrder");
    const JsonReader r(map, context);
    return {r.optString(QStringLiteral("user_info")),        optNumber(r, QStringLiteral("amount"), context),
            optNumber(r, QStringLiteral("pay_price"), context), r.optString(QStringLiteral("type_name")),
            r.optString(QStringLiteral("order_no")),         r.optInt(QStringLiteral("timestamp"))};
}

EIMatchWithdrawOrder EIMatchWithdrawOrder::fromJson(const QJsonObject &map)
{
    const QString context = QStringLiteral("EIMatchWithdrawOrder");
    const JsonReader r(map, context);
    return {r.optString(QStringLiteral("user_info")),        optNumber(r, QStringLiteral("amount"), context),
            optNumber(r, QStringLiteral("pay_price"), context), r.optString(QStringLiteral("type_name")),
            r.optString(QStringLiteral("order_no")),         r.optInt(QStringLiteral("timestamp")),
            r.optString(QStringLiteral("address"))};
}

} // namespace fendal
