#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

// The templates of platform notifications the client knows, matched against "message_templte".
enum class NotificationMessageType {
    playerTopUpApplication,
    clubTopUpApplication,
    joinCLubApplication,
    joinLeagueApplication,
    dragInApplication,
    delayedApplication,
    shareApplication,
};

// One row of the template table: its template code, title text key and three line keys (the
// title key with "_1", "_2" and "_3" appended).
struct NotificationMessageTypeInfo {
    NotificationMessageType type;
    qint64 templateCode;
    QString name;
    QString titleKey;
    QString lineKey1;
    QString lineKey2;
    QString lineKey3;
};

// Every known template, in the table's order.
const QList<NotificationMessageTypeInfo> &notificationMessageTypes();
const NotificationMessageTypeInfo &notificationMessageTypeInfo(NotificationMessageType type);
// "NotificationMessageType.<name>"
QString toString(NotificationMessageType type);
// The first template of the table with this code; nullopt for a code the client does not know.
std::optional<NotificationMessageType> notificationMessageTypeOf(std::optional<qint64> templateCode);

// The texts of one platform notification message.
struct NotifyMessageContentModel {
    std::optional<QString> userNickname;
    std::optional<QString> userId; // a text here
    std::optional<QString> userRandomId;
    std::optional<QString> userAvatar;
    std::optional<QString> contentA;
    std::optional<QString> contentB;
    std::optional<QString> contentC;
    std::optional<QString> clubId;
    std::optional<QString> clubRandomId;
    std::optional<QString> clubAvatar;
    std::optional<QString> clubName;
    std::optional<QString> gameId;
    std::optional<QString> gameName;
    std::optional<QString> gameType;
    std::optional<QString> description;

    static NotifyMessageContentModel fromJson(const QJsonObject &json);
    // The same keys in the same order, null values included.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};

// One platform notification message (an application the user agrees to or refuses).
struct NotifyMessageModel {
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<QString> lang;
    std::optional<qint64> messageTemplte;
    std::optional<qint64> groupId;
    std::optional<NotifyMessageContentModel> messageContent;
    std::optional<qint64> status;
    std::optional<qint64> rejectButton;
    std::optional<qint64> agreeButton;
    std::optional<QDateTime> createTime; // local time
    std::optional<QDateTime> updateTime;

    static NotifyMessageModel fromJson(const QJsonObject &json);
    // The same keys in the same order; times as ISO 8601 local time without zone, null values included.
    QJsonObject toJson() const;
    QByteArray toJsonText() const;

    // The template of the message; nullopt for a code the client does not know (its row shows
    // an empty card).
    std::optional<NotificationMessageType> messageType() const;
    // "yyyy-MM-dd HH:mm:ss" of the local creation time; the empty text without one.
    QString timeString() const;
    // "ID:" and the content's game id; the empty text when the content or the id is missing.
    QString gameTableIdString() const;
    // "ID:" and the content's user random id; the empty text when missing.
    QString idString() const;
    // Text B of the content for drag-in and delay applications, text A for the others; the
    // empty text when missing.
    QString applicationTypeString() const;
};

// One notification group of "expand/message/group/msg/list". Strict like its parts: a value of
// another JSON type, or a time text that is no ISO 8601 date-time, throws JsonTypeError.
struct NotifyListItemModel {
    std::optional<qint64> id;
    std::optional<qint64> userId;
    std::optional<qint64> messageTemplte; // the server spells the key so
    std::optional<QString> lang;
    std::optional<QString> groupTitle;
    std::optional<QString> iconUrl;
    std::optional<QString> groupCode;
    std::optional<qint64> status;
    std::optional<qint64> psort;
    std::optional<QString> description;
    std::optional<QDateTime> createTime;
    std::optional<QDateTime> updateTime;
    QList<NotifyMessageModel> messagegInfo; // empty when the server sent none

    static NotifyListItemModel fromJson(const QJsonObject &json);
    // The same keys in the same order ("messageg_info" an array, empty when there are none).
    QJsonObject toJson() const;
    QByteArray toJsonText() const;
};

// The place of one shown group in the notification window's flat list: its header row at
// `headerIndex`, its messages on the rows after it.
struct NotifyGroupItemModel {
    int groupIndex = 0; // among the shown groups, from 0
    NotifyListItemModel group;
    int headerIndex = 0;

    // The shown groups, in the server's order: only groups of a known template, each header
    // right after the previous group's header and messages.
    static QList<NotifyGroupItemModel> layout(const QList<NotifyListItemModel> &groups);
};

} // namespace fendal
