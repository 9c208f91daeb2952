#pragma once

#include "base/base_controller.h"
#include "routing/route_pages.h"

namespace quorvi {

class NetworkStatusSource;
class WindowConfig;

// The route "/pcLogin": the QR login window (PCLoginView) with its PCLoginController, made with
// `pages`, the main window's roles and the window's network state (its banner and the retry when
// the network comes back).
RouteDefinition pcLoginRoute(const PageContext &pages, WindowConfig &windows, NetworkStatusSource &network);

} // namespace quorvi
