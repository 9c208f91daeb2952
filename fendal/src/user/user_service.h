#pragma once

namespace fendal {

class InstanceContext;
class LoginUserData;

// The account's user service. Its operations arrive with the domain services; for now it
// hands out the signed-in account's data, which the facade owns.
class UserService {
public:
    UserService(InstanceContext &context, LoginUserData &loginUser);
    ~UserService();
    UserService(const UserService &) = delete;
    UserService &operator=(const UserService &) = delete;

    LoginUserData &loginUser() { return m_loginUser; }

private:
    InstanceContext &m_context;
    LoginUserData &m_loginUser;
};

} // namespace fendal
