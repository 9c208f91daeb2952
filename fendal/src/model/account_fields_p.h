#pragma once

#include "util/json_reader.h"
#include "util/json_text.h"

namespace fendal::detail {

// The account fields that the login record and a child-account record share, read the same
// strict way ("open_wallet" keeps the text form of whatever it holds).
template<typename Model>
void readAccountFields(const JsonReader &r, const QJsonObject &json, Model &m)
{
    m.userId = r.optInt(QStringLiteral("userId"));
    m.randomUid = r.optInt(QStringLiteral("random_uid"));
    m.userUUid = r.optString(QStringLiteral("userUUid"));
    m.nickName = r.optString(QStringLiteral("nickName"));
    m.avatar = r.optString(QStringLiteral("avatar"));
    m.channelName = r.optString(QStringLiteral("channelName"));
    m.sex = r.optInt(QStringLiteral("sex"));
    m.token = r.optString(QStringLiteral("token"));
    m.randomNo = r.optString(QStringLiteral("randomNo"));
    m.retpwd = r.optInt(QStringLiteral("retpwd"));
    m.area = r.optString(QStringLiteral("area"));
    m.phone = r.optString(QStringLiteral("phone"));
    m.openWallet = jsonTextForm(json.value(QStringLiteral("open_wallet")));
    m.email = r.optString(QStringLiteral("email"));
    m.screenTime = r.optInt(QStringLiteral("screen_time"));
    m.userType = r.optInt(QStringLiteral("user_type"));
    m.modifyNameTimes = r.optInt(QStringLiteral("modify_name_times"));
    m.supportType = r.optInt(QStringLiteral("support_type"));
    m.supportClubId = r.optInt(QStringLiteral("support_club_id"));
}

} // namespace fendal::detail
