#include "analytics/log_store_manager.h"

namespace fendal {

LogStoreManager &LogStoreManager::instance()
{
    static LogStoreManager m;
    return m;
}

QCoro::Task<> LogStoreManager::openDataBase() { co_return; }

} // namespace fendal
