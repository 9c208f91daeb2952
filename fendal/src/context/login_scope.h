#pragma once

#include "context/instance_context.h"

#include <QPointer>

namespace fendal {

// The login that a piece of background work belongs to. The work goes on only while its account
// exists and has not logged out since the work began; it checks after every wait.
class LoginScope {
public:
    explicit LoginScope(InstanceContext *context);
    bool isCurrent() const;
    // The account, or null once it is gone.
    InstanceContext *context() const { return m_context.data(); }

private:
    QPointer<InstanceContext> m_context;
    quint64 m_generation;
};

// What work that outlived its login fails with: IMError 5, as a cancelled request.
[[noreturn]] void throwLoggedOut();

} // namespace fendal
