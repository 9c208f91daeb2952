#pragma once

#include <memory>

namespace fendal {

class Fendal;
class LoginUserData;

// The account's user service. Its operations arrive with the domain services; for now it
// carries the signed-in account's data, which the pipeline and the runtime need.
class UserService {
public:
    explicit UserService(Fendal *fendal);
    ~UserService();

    Fendal *fendal;

    // Made at first use.
    LoginUserData &loginUser();

private:
    std::unique_ptr<LoginUserData> m_loginUser;
};

} // namespace fendal
