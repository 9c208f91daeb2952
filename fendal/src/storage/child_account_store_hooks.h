#pragma once

#include "model/child_account_model.h"

#include <QCoroTask>
#include <functional>

namespace fendal {

// The calls that account data makes into the child-account store: the process-wide store
// (ChildAccountStorage::hooks()) unless another is given; an empty call does nothing.
struct ChildAccountStoreHooks {
    std::function<QCoro::Task<>()> clearAll;
    std::function<QCoro::Task<>(ChildAccountModel)> saveUser;
};

} // namespace fendal
