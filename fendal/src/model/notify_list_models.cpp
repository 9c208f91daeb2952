/*
 * Reads platform notification groups from JSON, writes them back, and derives the texts and row
 * positions for showing them. Parsing is nested: a group reads its messages and a message reads
 * its content, so one value of the wrong kind deep inside fails the whole group. For writing, one
 * writtenForm per type lists the keys in order, and both toJson and toJsonText start from it. A
 * fixed table ties template codes to NotificationMessageType, and the message texts and the group
 * layout both look their codes up there.
 */
#include "model/notify_list_models.h"

#include "model/date_time_json.h"
#include "util/json_reader.h"
#include "util/json_text.h"

#include <QJsonArray>

namespace fendal {

namespace {
std::optional<QDateTime> optDateTime(const JsonReader &r, const QString &key)
{
    return optLocalDateTime(r, key);
}

// QJsonObject keeps its members sorted by key, so the order given by writtenForm is lost here. A
// caller to whom the order matters needs toJsonText instead.
QJsonObject toObject(const OrderedJsonObject &members)
{
    QJsonObject o;
    for (const auto &[key, value] : members)
        o.insert(key, value);
    return o;
}

// The keys here must be kept in step with fromJson by hand: a member added on one side alone is
// lost when a record is written and read again. Absent members are written as null, so the set of
// keys does not depend on the data.
OrderedJsonObject writtenForm(const NotifyMessageContentModel &c)
{
    return {
        {QStringLiteral("user_nickname"), orNull(c.userNickname)},
        {QStringLiteral("user_id"), orNull(c.userId)},
        {QStringLiteral("user_random_id"), orNull(c.userRandomId)},
        {QStringLiteral("user_avatar"), orNull(c.userAvatar)},
        {QStringLiteral("content_a"), orNull(c.contentA)},
        {QStringLiteral("content_b"), orNull(c.contentB)},
        {QStringLiteral("content_c"), orNull(c.contentC)},
        {QStringLiteral("club_id"), orNull(c.clubId)},
        {QStringLiteral("club_random_id"), orNull(c.clubRandomId)},
        {QStringLiteral("club_avatar"), orNull(c.clubAvatar)},
        {QStringLiteral("club_name"), orNull(c.clubName)},
        {QStringLiteral("game_id"), orNull(c.gameId)},
        {QStringLiteral("game_name"), orNull(c.gameName)},
        {QStringLiteral("game_type"), orNull(c.gameType)},
        {QStringLiteral("description"), orNull(c.description)},
    };
}

// A message without content writes null under "message_content", while content whose texts are all
// absent writes an object full of nulls, so the two cases stay distinct in the output.
OrderedJsonObject writtenForm(const NotifyMessageModel &m)
{
    return {
        {QStringLiteral("id"), orNull(m.id)},
        {QStringLiteral("user_id"), orNull(m.userId)},
        {QStringLiteral("lang"), orNull(m.lang)},
        {QStringLiteral("message_templte"), orNull(m.messageTemplte)},
        {QStringLiteral("group_id"), orNull(m.groupId)},
        {QStringLiteral("message_content"),
         m.messageContent ? QJsonValue(m.messageContent->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), orNull(m.status)},
        {QStringLiteral("reject_button"), orNull(m.rejectButton)},
        {QStringLiteral("agree_button"), orNull(m.agreeButton)},
        {QStringLiteral("create_time"), localDateTimeJson(m.createTime)},
        {QStringLiteral("update_time"), localDateTimeJson(m.updateTime)},
    };
}

OrderedJsonObject writtenForm(const NotifyListItemModel &g)
{
    QJsonArray messages;
    for (const NotifyMessageModel &m : g.messagegInfo)
        messages.append(m.toJson());
    // The odd spellings "message_templte" and "messageg_info" are the ones fromJson reads.
    // Correcting them on one side alone would drop those values when the output is read back.
    return {
        {QStringLiteral("id"), orNull(g.id)},
        {QStringLiteral("user_id"), orNull(g.userId)},
        {QStringLiteral("message_templte"), orNull(g.messageTemplte)},
        {QStringLiteral("lang"), orNull(g.lang)},
        {QStringLiteral("group_title"), orNull(g.groupTitle)},
        {QStringLiteral("icon_url"), orNull(g.iconUrl)},
        {QStringLiteral("group_code"), orNull(g.groupCode)},
        {QStringLiteral("status"), orNull(g.status)},
        {QStringLiteral("psort"), orNull(g.psort)},
        {QStringLiteral("description"), orNull(g.description)},
        {QStringLiteral("create_time"), localDateTimeJson(g.createTime)},
        {QStringLiteral("update_time"), localDateTimeJson(g.updateTime)},
        {QStringLiteral("messageg_info"), messages},
    };
}

// Derives the three line keys from the title key, so a row names only one: "noti_msg_share" gives
// "noti_msg_share_1", "noti_msg_share_2" and "noti_msg_share_3".
NotificationMessageTypeInfo info(NotificationMessageType type, qint64 code, const char *name, const char *titleKey)
{
    const QString key = QString::fromLatin1(titleKey);
    return {type, code, QString::fromLatin1(name), key, key + QStringLiteral("_1"), key + QStringLiteral("_2"),
            key + QStringLiteral("_3")};
}
} // namespace

const QList<NotificationMessageTypeInfo> &notificationMessageTypes()
{
    using T = NotificationMessageType;
    // Rows must stay in the declaration order of the enumeration, because
    // notificationMessageTypeInfo uses the enumerator's value as the index. That value is not the
    // template code: dragInApplication has value 4 and sits at index 4, but its code is 5. The
    // table is built once, on the first call, so references to its rows stay valid afterwards.
    static const QList<NotificationMessageTypeInfo> table{
        info(T::playerTopUpApplication, 1, "playerTopUpApplication", "noti_msg_player_top_up"),
        info(T::clubTopUpApplication, 2, "clubTopUpApplication", "noti_msg_club_top_up"),
        info(T::joinCLubApplication, 3, "joinCLubApplication", "noti_msg_join_club"),
        info(T::joinLeagueApplication, 4, "joinLeagueApplication", "noti_msg_join_league"),
        info(T::dragInApplication, 5, "dragInApplication", "noti_msg_drag_in"),
        info(T::delayedApplication, 6, "delayedApplication", "noti_msg_delayed"),
        info(T::shareApplication, 7, "shareApplication", "noti_msg_share"),
    };
    return table;
}

const NotificationMessageTypeInfo &notificationMessageTypeInfo(NotificationMessageType type)
{
    // The type must be a declared enumerator, since QList::at checks its range only by an
    // assertion. A number from outside has to go through notificationMessageTypeOf first, not
    // through a cast.
    return notificationMessageTypes().at(qsizetype(type));
}

QString toString(NotificationMessageType type)
{
    return QStringLiteral("NotificationMessageType.") + notificationMessageTypeInfo(type).name;
}

// Searches the table instead of casting the code, so an unknown number cannot become an invalid
// enumerator. Code 5 gives dragInApplication; 0, 8 and an absent code give nullopt.
std::optional<NotificationMessageType> notificationMessageTypeOf(std::optional<qint64> templateCode)
{
    if (!templateCode)
        return std::nullopt;
    for (const NotificationMessageTypeInfo &t : notificationMessageTypes()) {
        if (t.templateCode == *templateCode)
            return t.type;
    }
    return std::nullopt;
}

// Every member is read as text, ids included. The enclosing message reads its own "user_id" as an
// integer, so the two keys of that name are not interchangeable.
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
    // Without an object here messageContent stays null, which is why the text getters below test
    // it before they read from it.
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
        // Messages keep the order of the array. The index goes into the name handed to toObject,
        // so the third element is called "NotifyListItemModel.messageg_info[2]". An element that
        // fails to parse ends the reading of the whole group; it is not skipped.
        for (qsizetype i = 0; i < messages->size(); ++i)
            m.messagegInfo << NotifyMessageModel::fromJson(
                JsonReader::toObject(messages->at(i), QStringLiteral("NotifyListItemModel.messageg_info[%1]").arg(i)));
    }
    return m;
}

