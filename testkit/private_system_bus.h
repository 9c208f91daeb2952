#pragma once

#include "testkit/private_bus.h"

namespace testkit {

// A stand-in for the machine's system bus (logind lives there), so no test reaches the real one.
class PrivateSystemBus : public PrivateBus {
public:
    PrivateSystemBus() : PrivateBus(QStringLiteral("system")) {}
};

} // namespace testkit
