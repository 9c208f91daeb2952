#pragma once

#include "model/club_member_model.h"
#include "model/user_model.h"
#include "util/cancel_token.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace fendal {

class InstanceContext;
class ClubApi;
class LoginUserData;
class MessageModel;

// What sending a picture to the club needs of an upload's answer.
struct UploadedImage {
    std::optional<QString> fileUrl; // "error" marks a failed upload
    std::optional<qint64> fileSize;
    std::optional<QString> smfileUrl;   // the small version
    std::optional<QString> smallBigUrl; // the middle version
};

// The club that a supporting child account serves: its members, a member's profile, and one
// text or picture sent to every member at once (posted once; the server delivers it, nothing
// is stored here).
class ClubService : public QObject {
public:
    // Uploads a local file as it is into the account's files of `channel`; an empty file name
    // takes the path's last segment. The file service provides it.
    using UploadImage = std::function<QCoro::Task<UploadedImage>(QString channel, QString filePath, QString fileName)>;

    // Without `uploadImage` sending a picture fails with "FileService is not initialized".
    ClubService(InstanceContext &context, ClubApi &api, LoginUserData &loginUser, UploadImage uploadImage = {});
    ~ClubService() override;

    QCoro::Task<QList<ClubMemberModel>> getClubMemberList(qint64 offset, ImCancelToken cancelToken, QString search);
    // The member's profile, stored in the user store; null when the reply holds none.
    QCoro::Task<std::optional<UserModel>> getClubFriendInfo(qint64 userRid, ImCancelToken cancelToken);
    // The text is sent whole, without mentions.
    QCoro::Task<bool> sendTextToAll(QString text, ImCancelToken cancelToken);
    // Uploads the picture uncompressed and sends it; false when the upload gave no address.
    QCoro::Task<bool> sendImageToAll(QString imagePath, ImCancelToken cancelToken);

    // The "content" of a broadcast: the message's send form.
    static QJsonObject broadcastContent(const MessageModel &message);
    // The picture's extra information, keys in this order.
    static QString imageExtraInfo(const UploadedImage &upload, double width, double height);

private:
    QCoro::Task<> postToAll(QJsonObject content, ImCancelToken cancelToken);
    void log(const QString &text);

    InstanceContext &m_context;
    ClubApi &m_api;
    LoginUserData &m_loginUser;
    UploadImage m_uploadImage;
};

} // namespace fendal
