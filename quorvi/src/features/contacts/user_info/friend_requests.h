#pragma once

#include "base/base_controller.h"
#include "model/user_model.h"

#include <QCoroTask>

namespace quorvi {

// The most friends an account may have: with this many stored friends no application is sent
// and none is accepted.
inline constexpr qint64 kFriendLimit = 5000;

// True once `request` has ended without failure (a request of no value, for callDataService).
QCoro::Task<bool> completed(QCoro::Task<> request);

// Applies for the friendship of `user` as the add-friend pane and the add-friend dialog do: not
// to oneself ("add_channel_self"), not at the friend limit (the "max_number_friends" dialog),
// else `UserService.applyAddFriends` with the user's account number; a failure shows its text
// (mapped for 90005 and 81005) as a centred toast. True once the application was sent.
QCoro::Task<bool> applyFriendship(BaseController &controller, fendal::UserModel user, QString message, QString remark);

} // namespace quorvi
