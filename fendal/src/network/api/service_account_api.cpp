/*
 * Looks up a service account by its uuid on behalf of the signed-in user and parses the reply into
 * an optional model.
 */
#include "network/api/service_account_api.h"

#include "storage/login_user_data.h"

namespace fendal {

ServiceAccountApi::ServiceAccountApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<std::optional<ServiceModel>> ServiceAccountApi::requestServiceAccountInfo(QString serviceUuid)
{
    const QJsonObject body{{QStringLiteral("user_id"), loginUser().userId()},
                           {QStringLiteral("service_uuid"), serviceUuid}};
    const RawApiResponse response = co_await api::send(*this, serviceInfoPath, body);
    // The return type is spelled out because the two returns have different types, from which the
    // lambda could not deduce one.
    co_return api::readReply(context, [&]() -> std::optional<ServiceModel> {
        if (!response.data || !response.data->isObject())
            return std::nullopt;
        return ServiceModel::fromMap(response.data->toObject());
    });
}

} // namespace fendal
