/*
 * Creates an instance, writes the login data straight into it without a login request, and tears
 * it down again. signedInInstance() waits for initialization to finish before it calls signIn(),
 * which can be used again later to switch users.
 */
#include "testkit/signed_in.h"

#include "database/instance_stores.h"
#include "storage/login_user_data.h"
#include "testkit/await.h"
#include "user/user_service.h"

#include <QCoreApplication>

namespace testkit {

using namespace fendal;

std::unique_ptr<Fendal> signedInInstance(const SignedInUser &user, const InstanceOptions &options,
                                         std::unique_ptr<rtc::IRtcEngine> rtcEngine)
{
    std::unique_ptr<Fendal> instance = await(Fendal::initialize(options.errorMap, options.pubNubConfig,
                                                                ServerConfig{options.apiBaseUrl}, std::nullopt,
                                                                std::move(rtcEngine)));
    signIn(*instance, user);
    return instance;
}

void signIn(Fendal &instance, const SignedInUser &user)
{
    LoginUserData &data = instance.loginUserData();
    data.setUserId(user.userId);
    // Empty fields keep what an earlier signIn() stored. The uuid is "me-uuid" by default, so it
    // must be emptied explicitly to be left alone.
    if (!user.uuid.isEmpty())
        data.setUuid(user.uuid);
    // An optional instead of an emptiness test, so 0 can be set too.
    if (user.randomUid)
        data.setRandomUid(*user.randomUid);
    if (!user.nickName.isEmpty())
        data.setNickName(user.nickName);
    if (!user.channel.isEmpty())
        data.setChannel(user.channel);
    if (!user.token.isEmpty())
        data.setToken(user.token);
}

void destroyInstance(std::unique_ptr<Fendal> &instance)
{
    if (instance) {
        instance->stores().closeAll();
        instance.reset();
    }
    // Runs for a null instance as well, so queued work is handled either way.
    QCoreApplication::processEvents();
}

} // namespace testkit
