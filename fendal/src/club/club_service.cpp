/*
 * Passes club member lookups on to the club endpoint and sends one text or picture to the whole
 * club. A broadcast starts as an ordinary message model of the logged-in user, is turned into its
 * custom JSON form and is posted under "content". A picture is first uploaded through the function
 * given at construction and then measured from the local file, and both results fill the message.
 * The context, endpoint and user data are held by reference, so they must outlive the service.
 */
#include "club/club_service.h"

#include "context/instance_context.h"
#include "exception/im_error.h"
#include "file/image_helper.h"
#include "message/base_message.h"
#include "model/message_model.h"
#include "model/proto_json.h"
#include "network/api/club_api.h"
#include "storage/login_user_data.h"
#include "util/detached.h"
#include "util/json_text.h"

#include <QPointer>

namespace fendal {

namespace pb = im::message::pb;

ClubService::ClubService(InstanceContext &context, ClubApi &api, LoginUserData &loginUser, UploadImage uploadImage)
    : m_context(context), m_api(api), m_loginUser(loginUser), m_uploadImage(std::move(uploadImage))
{
}

ClubService::~ClubService() = default;

void ClubService::log(const QString &text)
{
    // Detached, so that a broadcast does not wait for its log line to be written.
    runDetached(m_context.logFile().writeToLogFile(text), &m_context, QStringLiteral("ClubService log"));
}

QCoro::Task<QList<ClubMemberModel>> ClubService::getClubMemberList(qint64 offset, ImCancelToken cancelToken, QString search)
{
    co_return co_await m_api.getClubMemberList(offset, cancelToken.cancelToken, search);
}

QCoro::Task<std::optional<UserModel>> ClubService::getClubFriendInfo(qint64 userRid, ImCancelToken cancelToken)
{
    co_return co_await m_api.getClubFriendInfo(userRid, cancelToken.cancelToken);
}

QJsonObject ClubService::broadcastContent(const MessageModel &message)
{
    return toCustomJsonMap(message.toProtoBuf());
}

QString ClubService::imageExtraInfo(const UploadedImage &upload, double width, double height)
{
    // A missing address is written as an empty string, so all four keys are present whatever the
    // upload answered.
    return QString::fromUtf8(orderedJsonText({{QStringLiteral("smallImageUrl"), upload.smfileUrl.value_or(QString())},
                                              {QStringLiteral("middleImageUrl"), upload.smallBigUrl.value_or(QString())},
                                              {QStringLiteral("width"), width},
                                              {QStringLiteral("height"), height}}));
}

QCoro::Task<> ClubService::postToAll(QJsonObject content, ImCancelToken cancelToken)
{
    const QJsonObject body{{QStringLiteral("content"), content}};
    co_await m_api.sendToAll(body, cancelToken.cancelToken);
}

QCoro::Task<bool> ClubService::sendTextToAll(QString text, ImCancelToken cancelToken)
{
    // Through the message model, as every message is sent: unset fields become empty or 0.
    MessageModelPtr message = MessageModel::fromProtoBuf(baseMessage(m_loginUser, pb::MSG_TEXT));
    message->text = text;
    co_await postToAll(broadcastContent(*message), cancelToken);
    co_return true;
}

QCoro::Task<bool> ClubService::sendImageToAll(QString imagePath, ImCancelToken cancelToken)
{
    // The service may be destroyed while the upload or the measuring is awaited. After each of the
    // two waits this pointer is tested before a member is used.
    const QPointer<ClubService> self(this);
    UploadedImage upload;
    try {
        // Thrown inside the try, so a missing upload function is logged like a failed upload
        // before it reaches the caller.
        if (!m_uploadImage)
            throw Exception(QStringLiteral("FileService is not initialized"));
        const QString channel = m_loginUser.channel();
        auto uploading = m_uploadImage(channel, imagePath, QString());
        upload = co_await uploading;
    } catch (...) {
        if (self)
            log(QStringLiteral("uploadMessageImageToServer: >>>>>>>上传失败 ") + describeException(std::current_exception())
                + QStringLiteral("}"));
        // An upload that throws ends in an exception for the caller; one that answers "error" ends
        // in false.
        throw;
    }
    if (!self)
        co_return false;
    if (upload.fileUrl == QStringLiteral("error")) {
        log(QStringLiteral("uploadMessageImageToServer: >>>>>>>上传失败 data.fileUrl == error"));
        co_return false;
    }

    const std::optional<QSizeF> size = co_await ImageHelper::instance().getImageSize(imagePath);
    if (!self)
        co_return false;
    MessageModelPtr message = MessageModel::fromProtoBuf(baseMessage(m_loginUser, pb::MSG_IMAGE));
    message->url = upload.fileUrl;
    message->fileSize = upload.fileSize.value_or(0);
    // A picture whose size cannot be read is still sent, with width and height 0.
    message->extraInfo = imageExtraInfo(upload, size ? size->width() : 0.0, size ? size->height() : 0.0);
    co_await postToAll(broadcastContent(*message), cancelToken);
    co_return true;
}

} // namespace fendal
