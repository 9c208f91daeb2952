#pragma once

#include "model/wallet_models.h"

#include <QCoroTask>
#include <QList>

namespace fendal {

class InstanceContext;
class PaymentApi;

// Reads the wallet from the server's payment endpoints: the unread count of wallet orders and
// the first page of the signed-in user's wallet messages. Keeps no state.
class PaymentService {
public:
    PaymentService(InstanceContext &context, PaymentApi &api);
    PaymentService(const PaymentService &) = delete;
    PaymentService &operator=(const PaymentService &) = delete;

    // The reply's data must be an object.
    QCoro::Task<WalletUnreadModel> getWalletOrderUnreadCount();
    // The first 20 wallet messages, in reply order; empty when the reply has no list.
    QCoro::Task<QList<WalletMessage>> getWalletMessages();

private:
    InstanceContext &m_context;
    PaymentApi &m_api;
};

} // namespace fendal
