#pragma once

#include "model/service_model.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace fendal {

class InstanceContext;
class ServiceAccountApi;

// The description of a service account, which the open chat of a "chsn" channel shows.
class ServiceAccountService {
public:
    ServiceAccountService(InstanceContext &context, ServiceAccountApi &api);
    ~ServiceAccountService();
    ServiceAccountService(const ServiceAccountService &) = delete;
    ServiceAccountService &operator=(const ServiceAccountService &) = delete;

    // Null when the reply holds no description.
    QCoro::Task<std::optional<ServiceModel>> fetchServiceAccountInfo(QString serviceUuid);

private:
    InstanceContext &m_context;
    ServiceAccountApi &m_api;
};

} // namespace fendal
