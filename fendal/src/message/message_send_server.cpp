/*
 * Sends, forwards, retries and edits chat messages. A send builds a protobuf message, stores a
 * model of it locally with status sending, and returns that model while detached work uploads the
 * media and posts the result. The server's answer is then saved under the same local id, or the
 * local message is marked as failed. An edit marks the existing message, posts a separate envelope
 * and puts the marks back on failure. The object may be destroyed during a wait, so coroutines
 * check a QPointer before they touch members again.
 */
#include "message/message_send_server.h"

#include "analytics/log_file.h"
#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/message_database.h"
#include "event/im_event_bus.h"
#include "exception/im_error.h"
#include "file/file_progress_manager.h"
#include "file/file_service.h"
#include "file/file_utils.h"
#include "file/image_helper.h"
#include "file/upload_files_pool.h"
#include "message/base_message.h"
#include "model/proto_json.h"
#include "network/api/message_api.h"
#include "storage/login_user_data.h"
#include "util/clock.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QFileInfo>
#include <algorithm>
#include <QJsonDocument>
#include <QPointer>

namespace fendal {

namespace pb = im::message::pb;

namespace {

QString jsonText(const QJsonObject &map)
{
    return QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A prefix test, so https addresses match as well as http. Everything else is taken for a local
// path.
bool isRemote(const QString &path)
{
    return path.startsWith(QLatin1String("http"));
}

// A url that is set but holds something other than an http address does not count as uploaded.
bool isUploaded(const MessageModel &message)
{
    return message.url && isRemote(*message.url);
}

// The server's publication time doubles as the token by which other messages refer to this one. It
// is empty until the server has given a time, and _replyTo relies on that to tell the two cases
// apart.
QString pubTokenText(const MessageModel &message)
{
    return message.pubTimeServer ? QString::number(*message.pubTimeServer) : QString();
}

// A task that finishes at once. Upload callbacks must return a task even when there is nothing
// left to do, for instance when the sender is already gone.
QCoro::Task<> nothing()
{
    co_return;
}

// A side in whole pixels; 0 when the caller has none (an invalid size is -1 by -1).
qint64 side(qreal pixels)
{
    // Fractions are cut off, so 12.9 becomes 12, and 0.5 becomes 0 and then counts as not given.
    return pixels > 0 ? qint64(pixels) : 0;
}

// The image size truncated; measured when either side is 0.
QCoro::Task<QPair<qint64, qint64>> sizeOrMeasured(QString pathOrUrl, QSizeF size)
{
    qint64 width = side(size.width());
    qint64 height = side(size.height());
    // One unusable side discards the other too: 640 by 0 is measured afresh instead of keeping the
    // 640. If measuring gives no size, both sides come back as 0.
    if (width == 0 || height == 0) {
        auto measuring = ImageHelper::instance().getImageSize(pathOrUrl);
        const std::optional<QSizeF> measured = co_await measuring;
        width = measured ? side(measured->width()) : 0;
        height = measured ? side(measured->height()) : 0;
    }
    co_return QPair<qint64, qint64>{width, height};
}

// A failure of the local file before anything is stored.
qint64 lengthOf(const QString &path)
{
    // The exception leaves the calling send coroutine and reaches whoever awaits it, so no failed
    // message appears in the store for a file that was not there. A directory is refused as well,
    // since isFile is false for it.
    const QFileInfo info(path);
    if (!info.isFile())
        throw IMError(-1, QStringLiteral("Cannot read %1: no such file").arg(path));
    return info.size();
}

QCoro::Task<QString> sandboxCopy(QString path)
{
    auto copying = FileUtils::copyFileToAppSandbox(path);
    const std::optional<QString> copy = co_await copying;
    // When no copy results, the original path is used, so the send goes on with the caller's own
    // file instead of stopping.
    co_return copy && !copy->isEmpty() ? *copy : path;
}

} // namespace

MessageSendServer::MessageSendServer(InstanceContext &context, LoginUserData &loginUser, InstanceStores &stores,
                                     MessageApi &api, FileService &files)
    : m_context(context), m_loginUser(loginUser), m_stores(stores), m_sendApi(api), m_files(files)
{
}

MessageSendServer::~MessageSendServer() = default;

// The write is started and not awaited, so code after a call must not assume the record is already
// stored. forwardMessage needs that guarantee and awaits the database directly.
void MessageSendServer::save(const MessageModelPtr &message)
{
    runDetached(m_stores.messageDatabase().save(message), this, QStringLiteral("MessageSendServer save"));
}

void MessageSendServer::update(const MessageModelPtr &message)
{
    runDetached(m_stores.messageDatabase().update(message), this, QStringLiteral("MessageSendServer update"));
}

void MessageSendServer::log(const QString &line)
{
    runDetached(m_context.logFile().writeToLogFile(line), this, QStringLiteral("MessageSendServer"));
}

// Changes the shared model as well as the stored record, so a caller still holding the message
// returned by a send method sees the new status too.
void MessageSendServer::_failed(const MessageModelPtr &message)
{
    message->sendStatus = qint64(MessageSendStatus::sendFailed);
    save(message);
}

pb::ChannelMessage MessageSendServer::baseMessage(pb::MessageType type) const
{
    // The namespace qualifier is required: inside the class the plain name finds this member,
    // which hides the free function and takes different arguments. The local token is added here
    // so that new messages and edit envelopes both get a fresh one.
    pb::ChannelMessage content = fendal::baseMessage(m_loginUser, type);
    content.mutable_meta_data()->set_pubtime_local(nextLocalToken());
    return content;
}

qint64 MessageSendServer::nextLocalToken() const
{
    // Tokens strictly increase, even for calls within one microsecond or after the clock steps
    // back. At 1000 microseconds the first token is 10000; a second call at the same instant
    // compares 10000 with 10001 and returns 10001. The factor of ten leaves room for such extra
    // tokens before the next microsecond begins at 10010.
    m_lastLocalToken = std::max(Clock::nowMicros() * 10, m_lastLocalToken + 1);
    return m_lastLocalToken;
}

// Turns the protobuf content into the model that the rest of the send works on, and starts storing
// it before any network work. Later steps build the posted body from this model, not from the
// content passed in, so whatever is changed here also reaches the server.
MessageModelPtr MessageSendServer::_saveLocalMessage(const pb::ChannelMessage &content, const QString &channel,
                                                     const std::optional<QString> &replyEmojiParentId,
                                                     const LocalFiles &files)
{
    MessageModelPtr message = MessageModel::fromProtoBuf(content);
    message->sendStatus = qint64(MessageSendStatus::sending);
    // An empty path leaves the record unset, which is how a file message with a remote address
    // ends up without a recorded local copy.
    if (!files.file.isEmpty())
        message->recordedLocalPath = files.file;
    if (!files.videoThumb.isEmpty())
        message->recordedVideoThumbLocalPath = files.videoThumb;
    message->channel = channel;
    // The token of the message an emoji reply belongs to. _replyTo runs after this and overwrites
    // it if the replied message has a server time of its own.
    if (replyEmojiParentId)
        message->refPubToken = *replyEmojiParentId;
    // The limit applies to the plain text type alone and counts UTF-16 units, as QString does.
    // Because the cut is made on the model, both the stored and the posted text are shortened.
    if (message->type == qint64(MessageType::text) && message->text && message->text->size() > maxTextLength)
        message->text = message->text->left(maxTextLength);
    save(message);
    return message;
}

// Links a stored message to the one it answers. It must run before the upload or post is started,
// because those read the same model. The callers pass the kind of content as sub type: 1 for text,
// 2 for an image, 3 for a video and 4 for a file.
void MessageSendServer::_replyTo(const MessageModelPtr &message, const MessageModelPtr &replyMsg, qint64 subType)
{
    if (!replyMsg)
        return;
    const QString token = pubTokenText(*replyMsg);
    // A replied message without a server time has no token to offer, so a reference set earlier is
    // kept instead of being blanked.
    if (!token.isEmpty())
        message->refPubToken = token;
    message->replyMsg = replyMsg;
    message->subType = subType;
    update(message);
}

// The last step of a send. It posts the model and on success saves the server's version and
// announces it on the event bus. Failures end here as a status and a log line and are not thrown
// on, because callers run this detached and have nobody waiting for an exception.
QCoro::Task<> MessageSendServer::_sendMessageToServer(QString channel, MessageModelPtr message)
{
    const QPointer<MessageSendServer> self(this);
    std::exception_ptr failure;
    try {
        // The body is built inside the try block, so an exception while converting the message
        // marks it as failed just like a network error.
        const QJsonObject body{{QStringLiteral("channel"), channel},
                               {QStringLiteral("content"), toCustomJsonMap(message->toProtoBuf())}};
        auto posting = m_sendApi.sendMessage(body);
        const RawApiResponse reply = co_await posting;
        // Leaves before any member is used: the store and the event bus are reached through this
        // object.
        if (!self)
            co_return;
        const QJsonValue msg = reply.data && reply.data->isObject() ? reply.data->toObject().value(QStringLiteral("msg")) : QJsonValue();
        // A call that returns normally can still carry no usable message. Throwing here sends that
        // case down the same path as a failed call.
        if (!msg.isObject())
            throw IMError(-1, QStringLiteral("The server's answer holds no message"));
        MessageModelPtr copy = MessageModel::fromJson(msg.toObject());
        // The server's copy takes over the local id, so it still stands for the message the caller
        // was given. The channel and the recorded paths are also carried over from the local
        // model, since they describe this device's side of the message.
        copy->id = message->id;
        copy->channel = channel;
        copy->sendStatus = qint64(MessageSendStatus::sendSuccess);
        copy->recordedLocalPath = message->recordedLocalPath;
        copy->recordedVideoThumbLocalPath = message->recordedVideoThumbLocalPath;
        // The server's own version of the replied message wins; the local one only fills a gap.
        if (!copy->replyMsg)
            copy->replyMsg = message->replyMsg;
        save(copy);
        m_context.eventBus().emitMessageSend(copy);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    _failed(message);
    log(QStringLiteral("sendMessageToServer 消息发送失败 catch error: ") + describeException(failure)
        + QStringLiteral(" msgType: ") + QString::number(message->type.value_or(0)) + QStringLiteral(", content: ")
        + message->text.value_or(QString()));
}

// Empty text gives a null pointer and stores nothing. Otherwise the returned message still has
// status sending, and the outcome arrives later through the store and the event bus.
QCoro::Task<MessageModelPtr> MessageSendServer::sendTextMessage(QString channel, QString text, TextSendOptions options)
{
    if (text.isEmpty())
        co_return MessageModelPtr();
    const bool emojiReply = options.replyEmojiParentId && !options.replyEmojiParentId->isEmpty();
    // The emoji reply is tested first, so it decides the type even if a replied message is passed
    // as well. An empty parent id counts as none.
    const pb::MessageType type = emojiReply ? pb::MSG_EMOJI_REPLY : options.replyMsg ? pb::MSG_REPLY : pb::MSG_TEXT;
    pb::ChannelMessage content = baseMessage(type);
    content.set_text(utf8(text));
    content.mutable_meta_data()->set_is_burn(int(options.isBurn));
    if (options.mentionUsersInfos && !options.mentionUsersInfos->isEmpty())
        content.set_user_infos(utf8(*options.mentionUsersInfos));
    MessageModelPtr message = _saveLocalMessage(content, channel, options.replyEmojiParentId);
    _replyTo(message, options.replyMsg, 1);
    runDetached(_sendMessageToServer(channel, message), this, QStringLiteral("sendTextMessage"));
    co_return message;
}

// Prepares a local image in a fixed order: measure, compress if large, copy, then build the
// message. Remote addresses give a null pointer. The size that is sent is the caller's or that of
// the picture as passed in, because it is taken before compression.
QCoro::Task<MessageModelPtr> MessageSendServer::sendImageMessage(QString channel, QString path, QString text, QSizeF size,
                                                                 MediaSendOptions options)
{
    if (isRemote(path))
        co_return MessageModelPtr();
    const QPointer<MessageSendServer> self(this);
    auto measuring = sizeOrMeasured(path, size);
    const auto [width, height] = co_await measuring;
    // A file exactly at the limit is left alone. If compression returns nothing, the uncompressed
    // file goes on to the copy step.
    if (lengthOf(path) > compressAboveBytes) {
        auto compressing = ImageHelper::instance().compressImageUntilSize(path);
        const std::optional<QString> compressed = co_await compressing;
        if (compressed)
            path = *compressed;
    }
    auto copying = sandboxCopy(path);
    path = co_await copying;
    // Three waits may have passed by now, and the next step reads the login data and advances the
    // token counter.
    if (!self)
        co_return MessageModelPtr();

    pb::ChannelMessage content = baseMessage(options.replyMsg ? pb::MSG_REPLY : pb::MSG_IMAGE);
    content.mutable_meta_data()->set_is_burn(int(options.isBurn));
    // In a reply the type field says reply, so the sub type is what tells that the content is an
    // image. _getOriginalMessageType reads it back when the message is edited.
    if (options.replyMsg) {
        content.mutable_meta_data()->set_sub_type(2);
        content.set_ref_pubtoken(utf8(pubTokenText(*options.replyMsg)));
    }
    // Taken from the final path, so the name matches the compressed or copied file that is
    // uploaded.
    content.set_filename(utf8(FileUtils::getFileName(path)));
    content.set_text(utf8(text));
    content.set_extra_info(utf8(jsonText({{QStringLiteral("localPath"), path},
                                          {QStringLiteral("width"), width},
                                          {QStringLiteral("height"), height}})));
    MessageModelPtr message = _saveLocalMessage(content, channel, std::nullopt, {path});
    _replyTo(message, options.replyMsg, 2);
    runDetached(_uploadMessageImageToServer(message), this, QStringLiteral("sendImageMessage"));
    co_return message;
}

// Uploads the image, adds the returned addresses to the message and starts the post. Sending,
// forwarding and retrying share it. True means that the upload worked and the post was started,
// not that the server accepted the message.
QCoro::Task<bool> MessageSendServer::_uploadMessageImageToServer(MessageModelPtr message)
{
    const QPointer<MessageSendServer> self(this);
    UploadFileModel result;
    std::exception_ptr failure;
    try {
        // The id is copied so that the progress callback depends on neither the message nor this
        // object, and can be called after either is gone.
        const QString id = message->id;
        FractionCallback progress = [id](double f) { FileProgressManager::instance().updateProgress(id, f); };
        // The upload goes to the login user's own channel; the message's channel is used later,
        // for the post.
        auto uploading = m_files.uploadFile(m_loginUser.channel(), message->localPath(), message->fileName.value_or(QString()),
                                            std::move(progress));
        result = co_await uploading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        _failed(message);
        log(QStringLiteral("uploadMessageImageToServer: >>>>>>>上传失败 ") + describeException(failure) + QStringLiteral("}"));
        co_return false;
    }
    // An upload can fail in two ways: by an exception, handled above, or by a normal return whose
    // result is flagged as an error.
    if (result.isError()) {
        _failed(message);
        log(QStringLiteral("uploadMessageImageToServer: >>>>>>>上传失败 data.fileUrl == error"));
        co_return false;
    }
    // Starts from the existing entries, so the local path, width and height stored by
    // sendImageMessage are kept beside the new addresses.
    QJsonObject extra = message->extraInfoMap();
    extra.insert(QStringLiteral("smallImageUrl"), result.smfileUrl.value_or(QString()));
    extra.insert(QStringLiteral("middleImageUrl"), result.smallBigUrl.value_or(QString()));
    message->extraInfo = jsonText(extra);
    message->url = result.fileUrl;
    message->fileSize = result.fileSize.value_or(0);
    // The url and extra info must be on the model before this point, because both the stored
    // record and the posted body are made from it.
    save(message);
    runDetached(_sendMessageToServer(message->channel.value_or(QString()), message), this, QStringLiteral("sendImage"));
    co_return true;
}

// Copies the video first and takes the thumbnail from the copy. A video without a thumbnail is
// still sent, with an empty thumbnail path. The size is not measured here: sides that are not
// given are stored as 0 and can be filled in by _uploadVideoComplete.
QCoro::Task<MessageModelPtr> MessageSendServer::sendVideoMessage(QString channel, QString path, QString text,
                                                                 qint64 fileSize, QSizeF size, MediaSendOptions options)
{
    if (isRemote(path))
        co_return MessageModelPtr();
    const QPointer<MessageSendServer> self(this);
    auto copying = sandboxCopy(path);
    path = co_await copying;
    auto thumbnailing = ImageHelper::videoThumbnail(path);
    const std::optional<QString> thumbnail = co_await thumbnailing;
    if (!self)
        co_return MessageModelPtr();

    pb::ChannelMessage content = baseMessage(options.replyMsg ? pb::MSG_REPLY : pb::MSG_VIDEO);
    if (options.replyMsg) {
        content.mutable_meta_data()->set_sub_type(3);
        content.set_ref_pubtoken(utf8(pubTokenText(*options.replyMsg)));
    }
    content.set_filename(utf8(FileUtils::getFileName(path)));
    content.set_text(utf8(text));
    content.set_extra_info(utf8(jsonText({{QStringLiteral("localPath"), path},
                                          {QStringLiteral("width"), side(size.width())},
                                          {QStringLiteral("height"), side(size.height())},
                                          {QStringLiteral("videoThumbLocalPath"), thumbnail.value_or(QString())}})));
    content.set_duration(0);
    content.set_filesize(fileSize);
    content.mutable_meta_data()->set_is_burn(int(options.isBurn));
    MessageModelPtr message = _saveLocalMessage(content, channel, std::nullopt, {path, thumbnail.value_or(QString())});
    _replyTo(message, options.replyMsg, 3);
    _sendVideoToServer(message);
    co_return message;
}

// Hands the message to the shared upload pool and returns at once; the pool's callback continues
// in _uploadVideoComplete. Kind 4 is used for videos and 3 for files, here and in _editWithFile.
void MessageSendServer::_sendVideoToServer(MessageModelPtr message)
{
    const QPointer<MessageSendServer> self(this);
    UploadFilesPool::instance().putUploadFiles(
        message->channel.value_or(QString()), 4, message, &m_files,
        [self](QString channelName, MessageModelPtr m, UploadFileModel result, QJsonObject) {
            // The upload may finish after this object is gone. The callback then returns an empty
            // task instead of calling into it.
            return self ? self->_uploadVideoComplete(std::move(channelName), std::move(m), std::move(result)) : nothing();
        });
}

// Continues a video send once the pool has a result. The channel name from the pool is ignored in
// favour of the one on the message.
QCoro::Task<> MessageSendServer::_uploadVideoComplete(QString, MessageModelPtr message, UploadFileModel result)
{
    if (result.isError()) {
        _failed(message);
        log(QStringLiteral("sendVideo: >>>>>>>上传失败 fileUrl: ") + result.fileUrl.value_or(QString()));
        co_return;
    }
    const QPointer<MessageSendServer> self(this);
    message->url = result.fileUrl;
    QJsonObject extra = message->extraInfoMap();
    extra.insert(QStringLiteral("videoThumbUrl"), result.vmUrl.value_or(QString()));
    // A video without a width takes its size from the uploaded thumbnail. The invalid QSizeF makes
    // sizeOrMeasured measure the picture, and if that fails the sides are stored as 0.
    if (message->width() == 0 && result.vmUrl) {
        auto measuring = sizeOrMeasured(*result.vmUrl, QSizeF());
        const auto [width, height] = co_await measuring;
        if (!self)
            co_return;
        extra.insert(QStringLiteral("width"), width);
        extra.insert(QStringLiteral("height"), height);
    }
    message->extraInfo = jsonText(extra);
    save(message);
    runDetached(_sendMessageToServer(message->channel.value_or(QString()), message), this, QStringLiteral("sendVideo"));
}

// Accepts a remote address as well as a local path; only a local one is checked and copied. A file
// above the limit is reported through onError and gives a null pointer, while a path that is no
// file throws, so callers have both to handle.
QCoro::Task<MessageModelPtr> MessageSendServer::sendFileMessage(QString channel, QString path, QString fileName,
                                                                qint64 fileSize, QString text,
                                                                std::function<void(const IMError &)> onError,
                                                                MediaSendOptions options)
{
    if (!isRemote(path)) {
        // Compares the real length on disk, not the fileSize argument, which is merely passed on
        // to the server. A file exactly at the limit is accepted.
        if (lengthOf(path) > maxFileBytes) {
            if (onError)
                onError(IMError(2001, QStringLiteral("file size is too large")));
            co_return MessageModelPtr();
        }
        const QPointer<MessageSendServer> self(this);
        auto copying = sandboxCopy(path);
        path = co_await copying;
        if (!self)
            co_return MessageModelPtr();
    }
    pb::ChannelMessage content = baseMessage(options.replyMsg ? pb::MSG_REPLY : pb::MSG_FILE);
    if (options.replyMsg) {
        content.mutable_meta_data()->set_sub_type(4);
        content.set_ref_pubtoken(utf8(pubTokenText(*options.replyMsg)));
    }
    // The name comes from the caller, not from the path, so the copy made above does not change
    // what the recipient sees.
    content.set_filename(utf8(fileName));
    content.set_text(utf8(text));
    content.set_filesize(fileSize);
    content.set_extra_info(utf8(jsonText({{QStringLiteral("localPath"), path}})));
    content.mutable_meta_data()->set_is_burn(int(options.isBurn));
    MessageModelPtr message = _saveLocalMessage(content, channel, std::nullopt, {isRemote(path) ? QString() : path});
    _replyTo(message, options.replyMsg, 4);
    _sendFileToServer(message);
    co_return message;
}

// The counterpart of _sendVideoToServer for files. Forwarded and retried audio messages take this
// route too.
void MessageSendServer::_sendFileToServer(MessageModelPtr message)
{
    const QPointer<MessageSendServer> self(this);
    const QJsonObject ext{{QStringLiteral("phonePath"), message->localPath()},
                          {QStringLiteral("fileName"), message->fileName.value_or(QString())}};
    UploadFilesPool::instance().putUploadFiles(
        message->channel.value_or(QString()), 3, message, &m_files,
        [self](QString channelName, MessageModelPtr m, UploadFileModel result, QJsonObject) {
            return self ? self->_uploadFileComplete(std::move(channelName), std::move(m), std::move(result)) : nothing();
        },
        ext);
}

QCoro::Task<> MessageSendServer::_uploadFileComplete(QString, MessageModelPtr message, UploadFileModel result)
{
    if (result.isError()) {
        _failed(message);
        log(QStringLiteral("sendVideo: >>>>>>>上传失败 fileUrl: ") + result.fileUrl.value_or(QString()));
        co_return;
    }
    message->url = result.fileUrl;
    // If the upload reports no size, the one given at the start of the send stays.
    if (result.fileSize)
        message->fileSize = result.fileSize;
    save(message);
    runDetached(_sendMessageToServer(message->channel.value_or(QString()), message), this, QStringLiteral("sendFile"));
}

// The picture is already on a server, so nothing is uploaded and the message is posted straight
// away. It travels as an image with the isCustomEmoji entry set, and the thumbnail address serves
// as the main one when no other is given.
QCoro::Task<MessageModelPtr> MessageSendServer::sendCustomEmojiMessage(QString channel, QString thumbUrl,
                                                                       std::optional<QString> url, QSizeF size)
{
    if (!isRemote(thumbUrl))
        co_return MessageModelPtr();
    const QPointer<MessageSendServer> self(this);
    auto measuring = sizeOrMeasured(thumbUrl, size);
    const auto [width, height] = co_await measuring;
    if (!self)
        co_return MessageModelPtr();
    pb::ChannelMessage content = baseMessage(pb::MSG_IMAGE);
    content.set_url(utf8(url.value_or(thumbUrl)));
    content.set_extra_info(utf8(jsonText({{QStringLiteral("smallImageUrl"), thumbUrl},
                                          {QStringLiteral("isCustomEmoji"), 1},
                                          {QStringLiteral("width"), width},
                                          {QStringLiteral("height"), height}})));
    MessageModelPtr message = _saveLocalMessage(content, channel);
    runDetached(_sendMessageToServer(channel, message), this, QStringLiteral("sendCustomEmoji"));
    co_return message;
}

void MessageSendServer::_refuseUpload(const MessageModelPtr &message)
{
    _failed(message);
    log(QStringLiteral("forwardMessage: the local file of a message from someone else is not uploaded, type: ")
        + QString::number(message->type.value_or(0)));
}

// Rewrites the passed message in place into a new one from the login user, keeping its id. The
// caller must therefore pass a model it can give up, not one that still stands for the original
// message.
QCoro::Task<> MessageSendServer::forwardMessage(QString channel, MessageModelPtr message, bool withForwardInfo)
{
    // Must be read before the sender fields are replaced below; afterwards the message carries the
    // login user's identity, whoever wrote it.
    const bool ownFile = message->isFromMe(m_loginUser.uuid());
    if (withForwardInfo) {
        // Also has to come before the sender fields change, since it records the previous sender's
        // name and id.
        QJsonObject extra = message->extraInfoMap();
        extra.insert(QStringLiteral("forwardUserName"), message->userNickName.value_or(QString()));
        extra.insert(QStringLiteral("forwardUserId"), message->userUUID.value_or(QString()));
        message->extraInfo = jsonText(extra);
    }
    message->userID = m_loginUser.userId();
    message->userUUID = m_loginUser.uuid();
    message->userNickName = m_loginUser.nickName();
    message->userAvatar = m_loginUser.avatar();
    message->sendStatus = qint64(MessageSendStatus::sending);
    // The old server time identifies the original message. Clearing it leaves the forwarded one
    // without a token until the server assigns a new time.
    message->pubTimeServer.reset();
    message->channel = channel;
    message->pubTimeLocal = nextLocalToken();
    const QPointer<MessageSendServer> self(this);
    // Awaited, unlike save(), so the record is written before a post or upload starts that will
    // save it again. A database error goes to the awaiting caller, and nothing is sent.
    auto saving = m_stores.messageDatabase().save(message);
    co_await saving;
    if (!self)
        co_return;

    const qint64 type = message->type.value_or(0);
    const bool media = type == qint64(MessageType::image) || type == qint64(MessageType::video)
        || type == qint64(MessageType::file) || type == qint64(MessageType::audio);
    // Media that already has its address goes as it is; only the account's own files are uploaded.
    if (!media || isUploaded(*message)) {
        // Covers text and similar types as well as media with an http url, neither of which needs
        // the local file.
        runDetached(_sendMessageToServer(channel, message), this, QStringLiteral("forwardMessage"));
    } else if (!ownFile) {
        _refuseUpload(message);
    } else if (type == qint64(MessageType::image)) {
        runDetached(_uploadMessageImageToServer(message), this, QStringLiteral("forwardMessage"));
    } else if (type == qint64(MessageType::video)) {
        _sendVideoToServer(message);
    } else {
        // Files and audio both end up here.
        _sendFileToServer(message);
    }
}

// Runs the stored message through the same upload and post steps again, with its id unchanged. It
// returns once that work is started, not when the message has arrived.
QCoro::Task<> MessageSendServer::retrySendMessage(MessageModelPtr message)
{
    message->sendStatus = qint64(MessageSendStatus::sending);
    update(message);
    const qint64 type = message->type.value_or(0);
    const bool upload = type == qint64(MessageType::image) || type == qint64(MessageType::video)
        || type == qint64(MessageType::file) || type == qint64(MessageType::audio);
    if (upload && !message->isFromMe(m_loginUser.uuid())) {
        _refuseUpload(message);
    } else if (type == qint64(MessageType::image)) {
        runDetached(_uploadMessageImageToServer(message), this, QStringLiteral("retrySendMessage"));
    } else if (type == qint64(MessageType::video)) {
        _sendVideoToServer(message);
    } else if (upload) {
        _sendFileToServer(message);
    } else if (message->channel) {
        runDetached(_sendMessageToServer(*message->channel, message), this, QStringLiteral("retrySendMessage"));
    }
    co_return;
}

// --- edits ------------------------------------------------------------------------------------

qint64 MessageSendServer::_getOriginalMessageType(const MessageModel &message)
{
    // A reply made by sendFileMessage has sub type 4, so 4 is returned here and not the reply
    // type. Without a sub type the message's own type is used, and 0 if it has none.
    if (message.type == qint64(MessageType::reply) && message.subType)
        return *message.subType;
    return message.type.value_or(0);
}

// Puts back just the two fields an edit changes up front. The caller must have captured them
// before setting its own marks.
void MessageSendServer::_restoreMarks(const MessageModelPtr &message, EditMarks before)
{
    message->isEdit = before.isEdit;
    message->sendStatus = before.sendStatus;
    update(message);
}

// Posts new text for an existing message. The text on the passed model is not touched: the new
// text lives in the envelope, and the model gets only the edited flag and the sending status. A
// message without a channel is ignored.
QCoro::Task<> MessageSendServer::editTextMessage(MessageModelPtr message, QString text, std::optional<QString> usersInfos,
                                                 bool replyEmojiEdit)
{
    if (!message->channel || message->channel->isEmpty())
        co_return;
    pb::ChannelMessage content = baseMessage(pb::MessageType(message->type.value_or(0)));
    // Normally the reference is the edited message's own server time. For an emoji reply it is the
    // token already stored on that message, which names the message it was attached to.
    content.set_ref_pubtoken(utf8(replyEmojiEdit ? message->refPubToken.value_or(QString()) : pubTokenText(*message)));
    content.set_text(utf8(text));
    const qint64 contentType = _getOriginalMessageType(*message);
    content.mutable_meta_data()->set_sub_type(int(contentType));
    if (message->extraInfo)
        content.set_extra_info(utf8(*message->extraInfo));
    // The envelope starts out empty, so the attachment fields of the message are copied in; any
    // that were left out would be absent from the edit that is posted.
    switch (contentType) {
    case qint64(MessageType::image):
        content.set_url(utf8(message->url.value_or(QString())));
        content.set_filename(utf8(message->fileName.value_or(QString())));
        break;
    case qint64(MessageType::video):
    case qint64(MessageType::audio):
        // A voice message keeps its recording; the new text goes with it as its text.
        content.set_url(utf8(message->url.value_or(QString())));
        content.set_filename(utf8(message->fileName.value_or(QString())));
        content.set_filesize(message->fileSize.value_or(0));
        content.set_duration(int(message->duration.value_or(0)));
        break;
    case qint64(MessageType::file):
        content.set_url(utf8(message->url.value_or(QString())));
        content.set_filename(utf8(message->fileName.value_or(QString())));
        content.set_filesize(message->fileSize.value_or(0));
        break;
    case qint64(MessageType::mention):
        content.set_user_ids(utf8(message->userIDs.value_or(QString())));
        break;
    default:
        break;
    }
    MessageModelPtr envelope = MessageModel::fromProtoBuf(content);
    envelope->channel = message->channel;
    // Set on the model after the conversion, so the caller's value replaces whatever fromProtoBuf
    // produced, even when it is nullopt.
    envelope->usersInfos = usersInfos;

    // Captured before the two assignments below, otherwise a failed edit would restore the edit's
    // own marks.
    const EditMarks before{message->isEdit, message->sendStatus};
    message->isEdit = 1;
    message->sendStatus = qint64(MessageSendStatus::sending);
    update(message);
    runDetached(_sendEditMessageToServer(*message->channel, message, envelope, before), this, QStringLiteral("editText"));
}

// Posts an edit for both text and file edits. On success it writes nothing and returns true. On
// failure it restores the marks itself, so callers need no second restore after a false result.
QCoro::Task<bool> MessageSendServer::_sendEditMessageToServer(QString channel, MessageModelPtr message,
                                                              MessageModelPtr envelope, EditMarks before)
{
    const QPointer<MessageSendServer> self(this);
    std::exception_ptr failure;
    try {
        const QJsonObject body{{QStringLiteral("channel"), channel},
                               {QStringLiteral("content"), toCustomJsonMap(envelope->toProtoBuf())},
                               {QStringLiteral("msg_pub"), message->pubTimeServer.value_or(0)}};
        auto posting = m_sendApi.editMessage(body);
        co_await posting;
        // No check of the object is needed on this path, as no member is used after the wait.
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // The message stays as it was before the edit; nothing else is stored.
    _restoreMarks(message, before);
    log(QStringLiteral("sendEditMessageToServer 消息编辑失败 catch error: ") + describeException(failure));
    co_return false;
}

void MessageSendServer::editImageMessage(MessageModelPtr message, QString path, QString text, QSizeF size)
{
    _sendEditWithFile(std::move(message), std::move(path), std::move(text), EditKind::image, std::nullopt, size);
}

void MessageSendServer::editVideoMessage(MessageModelPtr message, QString path, QString text, QSizeF size)
{
    _sendEditWithFile(std::move(message), std::move(path), std::move(text), EditKind::video, std::nullopt, size);
}

void MessageSendServer::editFileMessage(MessageModelPtr message, QString path, std::optional<QString> fileName, QString text)
{
    _sendEditWithFile(std::move(message), std::move(path), std::move(text), EditKind::file, std::move(fileName), QSizeF());
}

// The common entry of the three file edits. Sides that are not given become 0 and, unlike in
// sendImageMessage, are not measured.
void MessageSendServer::_sendEditWithFile(MessageModelPtr message, QString path, QString text, EditKind kind,
                                          std::optional<QString> fileName, QSizeF size)
{
    if (!message->channel || message->channel->isEmpty())
        return;
    const QString name = fileName && !fileName->isEmpty() ? *fileName : FileUtils::getFileName(path);
    runDetached(_editWithFile(message, path, text, kind, name, side(size.width()), side(size.height())), this,
                QStringLiteral("editWithFile"));
}

// Has two routes. An image is uploaded and posted within this coroutine; a video or file goes to
// the pool, and the coroutine ends while the callback does the rest. Errors from either route lead
// back to _restoreMarks as long as the object exists.
QCoro::Task<> MessageSendServer::_editWithFile(MessageModelPtr message, QString path, QString text, EditKind kind,
                                               QString fileName, qint64 width, qint64 height)
{
    const QPointer<MessageSendServer> self(this);
    const EditMarks before{message->isEdit, message->sendStatus};
    message->isEdit = 1;
    update(message);
    try {
        if (!isRemote(path)) {
            auto copying = sandboxCopy(path);
            path = co_await copying;
            if (!self)
                co_return;
        }
        if (kind == EditKind::image) {
            auto uploading = m_files.uploadFile(m_loginUser.channel(), path, fileName);
            const UploadFileModel result = co_await uploading;
            if (!self)
                co_return;
            if (result.isError()) {
                _restoreMarks(message, before);
                co_return;
            }
            auto posting = _createAndSendEditMessage(message, result, path, fileName, text, kind, width, height, before);
            co_await posting;
            co_return;
        }
        // A temporary message carries the upload, so its progress never shows on the edited one.
        MessageFields fields;
        fields.channel = message->channel;
        fields.fileName = fileName;
        fields.extraInfo = jsonText({{QStringLiteral("localPath"), path}});
        // The id joins the message's id with the current milliseconds, for example
        // m1_edit_1700000000000, which keeps it apart from the edited message and from an earlier
        // edit made at another millisecond.
        MessageModelPtr upload = MessageModel::create(message->id + QStringLiteral("_edit_") + QString::number(Clock::nowMs()),
                                                      std::move(fields));
        upload->recordedLocalPath = path;
        UploadFilesPool::instance().putUploadFiles(
            message->channel.value_or(QString()), kind == EditKind::video ? 4 : 3, upload, &m_files,
            [self, message, path, fileName, text, kind, width, height, before](QString, MessageModelPtr, UploadFileModel result,
                                                                                 QJsonObject) -> QCoro::Task<> {
                // This lambda hands back tasks with plain return and is not a coroutine itself.
                // That matters: a lambda coroutine reads its captures from the lambda object,
                // which may be destroyed while the task is suspended. The member coroutine called
                // below keeps its own copies of the arguments.
                if (!self)
                    return nothing();
                if (result.isError()) {
                    self->_restoreMarks(message, before);
                    return nothing();
                }
                return self->_createAndSendEditMessage(message, result, path, fileName, text, kind, width, height, before);
            });
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        dropFailure("MessageSendServer::_editWithFile");
    }
    // Reached only after an exception, since the other paths have returned by now.
    _restoreMarks(message, before);
}

// Builds the envelope from the upload result and posts it, then records the new local file. The
// caller must already have ruled out a failed upload, as the result's error flag is not looked at
// here.
QCoro::Task<> MessageSendServer::_createAndSendEditMessage(MessageModelPtr message, UploadFileModel result, QString path,
                                                           QString fileName, QString text, EditKind kind, qint64 width,
                                                           qint64 height, EditMarks before)
{
    const pb::MessageType type = kind == EditKind::image ? pb::MSG_IMAGE : kind == EditKind::video ? pb::MSG_VIDEO : pb::MSG_FILE;
    pb::ChannelMessage content = baseMessage(type);
    content.set_ref_pubtoken(utf8(pubTokenText(*message)));
    content.set_url(utf8(result.fileUrl.value_or(QString())));
    content.set_filename(utf8(fileName));
    content.set_text(utf8(text));
    // The extra info is written from scratch for the new file, whereas editTextMessage passes the
    // existing entries along.
    switch (kind) {
    case EditKind::image:
        content.set_extra_info(utf8(jsonText({{QStringLiteral("localPath"), path},
                                              {QStringLiteral("smallImageUrl"), result.smfileUrl.value_or(QString())},
                                              {QStringLiteral("middleImageUrl"), result.smallBigUrl.value_or(QString())},
                                              {QStringLiteral("width"), width},
                                              {QStringLiteral("height"), height}})));
        break;
    case EditKind::video:
        content.set_filesize(result.fileSize.value_or(0));
        content.set_duration(0);
        content.set_extra_info(utf8(jsonText({{QStringLiteral("localPath"), path},
                                              {QStringLiteral("width"), width},
                                              {QStringLiteral("height"), height},
                                              {QStringLiteral("videoThumbUrl"), result.vmUrl.value_or(QString())}})));
        break;
    case EditKind::file:
        content.set_filesize(result.fileSize.value_or(0));
        content.set_extra_info(utf8(jsonText({{QStringLiteral("localPath"), path}})));
        break;
    }
    MessageModelPtr envelope = MessageModel::fromProtoBuf(content);
    envelope->channel = message->channel;
    const QPointer<MessageSendServer> self(this);
    auto posting = _sendEditMessageToServer(message->channel.value_or(QString()), message, envelope, before);
    // A false result means the edit was not accepted, so the recorded paths keep pointing at the
    // previous file. The object is checked after the wait because the store is used below.
    if (!co_await posting || !self)
        co_return;
    // The new copy is the message's file now. Only the two records are written: the server's
    // copy of the edit may already have changed the rest of the stored message.
    message->recordedLocalPath = isRemote(path) ? QString() : path;
    // The earlier thumbnail belongs to the replaced file. An empty string is stored instead of
    // clearing the optional, because the call below dereferences both records.
    message->recordedVideoThumbLocalPath = QString();
    runDetached(m_stores.messageDatabase().updateRecordedFiles(message->channel.value_or(QString()), message->id,
                                                               *message->recordedLocalPath, *message->recordedVideoThumbLocalPath),
                this, QStringLiteral("MessageSendServer updateRecordedFiles"));
}

} // namespace fendal
