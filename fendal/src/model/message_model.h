#pragma once

#include "model/message_enums.h"
#include "model/proto/im_message.pb.h"
#include "model/timetoken.h"
#include "model/voice_room_models.h"
#include "util/observable.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace fendal {

// The data fields of a message, in declaration order, every one nullable. Also the named
// arguments of the MessageModel constructor: MessageModel(id, {.channel = c, .text = t}).
struct MessageFields {
    std::optional<QString> channel;
    std::optional<QString> text;
    std::optional<QString> url;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<qint64> duration;
    std::optional<QString> cardID;
    std::optional<QString> cardName;
    std::optional<QString> cardAvatar;
    std::optional<QString> userIDs;
    std::optional<QString> usersInfos;   // mention list: JSON array of JSON texts
    std::optional<QString> refPubToken;  // server token, as text, of the message referred to
    std::optional<QString> thumbUrl;
    std::optional<QString> extraInfo;    // a JSON object as text
    std::optional<qint64> version;
    std::optional<qint64> type;
    std::optional<qint64> sequence;
    std::optional<qint64> pubTimeLocal;
    std::optional<qint64> pubTimeServer;
    std::optional<qint64> userID;
    std::optional<qint64> status;        // 0 not set, 1 sent, 2 deleted
    std::optional<qint64> expireTime;
    std::optional<qint64> isKeep;
    std::optional<qint64> keepUserID;
    std::optional<qint64> isBurn;
    std::optional<QString> userUUID;
    std::optional<QString> userNickName;
    std::optional<QString> userAvatar;
    std::optional<qint64> unread;
    std::optional<qint64> isEdit;
    std::optional<qint64> subType;
    std::optional<qint64> sendStatus;
    std::optional<qint64> extraId;
    std::optional<QString> translatedText;
};

class MessageModel;
using MessageModelPtr = std::shared_ptr<MessageModel>;

// One chat message, in the library and the application alike. Models are shared and changed in
// place: hand them around as MessageModelPtr.
class MessageModel : public MessageFields {
public:
    // Pseudo rows of the chat list.
    static inline const QString timeMessageId = QStringLiteral("timeMessage");
    static inline const QString unreadLineId = QStringLiteral("unreadLine");

    explicit MessageModel(QString id, MessageFields fields = {});
    // A copy carries the data and the current view state, with observables of its own.
    MessageModel(const MessageModel &other);
    MessageModel &operator=(const MessageModel &other);
    ~MessageModel();

    template<typename... Args>
    static MessageModelPtr create(Args &&...args)
    {
        return std::make_shared<MessageModel>(std::forward<Args>(args)...);
    }

    QString id;                     // local identifier: 24 hex digits, or a pseudo-row id
    MessageModelPtr replyMsg;       // the replied-to message, resolved by the sender or the store

    // The files this installation made for the message: the copy it sent (and its video
    // thumbnail) or the download it fetched. Written only by the send pipeline and the file
    // service, stored in columns of their own, never part of the JSON or protobuf forms: the
    // "localPath" a message carries in extraInfo is its sender's and names nothing here.
    // Absent: not known to this model (a store write keeps what is stored); "": none.
    std::optional<QString> recordedLocalPath;
    std::optional<QString> recordedVideoThumbLocalPath;

    // View state: never serialised nor stored.
    bool isOfflineMessage = false;  // delivered by the offline catch-up
    std::optional<std::vector<MessageModelPtr>> emojiReplies;
    bool isBurnStarted = false;
    // Observables are made on first use; the self-destruct timer and the file service drive them.
    Observable<bool> &isBurnCounting() const;
    Observable<qint64> &burnSecondsLeft() const;
    Observable<bool> &isDownloading() const;

    // Conversions. fromJson and fromProtoBuf give a fresh local identifier.
    // fromJson throws JsonTypeError on a value of the wrong kind.
    static MessageModelPtr fromJson(const QJsonObject &map);
    QJsonObject toJson() const;
    static MessageModelPtr fromProtoBuf(const im::message::pb::ChannelMessage &message);
    // Throws Exception when type or status lies outside its enumeration.
    im::message::pb::ChannelMessage toProtoBuf() const;

    // Derived views, computed on each call.
    MessageType messageType() const { return enumAt<MessageType>(type); }
    MessageType replyMessageType() const { return enumAt<MessageType>(subType); }
    MessageSendStatus messageSendStatus() const { return enumAt<MessageSendStatus>(sendStatus); }

    // pubTimeServer when above 0, else pubTimeLocal, else 0.
    Timetoken timeToken() const { return Timetoken(showTime()); }
    qint64 showTime() const;

    bool isFromMe(const QString &uuid) const { return userUUID && *userUUID == uuid; }
    bool isAtMe(qint64 userId) const;
    bool isGroupChannel() const { return channel && channel->startsWith(QLatin1Char('g')); }
    bool isSelfChannel() const { return channel && channel->startsWith(QLatin1String("chsf")); }
    bool isTimeMessage() const { return id == timeMessageId; }
    bool isUnReadLine() const { return id == unreadLineId; }
    bool isImage() const { return messageType() == MessageType::image || subType == 2; }
    bool isVideo() const { return messageType() == MessageType::video || subType == 3; }

    // extraInfo decoded anew on each call (empty when absent or empty). It and every getter over
    // it throw JsonTypeError when extraInfo is not a JSON object.
    QJsonObject extraInfoMap() const;
    bool isForward() const;
    bool isCustomEmoji() const;
    QString smallImageUrl() const;
    QString videoThumbUrl() const;
    qint64 width() const;   // also throws when the value is not a number
    qint64 height() const;
    // The payload of a voice-call message, read from extraInfo.
    VoiceCallMessageModel voiceCallMessageModel() const { return VoiceCallMessageModel::fromJson(extraInfoMap()); }

    // The message's own local file (its recorded one), or the empty text: honoured only while it
    // exists inside this installation's file folder or temporary folder. Never looked up by name.
    QString localPath() const;
    QString videoThumbLocalPath() const;
    // Deletes the files of localPath and videoThumbLocalPath; never fails.
    QCoro::Task<> deleteLocalFile() const;

    // One-line preview; "'key'.tr" parts are translated by the application.
    QString messageStr() const;

    MessageModelPtr getSelfReplyEmoji(const QString &uuid) const;
    bool isBurningMessageExpired(qint64 startSeconds, qint64 durationSeconds) const;

private:
    struct ViewState;
    mutable std::unique_ptr<ViewState> m_view;
    ViewState &view() const;
};

// True when the text holds at least one emoji-like character (©, ®, U+2000-U+3300, U+1F000-U+1FBFF).
bool isEmojis(const QString &text);

// One result of a translation request.
struct MessageTranslateModel {
    std::optional<qint64> msgPub;        // server token of the translated message
    std::optional<QString> targetText;

    // Throws JsonTypeError on a value of the wrong kind.
    static MessageTranslateModel fromJson(const QJsonObject &map);
};

} // namespace fendal
