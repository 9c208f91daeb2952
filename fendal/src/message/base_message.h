#pragma once

#include "model/proto/im_message.pb.h"

namespace fendal {

class LoginUserData;

// The skeleton of a new message from the signed-in account: an envelope of version 1 with the
// type, the sender's user id, uuid, avatar and nickname, and the local time token (now in
// microseconds times 10). No channel and no content.
im::message::pb::ChannelMessage baseMessage(const LoginUserData &user, im::message::pb::MessageType type);

} // namespace fendal
