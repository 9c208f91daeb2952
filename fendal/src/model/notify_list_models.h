#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace fendal {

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
};

} // namespace fendal
