/*
 * Asks the payment API for wallet data and parses each reply inside api::readReply(), which gets
 * the context along with the parsing step. Both methods wait for the raw reply first.
 */
#include "payment/payment_service.h"

#include "context/instance_context.h"
#include "network/api/payment_api.h"

namespace fendal {

// Both are held by reference and must outlive the service and its running tasks.
PaymentService::PaymentService(InstanceContext &context, PaymentApi &api) : m_context(context), m_api(api) {}

QCoro::Task<WalletUnreadModel> PaymentService::getWalletOrderUnreadCount()
{
    auto asking = m_api.getWalletOrderUnreadCount();
    const RawApiResponse reply = co_await asking;
    co_return api::readReply(&m_context, [&] { return WalletUnreadModel::fromJson(api::requiredDataObject(reply.data)); });
}

QCoro::Task<QList<WalletMessage>> PaymentService::getWalletMessages()
{
    auto asking = m_api.getWalletMessages(m_context.userId());
    const RawApiResponse reply = co_await asking;
    co_return api::readReply(&m_context, [&] {
        // A list that arrayIfList() does not find is replaced by an empty array.
        const std::optional<QJsonArray> list = api::arrayIfList(api::dataObject(reply.data), QStringLiteral("list"));
        return api::mapObjects<WalletMessage>(list.value_or(QJsonArray()), &WalletMessage::fromJson,
                                              QStringLiteral("data.list"));
    });
}

} // namespace fendal
