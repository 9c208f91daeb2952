/*
 * Forwards a service account's uuid to the API and returns its optional answer unchanged; the
 * instance context is held as a reference but not read here.
 */
#include "service_account/service_account_service.h"

#include "network/api/service_account_api.h"

namespace fendal {

ServiceAccountService::ServiceAccountService(InstanceContext &context, ServiceAccountApi &api)
    : m_context(context), m_api(api)
{
}

ServiceAccountService::~ServiceAccountService() = default;

QCoro::Task<std::optional<ServiceModel>> ServiceAccountService::fetchServiceAccountInfo(QString serviceUuid)
{
    co_return co_await m_api.requestServiceAccountInfo(serviceUuid);
}

} // namespace fendal
