#include "network/api/service_account_api.h"

#include "user/login_user_data.h"

namespace fendal {

ServiceAccountApi::ServiceAccountApi(ServerConfig serverConfig, ErrorMap errorMap, Fendal *fendal)
    : BaseApi(std::move(serverConfig), fendal, std::move(errorMap))
{
}

QCoro::Task<std::optional<ServiceModel>> ServiceAccountApi::requestServiceAccountInfo(QString serviceUuid)
{
    const QJsonObject body{{QStringLiteral("user_id"), api::loginUser(fendal).userId()},
                           {QStringLiteral("service_uuid"), serviceUuid}};
    const RawApiResponse response = co_await api::send(*this, serviceInfoPath, body);
    co_return api::readReply(fendal, [&]() -> std::optional<ServiceModel> {
        if (!response.data || !response.data->isObject())
            return std::nullopt;
        return ServiceModel::fromMap(response.data->toObject());
    });
}

} // namespace fendal
