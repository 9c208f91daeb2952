#pragma once

#include "base/base_controller.h"
#include "routing/route_pages.h"

namespace quorvi {

class WindowConfig;

// The route "/pcLogin": the QR login window (PCLoginView) with its PCLoginController, made with
// `pages` and the main window's roles.
RouteDefinition pcLoginRoute(const PageContext &pages, WindowConfig &windows);

} // namespace quorvi
