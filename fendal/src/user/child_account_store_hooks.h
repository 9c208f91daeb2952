#pragma once

#include "user/child_account_model.h"

#include <QCoroTask>
#include <functional>

namespace fendal {

class Fendal;

// The calls that account data and the facade make into the process-wide child-account store.
// The store fills these in when it is set up; while a hook is empty its call does nothing.
struct ChildAccountStoreHooks {
    std::function<QCoro::Task<>()> clearAll;
    std::function<QCoro::Task<>(ChildAccountModel)> saveUser;
    // The main instance (the one without a child login) gives the store its folder and event bus.
    std::function<void(Fendal *)> setMainInstance;

    static ChildAccountStoreHooks &current();
};

} // namespace fendal
