#pragma once

#include "model/message_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <optional>

namespace fendal {
class IMError;
}

namespace quorvi {

class ChatBaseController;
class ChatInputBaseController;
class MethodChannel;

// Sending from the open chat: what the user composed becomes calls of the account's send
// pipeline. It picks send, reply, edit or reaction from the chat's modes, adds the input's
// mentions, converts HEIC pictures through the host, leaves the mode it used, empties the input
// where it should and brings the newest message into view. The pipeline stores, uploads, posts
// and reports the outcome through the message's send status.
class ChatSendController {
public:
    static inline const QString kHeicMethod = QStringLiteral("heicTranformPng");

    // `appChannel`: the host's "com.quorvi.channel"; without it a HEIC picture is not sent.
    ChatSendController(ChatBaseController &chat, MethodChannel *appChannel);

    // A text: as the change of an own reaction (`emojiEditMessageModel`), a new reaction to the
    // message of server token `replyEmojiParentId`, a reply, an edit or a plain message.
    void sendMsg(QString text, fendal::MessageModelPtr emojiEditMessageModel = {}, QString replyEmojiParentId = {});
    QCoro::Task<> sendImage(QString path, QString caption);
    void sendVideo(QString path, qint64 fileSize, QString caption, double height, double width);
    QCoro::Task<> sendFile(QString path, QString fileName, qint64 fileSize, QString caption);
    QCoro::Task<> sendCustomEmoji(QString url, QString thumbUrl, QSizeF size);
    // A copy of the message (a fresh local id, none of the local-only fields) sent to `channel`.
    QCoro::Task<> forwardText(QString channel, fendal::MessageModelPtr message, bool showSenderName);
    QCoro::Task<> forwardWithMessage(QString channel, QString text);

    // The file that the pipeline refused before sending: its toast.
    void onSendFileFailed(const fendal::IMError &error);
    // ".HEIC" or ".heic", exactly.
    static bool isHeicPath(const QString &path);

private:
    ChatInputBaseController *input() const;
    void clearInput();
    void scrollToNewest();
    void leaveReply();
    // Leaves edit mode; the input is emptied and gets back what it held before the edit.
    void leaveEdit();
    bool inReplyMode() const;
    bool inEditMode() const;
    // The path of the picture the host made of a HEIC file; none when it made no file.
    QCoro::Task<std::optional<QString>> convertHeic(QString path);
    void log(const QString &line);

    ChatBaseController &m_chat;
    QPointer<ChatBaseController> m_alive;
    MethodChannel *m_appChannel;
};

} // namespace quorvi
