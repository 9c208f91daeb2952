#include "user/user_service.h"

#include "context/instance_context.h"
#include "storage/login_user_data.h"

namespace fendal {

UserService::UserService(InstanceContext &context, LoginUserData &loginUser) : m_context(context), m_loginUser(loginUser) {}

UserService::~UserService() = default;

} // namespace fendal
