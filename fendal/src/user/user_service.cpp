#include "user/user_service.h"

#include "context/instance_context.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "network/api/user_api.h"
#include "storage/child_account_storage.h"
#include "storage/login_user_data.h"
#include "util/detached.h"

namespace fendal {

UserService::UserService(InstanceContext &context, LoginUserData &loginUser, UserApi &api, InstanceStores &stores)
    : m_context(context), m_loginUser(loginUser), m_api(api), m_stores(stores)
{
}

UserService::~UserService() = default;

QCoro::Task<std::optional<UserModel>> UserService::fetchUserByUserId(qint64 userId)
{
    // Named before they are awaited: GCC 12 destroys temporaries inside a co_await twice.
    auto reading = m_stores.userDatabase().queryUser(userId);
    std::optional<UserModel> stored = co_await reading;
    auto asking = m_api.getUserInfo(userId);
    std::optional<UserModel> remote = co_await asking;
    co_return remote ? remote : stored;
}

void UserService::updateUserListFromRemote()
{
    runDetached(m_api.getFriendList(0), &m_context, QStringLiteral("UserService updateUserListFromRemote"));
}

QCoro::Task<ChildAccountModel> UserService::fetchChildAccountInfo(qint64 childUserId)
{
    auto asking = m_api.getChildAccountInfo(childUserId);
    ChildAccountModel child = co_await asking;
    runDetached(ChildAccountStorage::saveUser(child), nullptr, QStringLiteral("ChildAccountStorage saveUser"));
    co_return child;
}

} // namespace fendal
