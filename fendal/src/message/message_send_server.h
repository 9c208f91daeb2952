#pragma once

#include "file/upload_file_model.h"
#include "model/message_model.h"
#include "model/proto/im_message.pb.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class LoginUserData;
class MessageApi;
class FileService;
class IMError;

struct TextSendOptions {
    qint64 isBurn = 0;
    std::optional<QString> mentionUsersInfos; // the mention list text
    std::optional<QString> replyEmojiParentId; // server token, as text, of the message reacted to
    MessageModelPtr replyMsg;
};

struct MediaSendOptions {
    qint64 isBurn = 0;
    MessageModelPtr replyMsg;
};

// Sending and editing the account's chat messages. A message is stored at once as "sending",
// its media uploaded, the content posted to the server (which publishes it), and the stored row
// replaced by the server's copy, or left "sendFailed". Each send operation gives the stored
// message (null when nothing was sent) as soon as the work has started; the outcome arrives
// through the store and the event bus.
//
// A post can reach the server twice (a dropped connection, a retry): every post of one message
// carries the same "pubtime_local", the message's own id for the sender, by which the server and
// the store recognise a repetition.
class MessageSendServer : public QObject {
    Q_OBJECT
public:
    static constexpr int maxTextLength = 1000;
    static constexpr qint64 compressAboveBytes = 10485760;
    static constexpr qint64 maxFileBytes = 314572800;
    enum class EditKind { image, video, file };

    MessageSendServer(InstanceContext &context, LoginUserData &loginUser, InstanceStores &stores, MessageApi &api,
                      FileService &files);
    ~MessageSendServer() override;

    im::message::pb::ChannelMessage baseMessage(im::message::pb::MessageType type) const;
    // The local token of a message made now: later than every earlier one of this account, even
    // within one tick of the clock, since the server and the store recognise a message sent again
    // by its sender, channel and local token.
    qint64 nextLocalToken() const;

    QCoro::Task<MessageModelPtr> sendTextMessage(QString channel, QString text, TextSendOptions options = {});
    QCoro::Task<MessageModelPtr> sendImageMessage(QString channel, QString path, QString text, QSizeF size,
                                                  MediaSendOptions options = {});
    QCoro::Task<MessageModelPtr> sendVideoMessage(QString channel, QString path, QString text, qint64 fileSize, QSizeF size,
                                                  MediaSendOptions options = {});
    // A file over maxFileBytes goes to `onError` (2001) and nothing is stored.
    QCoro::Task<MessageModelPtr> sendFileMessage(QString channel, QString path, QString fileName, qint64 fileSize,
                                                 QString text, std::function<void(const IMError &)> onError,
                                                 MediaSendOptions options = {});
    QCoro::Task<MessageModelPtr> sendCustomEmojiMessage(QString channel, QString thumbUrl, std::optional<QString> url,
                                                        QSizeF size);
    // `message` is the caller's own copy (with a fresh local id); completes once it is stored. An
    // own file not uploaded yet is read from the file the copy records (recordedLocalPath), which
    // a copy through the JSON form does not carry.
    QCoro::Task<> forwardMessage(QString channel, MessageModelPtr message, bool withForwardInfo);
    QCoro::Task<> retrySendMessage(MessageModelPtr message);

    // Edits: the edited message is marked while the edit is under way; the server's edit,
    // applied by the receive dispatcher, writes the new content. A failed edit leaves the message
    // as it was.
    QCoro::Task<> editTextMessage(MessageModelPtr message, QString text, std::optional<QString> usersInfos,
                                  bool replyEmojiEdit = false);
    void editImageMessage(MessageModelPtr message, QString path, QString text, QSizeF size);
    void editVideoMessage(MessageModelPtr message, QString path, QString text, QSizeF size);
    void editFileMessage(MessageModelPtr message, QString path, std::optional<QString> fileName, QString text);

    // The content type of a message: a reply's replied kind, else its own type.
    static qint64 _getOriginalMessageType(const MessageModel &message);

private:
    struct EditMarks {
        std::optional<qint64> isEdit;
        std::optional<qint64> sendStatus;
    };
    // The files this installation made for a message it sends: recorded as the message's own.
    struct LocalFiles {
        QString file;
        QString videoThumb;
    };
    MessageModelPtr _saveLocalMessage(const im::message::pb::ChannelMessage &content, const QString &channel,
                                      const std::optional<QString> &replyEmojiParentId = std::nullopt,
                                      const LocalFiles &files = {});
    QCoro::Task<> _sendMessageToServer(QString channel, MessageModelPtr message);
    QCoro::Task<bool> _uploadMessageImageToServer(MessageModelPtr message);
    void _sendVideoToServer(MessageModelPtr message);
    QCoro::Task<> _uploadVideoComplete(QString channelName, MessageModelPtr message, UploadFileModel result);
    void _sendFileToServer(MessageModelPtr message);
    QCoro::Task<> _uploadFileComplete(QString channelName, MessageModelPtr message, UploadFileModel result);
    void _replyTo(const MessageModelPtr &message, const MessageModelPtr &replyMsg, qint64 subType);
    // Media of a message that someone else sent is only ever forwarded by its address.
    void _refuseUpload(const MessageModelPtr &message);
    void _failed(const MessageModelPtr &message);

    void _sendEditWithFile(MessageModelPtr message, QString path, QString text, EditKind kind,
                           std::optional<QString> fileName, QSizeF size);
    QCoro::Task<> _editWithFile(MessageModelPtr message, QString path, QString text, EditKind kind, QString fileName,
                                qint64 width, qint64 height);
    QCoro::Task<> _createAndSendEditMessage(MessageModelPtr message, UploadFileModel result, QString path,
                                            QString fileName, QString text, EditKind kind, qint64 width, qint64 height,
                                            EditMarks before);
    QCoro::Task<bool> _sendEditMessageToServer(QString channel, MessageModelPtr message, MessageModelPtr envelope,
                                               EditMarks before);
    void _restoreMarks(const MessageModelPtr &message, EditMarks before);

    void save(const MessageModelPtr &message);
    void update(const MessageModelPtr &message);
    void log(const QString &line);

    InstanceContext &m_context;
    LoginUserData &m_loginUser;
    InstanceStores &m_stores;
    MessageApi &m_sendApi;
    FileService &m_files;
    mutable qint64 m_lastLocalToken = 0;
};

} // namespace fendal
