#pragma once

#include "base/base_controller.h"
#include "routing/route_pages.h"

namespace quorvi {

class UserInfoManager;

// "/voiceRoom": the room page over the call manager's state (its controller made at the first
// lookup).
RouteDefinition voiceRoomRoute(const PageContext &pages, UserInfoManager *users);
// "/voiceInitUser": the invitation member page; its result is the picked users.
RouteDefinition voiceInitUserRoute(const PageContext &pages);

} // namespace quorvi
