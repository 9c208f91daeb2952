#pragma once

#include "model/child_account_model.h"
#include "model/user_model.h"

#include <QCoroTask>
#include <optional>

namespace fendal {

class InstanceContext;
class InstanceStores;
class LoginUserData;
class UserApi;

// The account's user service: the signed-in account's data, which the facade owns, and the user
// operations the rest of the library relies on. Its other operations arrive with the domain services.
class UserService {
public:
    UserService(InstanceContext &context, LoginUserData &loginUser, UserApi &api, InstanceStores &stores);
    ~UserService();
    UserService(const UserService &) = delete;
    UserService &operator=(const UserService &) = delete;

    LoginUserData &loginUser() { return m_loginUser; }

    // The stored user, then always the server's answer (written through into the stores); the
    // server's user when it names one, else the stored one. Server failures reach the caller.
    QCoro::Task<std::optional<UserModel>> fetchUserByUserId(qint64 userId);
    // Starts the friend-list synchronisation from its first page without waiting; it reports no failure.
    void updateUserListFromRemote();
    // The child's account data from the server, handed to the child-account store without waiting.
    QCoro::Task<ChildAccountModel> fetchChildAccountInfo(qint64 childUserId);

private:
    InstanceContext &m_context;
    LoginUserData &m_loginUser;
    UserApi &m_api;
    InstanceStores &m_stores;
};

} // namespace fendal
