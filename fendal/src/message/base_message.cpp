/*
 * Starts each new message from the account's stored profile, so that callers add just the channel
 * and the content.
 */
#include "message/base_message.h"

#include "storage/login_user_data.h"
#include "util/clock.h"

namespace fendal {

im::message::pb::ChannelMessage baseMessage(const LoginUserData &user, im::message::pb::MessageType type)
{
    im::message::pb::ChannelMessage message;
    im::message::pb::MetaData *meta = message.mutable_meta_data();
    meta->set_version(1);
    meta->set_type(type);
    meta->set_user_id(static_cast<quint64>(user.userId()));
    meta->set_user_uuid(user.uuid().toStdString());
    meta->set_user_avatar(user.avatar().toStdString());
    meta->set_user_nickname(user.nickName().toStdString());
    // Microseconds times 10 are units of 100 nanoseconds: 1700000000000000 becomes
    // 17000000000000000.
    meta->set_pubtime_local(Clock::nowMicros() * 10);
    return message;
}

} // namespace fendal