QJsonObject NotifyMessageContentModel::toJson() const { return toObject(writtenForm(*this)); }
QByteArray NotifyMessageContentModel::toJsonText() const { return orderedJsonText(writtenForm(*this)); }
QJsonObject NotifyMessageModel::toJson() const { return toObject(writtenForm(*this)); }
QByteArray NotifyMessageModel::toJsonText() const { return orderedJsonText(writtenForm(*this)); }
QJsonObject NotifyListItemModel::toJson() const { return toObject(writtenForm(*this)); }
QByteArray NotifyListItemModel::toJsonText() const { return orderedJsonText(writtenForm(*this)); }

std::optional<NotificationMessageType> NotifyMessageModel::messageType() const
{
    return notificationMessageTypeOf(messageTemplte);
}

QString NotifyMessageModel::timeString() const
{
    if (!createTime)
        return {};
    // createTime is a public member and may have been set in another zone. toLocalTime converts
    // such a value and leaves a local one unchanged.
    return createTime->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString NotifyMessageModel::gameTableIdString() const
{
    // Only missing content or a missing id gives the empty text. An id that is present but empty
    // gives "ID:" alone.
    if (!messageContent || !messageContent->gameId)
        return {};
    return QStringLiteral("ID:") + *messageContent->gameId;
}

QString NotifyMessageModel::idString() const
{
    // The id shown is the content's userRandomId, not its userId nor the userId of the message
    // itself.
    if (!messageContent || !messageContent->userRandomId)
        return {};
    return QStringLiteral("ID:") + *messageContent->userRandomId;
}

QString NotifyMessageModel::applicationTypeString() const
{
    if (!messageContent)
        return {};
    const std::optional<NotificationMessageType> type = messageType();
    // Comparing an empty optional with an enumerator gives false, so an unknown or absent code
    // falls back to text A. Codes 5 and 6 pick contentB; code 1, or an unknown 9, picks contentA.
    const bool textB = type == NotificationMessageType::dragInApplication || type == NotificationMessageType::delayedApplication;
    return (textB ? messageContent->contentB : messageContent->contentA).value_or(QString());
}

// Walks the groups once, with row holding the next free row of the flat list. Shown groups with 2,
// 0 and 3 messages get their headers at rows 0, 3 and 4. A group of unknown template takes neither
// a row nor a group index, so groupIndex is a position in the result, not in the input.
QList<NotifyGroupItemModel> NotifyGroupItemModel::layout(const QList<NotifyListItemModel> &groups)
{
    QList<NotifyGroupItemModel> shown;
    int row = 0;
    for (const NotifyListItemModel &group : groups) {
        if (!notificationMessageTypeOf(group.messageTemplte))
            continue;
        // The size is read before the append, so the first shown group gets index 0. The entry
        // holds its own copy of the group and does not refer back to the input list.
        shown << NotifyGroupItemModel{int(shown.size()), group, row};
        // One row for the header and one for each message. Messages with an unknown template code
        // count too, since they still occupy a row.
        row += int(group.messagegInfo.size()) + 1;
    }
    return shown;
}

} // namespace fendal
