/*
 * Converts a login record between typed members and JSON. Reading goes member by member in
 * fromJson, which also takes in the list of child accounts. Both writers draw on the same table in
 * members, so they agree on keys and values; the child list is not part of that table.
 */
#include "user/login_model.h"

#include "util/json_reader.h"
#include "util/json_text.h"

#include <QJsonArray>

namespace fendal {

namespace {
// An unset member becomes JSON null instead of being left out, so its key stays in the output: an
// unset sex is written as "sex": null.
template<typename T>
QJsonValue orNull(const std::optional<T> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// A new member needs an entry here and a line in fromJson under the same key, or it is lost in one
// direction.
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
    // This value goes past the typed reader: jsonTextForm gets the raw QJsonValue, which is
    // Undefined when the key is absent.
    m.openWallet = jsonTextForm(json.value(QStringLiteral("open_wallet")));
    m.email = r.optString(QStringLiteral("email"));
    m.screenTime = r.optInt(QStringLiteral("screen_time"));
    m.userType = r.optInt(QStringLiteral("user_type"));
    m.modifyNameTimes = r.optInt(QStringLiteral("modify_name_times"));
    m.supportType = r.optInt(QStringLiteral("support_type"));
    m.supportClubId = r.optInt(QStringLiteral("support_club_id"));
    m.voiceCallOn = r.optInt(QStringLiteral("voice_call_on"));

    // Anything but a list (an object, a text) is ignored; the items of a list must be objects.
    const QJsonValue children = json.value(QStringLiteral("child_users"));
    // An empty array still assigns an empty list; without an array childUsers keeps its initial
    // value.
    if (children.isArray()) {
        QList<ChildAccountModel> list;
        const QJsonArray items = children.toArray();
        list.reserve(items.size());
        // The index becomes part of the name handed to toObject, so the second item is called
        // LoginModel."child_users"[1].
        for (qsizetype i = 0; i < items.size(); ++i)
            list.append(ChildAccountModel::fromJson(
                JsonReader::toObject(items.at(i), QStringLiteral("LoginModel.\"child_users\"[%1]").arg(i))));
        m.childUsers = std::move(list);
    }
    return m;
}

QJsonObject LoginModel::toJson() const
{
    QJsonObject o;
    for (const auto &[key, value] : members(*this))
        o.insert(key, value);
    return o;
}

QByteArray LoginModel::toJsonText() const
{
    // Works from the table and not from toJson(), because QJsonObject sorts its keys: there "area"
    // would come first, while the table starts with "userId".
    return orderedJsonText(members(*this));
}

} // namespace fendal
