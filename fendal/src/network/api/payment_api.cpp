/*
 * Sends two wallet requests and returns their raw replies for the caller to read.
 */
#include "network/api/payment_api.h"

namespace fendal {

PaymentApi::PaymentApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser)
    : BaseApi(std::move(serverConfig), context, std::move(errorMap), stores, loginUser)
{
}

QCoro::Task<RawApiResponse> PaymentApi::getWalletOrderUnreadCount()
{
    // In Qt an Undefined value is distinct from both null and an empty object, so the call is
    // marked as having no body at all.
    const QJsonValue noBody(QJsonValue::Undefined);
    co_return co_await api::send(*this, noReadCountPath, noBody);
}

QCoro::Task<RawApiResponse> PaymentApi::getWalletMessages(qint64 userId)
{
    // Only the user id varies; type, page number and size are fixed.
    const QJsonObject body{{QStringLiteral("user_id"), userId},
                           {QStringLiteral("message_type"), 0},
                           {QStringLiteral("pageNum"), 1},
                           {QStringLiteral("pageSize"), 20}};
    co_return co_await api::send(*this, messageListPath, body);
}

} // namespace fendal
