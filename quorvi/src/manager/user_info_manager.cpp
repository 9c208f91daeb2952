#include "manager/user_info_manager.h"

#include "config/fendal.h"
#include "user/user_service.h"
#include "util/detached.h"

#include <QPointer>

namespace quorvi {

namespace {
fendal::UserModel displayFields(qint64 userId, QString uuid, QString nickName, QString randomNo,
                                std::optional<QString> remark, std::optional<QString> avatar)
{
    fendal::UserModel model;
    model.userId = userId;
    model.userUUid = std::move(uuid);
    model.nickName = std::move(nickName);
    model.randomNo = std::move(randomNo);
    model.remark = std::move(remark);
    model.avatar = std::move(avatar);
    return model;
}
} // namespace

void UserInfoManager::updateUserInfo(const fendal::UserModel &user)
{
    if (user.userUUid.isEmpty())
        return;
    users.insert(user.userUUid,
                 displayFields(user.userId, user.userUUid, user.nickName, user.randomNo, user.remark, user.avatar));
}

void UserInfoManager::updateByGroupMembers(const QList<fendal::GroupMemberModel> &members)
{
    for (const fendal::GroupMemberModel &member : members) {
        const QString uuid = member.userUUid.value_or(QString());
        users.insert(uuid, displayFields(member.userId.value_or(0), uuid, member.nickName.value_or(QString()),
                                         member.randomNo.value_or(QString()), member.friendRemark, member.avatar));
    }
}

void UserInfoManager::checkUserInfo(const QString &uuid, fendal::Fendal &fendal)
{
    if (uuid.isEmpty() || users.contains(uuid))
        return;
    fendal::runDetached(getUserInfo(uuid, fendal), &fendal, QStringLiteral("UserInfoManager getUserInfo"));
}

QCoro::Task<> UserInfoManager::getUserInfo(QString uuid, fendal::Fendal &fendal)
{
    // The account can outlive the window that owns this cache.
    const std::weak_ptr<const bool> alive = m_alive;
    const std::optional<fendal::UserModel> user = co_await fendal.user().fetchUserInfoByUUID(uuid);
    if (user && !alive.expired())
        updateUserInfo(*user);
}

} // namespace quorvi
