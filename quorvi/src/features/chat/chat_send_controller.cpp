/*
 * Turns what the user composed into calls of the message service, choosing the kind of call from
 * the chat's reply, edit and burn state. Most sends run detached with the chat as their context,
 * so the method goes on at once to leave the mode it used and scroll to the newest row. That state
 * is read into the call before leaveReply or leaveEdit resets it, and this order has to stay. Text
 * sends also empty the input, while media sends outside edit mode leave it alone. Where a task
 * waits or a callback comes later, a QPointer to the chat is tested before anything of the chat is
 * used.
 */
#include "features/chat/chat_send_controller.h"

#include "base/overlay/toast.h"
#include "channel/method_call.h"
#include "config/fendal.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/chat/chat_base_controller.h"
#include "features/chat/input/pc_chat_input_controller.h"
#include "i18n/translations.h"
#include "message/message_service.h"
#include "analytics/log_file.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QVariantMap>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcSend, "quorvi.chat.send")
}

using fendal::MessageModelPtr;

// The reference serves direct use; the QPointer to the same chat turns null when the chat is
// destroyed, which the reference cannot show.
ChatSendController::ChatSendController(ChatBaseController &chat, MethodChannel *appChannel)
    : m_chat(chat), m_alive(&chat), m_appChannel(appChannel)
{
}

ChatInputBaseController *ChatSendController::input() const
{
    // Looked up on each use and possibly null, so the callers test the result.
    return PcChatInputController::find(m_chat.window().registry());
}

bool ChatSendController::inReplyMode() const
{
    // Both the flag and the message are needed: a flag without a message falls through to the next
    // kind of send, and the branches can use the message without a null test.
    return m_chat.isReplyMode.value() && m_chat.replyMessage;
}

bool ChatSendController::inEditMode() const
{
    return m_chat.isEditMode.value() && m_chat.editMessage;
}

void ChatSendController::clearInput()
{
    if (ChatInputBaseController *in = input())
        in->textController->clear();
}

void ChatSendController::scrollToNewest()
{
    m_chat.listViewScroll(0, 0, false);
}

void ChatSendController::leaveReply()
{
    m_chat.isReplyMode.set(false);
    m_chat.replyMessage.reset();
}

// The flag and message are reset before endEdit, so whatever that call sets off already finds the
// chat out of edit mode.
void ChatSendController::leaveEdit()
{
    m_chat.isEditMode.set(false);
    m_chat.editMessage.reset();
    if (ChatInputBaseController *in = input())
        in->endEdit();
}

// The catch covers fetching the account's instance and its log file as well as starting the write,
// so a failure there does not interrupt the send that wanted the line logged.
void ChatSendController::log(const QString &line)
{
    try {
        fendal::Fendal &instance = m_chat.fendal();
        fendal::runDetached(instance.logFile().writeToLogFile(line), &instance, QStringLiteral("ChatSendController log"));
    } catch (...) {
        fendal::dropFailure("ChatSendController::log");
    }
}

// The cases are tried in the order reaction change, new reaction, reply, edit, plain message, and
// the first that fits returns. An empty replyEmojiParentId means no new reaction.
void ChatSendController::sendMsg(QString text, MessageModelPtr emojiEditMessageModel, QString replyEmojiParentId)
{
    // The mentions come from the input's text controller, so they are read before a branch below
    // empties it. Without an input the text goes out with none.
    ChatInputBaseController *in = input();
    // Only mentions that still read "@" + name in the text sent go with it.
    const std::optional<QString> mentions = in ? in->textController->mentionUsersInfos(text) : std::nullopt;
    fendal::MessageService &messages = m_chat.fendal().message();
    const QString channel = m_chat.channel;

    // A reaction change returns at once: the input, the modes and the scroll position stay as they
    // are.
    if (emojiEditMessageModel) {
        fendal::runDetached(messages.editTextMessage(emojiEditMessageModel, text, mentions, true), &m_chat,
                            QStringLiteral("ChatSendController reaction change"));
        return;
    }
    fendal::TextSendOptions options;
    options.mentionUsersInfos = mentions;
    // This returns before the burn flag and the reply are looked at, so a reaction carries
    // neither.
    if (!replyEmojiParentId.isEmpty()) {
        options.replyEmojiParentId = replyEmojiParentId;
        fendal::runDetached(messages.sendTextMessage(channel, text, options), &m_chat, QStringLiteral("ChatSendController reaction"));
        clearInput();
        scrollToNewest();
        return;
    }
    options.isBurn = m_chat.isBurnMode.value() ? 1 : 0;
    if (inReplyMode()) {
        options.replyMsg = m_chat.replyMessage;
        fendal::runDetached(messages.sendTextMessage(channel, text, options), &m_chat, QStringLiteral("ChatSendController reply"));
        leaveReply();
        clearInput();
        scrollToNewest();
        return;
    }
    // There is no clearInput here because leaveEdit lets the input restore itself, and the list is
    // not scrolled. leaveEdit follows the call, which still needs editMessage.
    if (inEditMode()) {
        fendal::runDetached(messages.editTextMessage(m_chat.editMessage, text, mentions), &m_chat,
                            QStringLiteral("ChatSendController edit"));
        leaveEdit();
        return;
    }
    fendal::runDetached(messages.sendTextMessage(channel, text, options), &m_chat, QStringLiteral("ChatSendController text"));
    clearInput();
    scrollToNewest();
}

