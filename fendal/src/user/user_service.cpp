#include "user/user_service.h"
#include "user/login_user_data.h"

namespace fendal {

UserService::UserService(Fendal *f) : fendal(f) {}
UserService::~UserService() = default;

LoginUserData &UserService::loginUser()
{
    if (!m_loginUser)
        m_loginUser = std::make_unique<LoginUserData>();
    return *m_loginUser;
}

} // namespace fendal
