#include "model/child_account_model.h"

#include "model/account_fields_p.h"

#include "util/json_reader.h"
#include "util/json_text.h"

namespace fendal {

namespace {
OrderedJsonObject members(const ChildAccountModel &m)
{
    return {
        {QStringLiteral("userId"), orNull(m.userId)},
        {QStringLiteral("random_uid"), orNull(m.randomUid)},
        {QStringLiteral("userUUid"), orNull(m.userUUid)},
        {QStringLiteral("nickName"), orNull(m.nickName)},
        {QStringLiteral("avatar"), orNull(m.avatar)},
        {QStringLiteral("channelName"), orNull(m.channelName)},
        {QStringLiteral("sex"), orNull(m.sex)},
        {QStringLiteral("token"), orNull(m.token)},
        {QStringLiteral("randomNo"), orNull(m.randomNo)},
        {QStringLiteral("retpwd"), orNull(m.retpwd)},
        {QStringLiteral("area"), orNull(m.area)},
        {QStringLiteral("phone"), orNull(m.phone)},
        {QStringLiteral("open_wallet"), orNull(m.openWallet)},
        {QStringLiteral("open_voice"), orNull(m.openVoice)},
        {QStringLiteral("email"), orNull(m.email)},
        {QStringLiteral("screen_time"), orNull(m.screenTime)},
        {QStringLiteral("user_type"), orNull(m.userType)},
        {QStringLiteral("modify_name_times"), orNull(m.modifyNameTimes)},
        {QStringLiteral("unread_count"), orNull(m.unreadCount)},
        {QStringLiteral("support_type"), orNull(m.supportType)},
        {QStringLiteral("support_club_id"), orNull(m.supportClubId)},
    };
}
}

ChildAccountModel ChildAccountModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ChildAccountModel"));
    ChildAccountModel m;
    detail::readAccountFields(r, json, m);
    m.openVoice = jsonTextForm(json.value(QStringLiteral("open_voice")));
    m.unreadCount = r.optInt(QStringLiteral("unread_count"));
    return m;
}

QJsonObject ChildAccountModel::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : members(*this))
        o.insert(key, value);
    return o;
}

QByteArray ChildAccountModel::toJsonText() const
{
    return orderedJsonText(members(*this));
}

} // namespace fendal
