#pragma once

#include "base/base_controller.h"
#include "routing/route_pages.h"

#include <functional>

class QWidget;

namespace quorvi {

class UserInfoManager;

// "/voiceRoom": the room page over the call manager's state (its controller made at the first
// lookup). `meetingPanel` makes the meeting column each time it opens.
RouteDefinition voiceRoomRoute(const PageContext &pages, UserInfoManager *users,
                               std::function<QWidget *(QWidget *parent)> meetingPanel = {});
// "/voiceInitUser": the invitation member page; its result is the picked users.
RouteDefinition voiceInitUserRoute(const PageContext &pages);

} // namespace quorvi
