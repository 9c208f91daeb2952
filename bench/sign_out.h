#pragma once

#include "config/fendal.h"
#include "storage/login_user_data.h"

#include <QScopeGuard>

namespace bench {

// Clears the main account's stored token when the scope ends: the next instance made in this
// process (a later repetition or benchmark) then starts signed out, where it would otherwise
// resume this login without realtime keys and fail.
template<typename Owner>
[[nodiscard]] auto signOutAtEnd(Owner &owner)
{
    return qScopeGuard([&owner] {
        if (fendal::Fendal *main = owner.fendalManager().main())
            main->loginUserData().setToken(QString());
    });
}

} // namespace bench
