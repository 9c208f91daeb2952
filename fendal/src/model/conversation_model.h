#pragma once

#include "model/group_model.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace fendal {

// One row of the conversation list. Every member but `channel` may be null; flags hold 0 or 1
// and a null flag, count or time reads as 0.
struct ConversationModel {
    QString channel;
    std::optional<QString> name;
    std::optional<QString> fromId;       // the peer's uuid, or the group id in decimal
    std::optional<QString> avatar;
    std::optional<QString> avatars;      // JSON array of up to 9 member avatar URLs
    std::optional<QString> content;      // preview text or a ".tr" preview key
    std::optional<qint64> time;
    std::optional<qint64> isMute;
    std::optional<qint64> isTop;
    std::optional<QString> draft;        // "" or the chat input's JSON {"text", "atFriends"}
    std::optional<QString> draftMessage; // JSON of the MessageModel the draft replies to
    std::optional<qint64> draftTime;
    std::optional<qint64> isHidden;
    std::optional<qint64> readTime;
    std::optional<qint64> unreadCount;
    std::optional<qint64> isAtMe;
    std::optional<QString> lastMessage;  // JSON of the last MessageModel
    std::optional<qint64> isReadByOther;
    std::optional<qint64> isAutoTranslate;
    // Not stored: the plain text of the draft, filled in by the conversation list.
    std::optional<QString> draftText;

    ConversationModel() = default;
    explicit ConversationModel(QString channel) : channel(std::move(channel)) {}

    // `draft` or `draftMessage` is a non-empty text.
    bool haveDraft() const;
    // `avatars` decoded; empty when null, empty, not JSON or not an array.
    QStringList avatarList() const;
    // The row's display time: `draftTime` when the draft text is non-empty and draftTime is
    // above 0, else `time`; "" for 0.
    QString timeString() const;

    bool operator==(const ConversationModel &) const = default;
};

// The server's description of one channel (object "channel" of "core/channel/info").
struct ChannelModel {
    std::optional<GroupModel> groupInfo;
    std::optional<QString> channelName;
    std::optional<qint64> type;         // 2 one-to-one chat, 3 group chat
    std::optional<QString> userUuid;    // the peer's uuid
    std::optional<QString> remark;
    std::optional<QString> avatar;
    std::optional<qint64> keepDuration;

    // Strict: a value of another JSON kind than the key's throws JsonTypeError.
    static ChannelModel fromJson(const QJsonObject &json);
    // For a one-to-one chat the remark when non-empty; otherwise the channel name, or "".
    QString showName() const;
};

// The server's read state of one channel (an entry of "states" of "core/channel/state").
struct ChannelStatusModel {
    std::optional<QString> channel;
    std::optional<qint64> lastRead; // time token up to which the account has read the channel
    std::optional<qint64> chRead;   // time token up to which the other side has read it

    // Strict: a value of another JSON kind than the key's throws JsonTypeError.
    static ChannelStatusModel fromMap(const QJsonObject &map);
};

} // namespace fendal
