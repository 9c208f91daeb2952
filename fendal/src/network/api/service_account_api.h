#pragma once

#include "network/api/api_support.h"
#include "network/base_api.h"
#include "model/service_model.h"

#include <optional>

namespace fendal {

// The description of a service account.
class ServiceAccountApi : public BaseApi {
public:
    ServiceAccountApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString serviceInfoPath = QStringLiteral("seracc/service/info/randomid");

    // Nothing when the reply's data is no object.
    QCoro::Task<std::optional<ServiceModel>> requestServiceAccountInfo(QString serviceUuid);
};

} // namespace fendal
