#pragma once

#include "base/base_controller.h"
#include "routing/route_pages.h"

namespace quorvi {

class WindowConfig;

// The main window's six routes: the common ones, then the desktop ones. `pages`: what their
// controllers are made with; `windows`: the main window's roles.
QList<RouteDefinition> mainWindowRoutes(const PageContext &pages, WindowConfig &windows);

} // namespace quorvi