bool ChatSendController::isHeicPath(const QString &path)
{
    return path.endsWith(QLatin1String(".HEIC")) || path.endsWith(QLatin1String(".heic"));
}

// Asks the host to convert the file and waits for a path. Nothing after the wait reads a member,
// so the checks on the answer do not depend on the controller still being there.
QCoro::Task<std::optional<QString>> ChatSendController::convertHeic(QString path)
{
    if (!m_appChannel) {
        qCWarning(lcSend) << "no host channel: a HEIC picture is not converted";
        co_return std::nullopt;
    }
    QVariantMap arguments;
    arguments.insert(QStringLiteral("heicString"), path);
    auto calling = callMethodForResult(*m_appChannel, kHeicMethod, arguments);
    const MethodResult result = co_await calling;
    // The value has to be a QString already: toString alone would also accept a number, turning 7
    // into the path "7".
    if (result.kind != MethodResult::Kind::success || result.value.typeId() != QMetaType::QString)
        co_return std::nullopt;
    const QString converted = result.value.toString();
    // Whatever the host answers, only a picture file it wrote is sent.
    if (converted.isEmpty() || !QFileInfo(converted).isFile())
        co_return std::nullopt;
    co_return converted;
}

// Edit mode is handled first; otherwise a HEIC file is converted and then sent as a reply or a
// plain image. The strings are taken by value because the task may outlive the caller's own, and
// path is replaced by the converted file's.
QCoro::Task<> ChatSendController::sendImage(QString path, QString caption)
{
    // Copied into the task itself, so that after the wait it can be tested without reading a
    // member of the controller.
    const QPointer<ChatBaseController> alive = m_alive;
    fendal::MessageService &messages = m_chat.fendal().message();
    if (inEditMode()) {
        // Held separately because leaveEdit resets the chat's own pointer, while the log line
        // still needs the id.
        const MessageModelPtr edited = m_chat.editMessage;
        messages.editImageMessage(edited, path, caption, QSizeF(0, 0));
        leaveEdit();
        log(QStringLiteral("ChatSendController sendImage edit: ") + edited->id);
        co_return;
    }
    if (isHeicPath(path)) {
        auto converting = convertHeic(path);
        const std::optional<QString> converted = co_await converting;
        // The chat may have gone or been closed while the host worked. The pointer is tested
        // first, as m_chat may be used only if it still stands; in either case nothing is sent and
        // no toast is shown.
        if (!alive || m_chat.isClosed())
            co_return;
        if (!converted) {
            log(QStringLiteral("ChatSendController sendImage: HEIC conversion failed"));
            // Nothing is sent: the user hears why (the host's log says what was wrong with it).
            showToastTextCenter(m_chat.window().overlay(), m_chat.window().translations().tr(QStringLiteral("chat_failed_tips")));
            co_return;
        }
        path = *converted;
    }
    fendal::MediaSendOptions options;
    // The reply and burn states are read after the possible conversion, so those in force when it
    // ends are the ones that count.
    if (inReplyMode()) {
        options.replyMsg = m_chat.replyMessage;
        fendal::runDetached(m_chat.fendal().message().sendImageMessage(m_chat.channel, path, caption, QSizeF(0, 0), options),
                            &m_chat, QStringLiteral("ChatSendController image"));
        leaveReply();
        scrollToNewest();
        co_return;
    }
    options.isBurn = m_chat.isBurnMode.value() ? 1 : 0;
    fendal::runDetached(m_chat.fendal().message().sendImageMessage(m_chat.channel, path, caption, QSizeF(0, 0), options),
                        &m_chat, QStringLiteral("ChatSendController image"));
    scrollToNewest();
}

