#include "model/notify_list_models.h"

#include "util/json_reader.h"

namespace fendal {

namespace {
// ISO 8601 text to local time; a text without zone is local already.
std::optional<QDateTime> optDateTime(const JsonReader &r, const QString &key)
{
    std::optional<QString> text = r.optString(key);
    if (!text)
        return std::nullopt;
    QString iso = *text;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        throw JsonTypeError(QStringLiteral("%1: \"%2\" is no date-time").arg(key, *text));
    return time.toLocalTime();
}
} // namespace

NotifyMessageContentModel NotifyMessageContentModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("NotifyMessageContentModel"));
    NotifyMessageContentModel m;
    m.userNickname = r.optString(QStringLiteral("user_nickname"));
    m.userId = r.optString(QStringLiteral("user_id"));
    m.userRandomId = r.optString(QStringLiteral("user_random_id"));
    m.userAvatar = r.optString(QStringLiteral("user_avatar"));
    m.contentA = r.optString(QStringLiteral("content_a"));
    m.contentB = r.optString(QStringLiteral("content_b"));
    m.contentC = r.optString(QStringLiteral("content_c"));
    m.clubId = r.optString(QStringLiteral("club_id"));
    m.clubRandomId = r.optString(QStringLiteral("club_random_id"));
    m.clubAvatar = r.optString(QStringLiteral("club_avatar"));
    m.clubName = r.optString(QStringLiteral("club_name"));
    m.gameId = r.optString(QStringLiteral("game_id"));
    m.gameName = r.optString(QStringLiteral("game_name"));
    m.gameType = r.optString(QStringLiteral("game_type"));
    m.description = r.optString(QStringLiteral("description"));
    return m;
}

NotifyMessageModel NotifyMessageModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("NotifyMessageModel"));
    NotifyMessageModel m;
    m.id = r.optInt(QStringLiteral("id"));
    m.userId = r.optInt(QStringLiteral("user_id"));
    m.lang = r.optString(QStringLiteral("lang"));
    m.messageTemplte = r.optInt(QStringLiteral("message_templte"));
    m.groupId = r.optInt(QStringLiteral("group_id"));
    if (const auto content = r.optObject(QStringLiteral("message_content")))
        m.messageContent = NotifyMessageContentModel::fromJson(*content);
    m.status = r.optInt(QStringLiteral("status"));
    m.rejectButton = r.optInt(QStringLiteral("reject_button"));
    m.agreeButton = r.optInt(QStringLiteral("agree_button"));
    m.createTime = optDateTime(r, QStringLiteral("create_time"));
    m.updateTime = optDateTime(r, QStringLiteral("update_time"));
    return m;
}

NotifyListItemModel NotifyListItemModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("NotifyListItemModel"));
    NotifyListItemModel m;
    m.id = r.optInt(QStringLiteral("id"));
    m.userId = r.optInt(QStringLiteral("user_id"));
    m.messageTemplte = r.optInt(QStringLiteral("message_templte"));
    m.lang = r.optString(QStringLiteral("lang"));
    m.groupTitle = r.optString(QStringLiteral("group_title"));
    m.iconUrl = r.optString(QStringLiteral("icon_url"));
    m.groupCode = r.optString(QStringLiteral("group_code"));
    m.status = r.optInt(QStringLiteral("status"));
    m.psort = r.optInt(QStringLiteral("psort"));
    m.description = r.optString(QStringLiteral("description"));
    m.createTime = optDateTime(r, QStringLiteral("create_time"));
    m.updateTime = optDateTime(r, QStringLiteral("update_time"));
    if (const auto messages = r.optArray(QStringLiteral("messageg_info"))) {
        for (qsizetype i = 0; i < messages->size(); ++i)
            m.messagegInfo << NotifyMessageModel::fromJson(
                JsonReader::toObject(messages->at(i), QStringLiteral("NotifyListItemModel.messageg_info[%1]").arg(i)));
    }
    return m;
}

} // namespace fendal
