#pragma once

#include "base/base_controller.h"
#include "model/wallet_models.h"
#include "utils/text_editing.h"

#include <QCoroTask>
#include <QStringList>

namespace quorvi {

class MeController;

// The wallet of the settings area. The desktop shows one sub-page of it, the wallet messages
// (the first 20), entered from the information page; the back arrow returns there.
class PcWalletController : public BaseController {
    Q_OBJECT
public:
    static constexpr int kMessagesPage = 3;
    // The first page is all the desktop asks for.
    static constexpr int kPageSize = 20;
    static inline const QString kBackToMessages = QStringLiteral("walletMessages");

    explicit PcWalletController(const PageContext &context);
    // The registered one; registers one (for `route`) when none is.
    static PcWalletController &of(const PageContext &context, const QString &route = {});

    Rx<int> walletPage{0};
    Rx<int> previousWalletPage{0};
    Rx<QList<fendal::WalletMessage>> walletMessages{{}};
    Rx<QString> backTarget{QString()};

    // Input state of the wallet's other sub-pages, which the desktop keeps but never shows.
    Rx<QString> bankCardLabel{QString()};
    TextEditingController amountController;
    TextEditingController amountTextController;
    QStringList pickedFiles;

    void goToWalletMessages();
    // Replaces the list with the server's; a failure keeps the list and says nothing.
    QCoro::Task<> fetchMessages();
    QCoro::Task<> readMessage();
    void goToHome();
    // Every field but the sub-pages and the list back to its first value.
    void initializeDate();
    // The back arrow of the messages: back to the messages when asked, else out of the wallet to
    // the information page.
    void back(MeController *me);

protected:
    void onInit() override;
    void onClose() override;

private:
    void onAmountChanged();
};

} // namespace quorvi
