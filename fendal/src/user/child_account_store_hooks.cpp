/*
 * Provides the one shared set of hooks, built on first call.
 */
#include "user/child_account_store_hooks.h"

namespace fendal {

ChildAccountStoreHooks &ChildAccountStoreHooks::current()
{
    static ChildAccountStoreHooks hooks;
    return hooks;
}

} // namespace fendal
