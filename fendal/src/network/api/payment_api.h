#pragma once

#include "network/api/api_support.h"
#include "network/base_api.h"

namespace fendal {

// Wallet messages and the unread count of wallet orders.
class PaymentApi : public BaseApi {
public:
    PaymentApi(ServerConfig serverConfig, ErrorMap errorMap, InstanceContext *context, InstanceStores *stores, LoginUserData *loginUser);

    static inline const QString noReadCountPath = QStringLiteral("payment/exchange/transaction_noread_count");
    static inline const QString messageListPath = QStringLiteral("payment/msg/message_list");

    QCoro::Task<RawApiResponse> getWalletOrderUnreadCount();
    // Always the first page of 20.
    QCoro::Task<RawApiResponse> getWalletMessages(qint64 userId);
};

} // namespace fendal