void ChatSendController::sendVideo(QString path, qint64 fileSize, QString caption, double height, double width)
{
    fendal::MessageService &messages = m_chat.fendal().message();
    // QSizeF takes the width first, while the parameters give the height first.
    const QSizeF size(width, height);
    if (inEditMode()) {
        messages.editVideoMessage(m_chat.editMessage, path, caption, size);
        leaveEdit();
        return;
    }
    // The reply message goes into the options before leaveReply resets it in the chat.
    fendal::MediaSendOptions options;
    if (inReplyMode()) {
        options.replyMsg = m_chat.replyMessage;
        fendal::runDetached(messages.sendVideoMessage(m_chat.channel, path, caption, fileSize, size, options), &m_chat,
                            QStringLiteral("ChatSendController video"));
        leaveReply();
        scrollToNewest();
        return;
    }
    options.isBurn = m_chat.isBurnMode.value() ? 1 : 0;
    fendal::runDetached(messages.sendVideoMessage(m_chat.channel, path, caption, fileSize, size, options), &m_chat,
                        QStringLiteral("ChatSendController video"));
    scrollToNewest();
}

// Codes 2001 and 2002 each have a tip; with another code the key stays empty and no toast appears.
// The key for 2002 is itself an English sentence, so changing its wording breaks the lookup.
void ChatSendController::onSendFileFailed(const fendal::IMError &error)
{
    if (!m_alive || m_chat.isClosed())
        return;
    QString key;
    if (error.code == 2001)
        key = QStringLiteral("file_send_too_large_tip");
    else if (error.code == 2002)
        key = QStringLiteral("There is currently a large file being uploaded, please try again later");
    if (!key.isEmpty())
        showToastTextCenter(m_chat.window().overlay(), m_chat.window().translations().tr(key));
}

QCoro::Task<> ChatSendController::sendFile(QString path, QString fileName, qint64 fileSize, QString caption)
{
    // Only local files are sent from the chat.
    if (path.startsWith(QLatin1String("http")))
        co_return;
    fendal::MessageService &messages = m_chat.fendal().message();
    if (inEditMode()) {
        messages.editFileMessage(m_chat.editMessage, path, fileName, caption);
        leaveEdit();
        co_return;
    }
    const QPointer<ChatBaseController> alive = m_alive;
    // The service may report the failure after the chat has gone. The lambda therefore carries its
    // own copy of the pointer and tests it before it calls through this.
    auto onFail = [this, alive](const fendal::IMError &error) {
        if (alive)
            onSendFileFailed(error);
    };
    fendal::MediaSendOptions options;
    if (inReplyMode()) {
        options.replyMsg = m_chat.replyMessage;
        fendal::runDetached(messages.sendFileMessage(m_chat.channel, path, fileName, fileSize, caption, onFail, options),
                            &m_chat, QStringLiteral("ChatSendController file"));
        leaveReply();
        scrollToNewest();
        co_return;
    }
    options.isBurn = m_chat.isBurnMode.value() ? 1 : 0;
    fendal::runDetached(messages.sendFileMessage(m_chat.channel, path, fileName, fileSize, caption, onFail, options), &m_chat,
                        QStringLiteral("ChatSendController file"));
    scrollToNewest();
}

// Unlike the other media, the emoji is awaited, so the caller learns when sending ends and
// receives an exception from it. The chat's modes are neither read nor left.
QCoro::Task<> ChatSendController::sendCustomEmoji(QString url, QString thumbUrl, QSizeF size)
{
    // The pipeline takes the image's address first, then the thumbnail's (the image's when none).
    std::optional<QString> thumbnail;
    if (!thumbUrl.isEmpty())
        thumbnail = thumbUrl;
    auto sending = m_chat.fendal().message().sendCustomEmojiMessage(m_chat.channel, url, thumbnail, size);
    co_await sending;
}

QCoro::Task<> ChatSendController::forwardText(QString channel, MessageModelPtr message, bool showSenderName)
{
    if (!message)
        co_return;
    // The round trip through JSON gives a separate object, so changes made to it while forwarding
    // do not reach the message passed in.
    const MessageModelPtr copy = fendal::MessageModel::fromJson(message->toJson());
    auto forwarding = m_chat.fendal().message().forwardMessage(channel, copy, showSenderName);
    co_await forwarding;
}

// No options are passed, so the open chat's reply, edit and burn modes have no effect on this
// text.
QCoro::Task<> ChatSendController::forwardWithMessage(QString channel, QString text)
{
    auto sending = m_chat.fendal().message().sendTextMessage(channel, text);
    co_await sending;
}

} // namespace quorvi
