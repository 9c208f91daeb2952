#include "model/conversation_model.h"

#include "util/json_reader.h"
#include "util/json_text.h"
#include "util/message_time_stamp.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace fendal {

namespace {
bool nonEmpty(const std::optional<QString> &s) { return s && !s->isEmpty(); }
} // namespace

bool ConversationModel::haveDraft() const
{
    return nonEmpty(draft) || nonEmpty(draftMessage);
}

QStringList ConversationModel::avatarList() const
{
    if (!nonEmpty(avatars))
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(avatars->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    QStringList out;
    for (const QJsonValue &v : doc.array())
        out << (v.isString() ? v.toString() : jsonTextForm(v));
    return out;
}

QString ConversationModel::timeString() const
{
    qint64 token = time.value_or(0);
    if (nonEmpty(draft) && draftTime.value_or(0) > 0)
        token = *draftTime;
    if (token == 0)
        return {};
    return getMessageTimeStamp(token);
}

ChannelModel ChannelModel::fromJson(const QJsonObject &json)
{
    const JsonReader r(json, QStringLiteral("ChannelModel"));
    ChannelModel m;
    if (const auto group = r.optObject(QStringLiteral("group_info")))
        m.groupInfo = GroupModel::fromJson(*group);
    r.optString(QStringLiteral("channel")); // checked, not kept
    m.channelName = r.optString(QStringLiteral("channel_name"));
    m.type = r.optInt(QStringLiteral("type"));
    r.optInt(QStringLiteral("user_id")); // checked, not kept
    m.userUuid = r.optString(QStringLiteral("user_uuid"));
    m.remark = r.optString(QStringLiteral("remark"));
    m.avatar = r.optString(QStringLiteral("avatar"));
    m.keepDuration = r.optInt(QStringLiteral("keep_duration"));
    return m;
}

QString ChannelModel::showName() const
{
    if (type == 2 && nonEmpty(remark))
        return *remark;
    return channelName.value_or(QString());
}

ChannelStatusModel ChannelStatusModel::fromMap(const QJsonObject &map)
{
    const JsonReader r(map, QStringLiteral("ChannelStatusModel"));
    ChannelStatusModel m;
    m.channel = r.optString(QStringLiteral("channel"));
    r.optInt(QStringLiteral("join_time")); // checked, not kept
    m.lastRead = r.optInt(QStringLiteral("last_read"));
    r.optInt(QStringLiteral("unread")); // checked, not kept
    m.chRead = r.optInt(QStringLiteral("ch_read"));
    return m;
}

} // namespace fendal
