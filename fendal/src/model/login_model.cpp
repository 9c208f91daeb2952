/*
 * Reads an account record from JSON and writes it back as an object or as text. Both writers draw
 * on one key list, members(), so a field added there shows up in both. Reading fills most fields
 * through readAccountFields(), then adds voice_call_on and the child accounts, which are read but
 * not written back.
 */
#include "model/login_model.h"

#include "model/account_fields_p.h"

#include "util/json_reader.h"
#include "util/json_text.h"

#include <QJsonArray>

namespace fendal {

namespace {
// The order of this list is the key order of toJsonText(), so moving an entry changes the text but
// not the content of toJson().
OrderedJsonObject members(const LoginModel &m)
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
        {QStringLiteral("email"), orNull(m.email)},
        {QStringLiteral("screen_time"), orNull(m.screenTime)},
        {QStringLiteral("user_type"), orNull(m.userType)},
        {QStringLiteral("modify_name_times"), orNull(m.modifyNameTimes)},
        {QStringLiteral("support_type"), orNull(m.supportType)},
        {QStringLiteral("support_club_id"), orNull(m.supportClubId)},
        {QStringLiteral("voice_call_on"), orNull(m.voiceCallOn)},
    };
}
}

LoginModel LoginModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("LoginModel"));
    LoginModel m;
    detail::readAccountFields(r, json, m);
    m.voiceCallOn = r.optInt(QStringLiteral("voice_call_on"));

    // Anything but a list (an object, a text) is ignored; the items of a list must be objects.
    const QJsonValue children = json.value(QStringLiteral("child_users"));
    if (children.isArray()) {
        QList<ChildAccountModel> list;
        const QJsonArray items = children.toArray();
        list.reserve(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            list.append(ChildAccountModel::fromJson(
                JsonReader::toObject(items.at(i), QStringLiteral("LoginModel.\"child_users\"[%1]").arg(i))));
        // An empty JSON array also gets here, so childUsers is then an empty list and not null. A
        // bad item throws before this line, so a partly filled list is not kept.
        m.childUsers = std::move(list);
    }
    return m;
}

QJsonObject LoginModel::toJson() const
{
    // QJsonObject keeps its keys sorted, so the order of members() is lost here.
    QJsonObject o;
    for (const auto &[key, value] : members(*this))
        o.insert(key, value);
    return o;
}

QByteArray LoginModel::toJsonText() const
{
    return orderedJsonText(members(*this));
}

} // namespace fendal
