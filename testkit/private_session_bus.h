#pragma once

#include "testkit/private_bus.h"

namespace testkit {

// The desktop session's bus of a test: notification servers, screen savers, running copies.
class PrivateSessionBus : public PrivateBus {
public:
    PrivateSessionBus() : PrivateBus(QStringLiteral("session")) {}
};

} // namespace testkit
