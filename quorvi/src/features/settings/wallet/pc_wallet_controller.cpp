/*
 * Keeps the state of the wallet's sub-pages and loads the wallet messages. goToWalletMessages()
 * switches the sub-page and starts a fetch without waiting for it; the fetch shows the loading
 * overlay, asks the payment service and replaces the list on success. goToHome() returns to
 * sub-page 0 and resets the inputs, and back() chooses between these two ways.
 */
#include "features/settings/wallet/pc_wallet_controller.h"

#include "base/overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "features/settings/menu/me_controller.h"
#include "i18n/translations.h"
#include "payment/payment_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"

#include <QPointer>

namespace quorvi {

namespace {

constexpr int kInformationPage = 9;

QCoro::Task<QList<fendal::WalletMessage>> walletMessagesOn(QPointer<fendal::Fendal> instance)
{
    // In a coroutine the throw is stored in the task and comes out when the task is awaited, so it
    // does not interrupt fetchMessages() at the call, before the overlay is dismissed.
    if (!instance)
        throw fendal::Exception(QStringLiteral("PaymentService is not initialized"));
    co_return co_await instance->payment().getWalletMessages();
}

} // namespace

PcWalletController::PcWalletController(const PageContext &context) : BaseController(context) {}

PcWalletController &PcWalletController::of(const PageContext &context, const QString &route)
{
    ControllerRegistry &registry = context.window.registry();
    if (auto *found = registry.find<PcWalletController>())
        return *found;
    return *registry.put<PcWalletController>(std::make_unique<PcWalletController>(context), route);
}

void PcWalletController::onInit()
{
    BaseController::onInit();
    initializeDate();
    // Connected after initializeDate(), so the first "100" does not run onAmountChanged().
    connect(&amountController, &TextEditingController::textChanged, this, &PcWalletController::onAmountChanged);
}

void PcWalletController::onClose()
{
    disconnect(&amountController, nullptr, this, nullptr);
    BaseController::onClose();
}

void PcWalletController::onAmountChanged()
{
    bool ok = false;
    const double value = amountController.text().toDouble(&ok);
    // "12.5" becomes "12.50"; empty or unreadable input becomes "0.00".
    amountTextController.setText(QString::number(ok ? value : 0.0, 'f', 2));
}

void PcWalletController::goToWalletMessages()
{
    previousWalletPage.set(walletPage.value());
    walletPage.set(kMessagesPage);
    fendal::runDetached(fetchMessages(), this, QStringLiteral("PcWalletController fetchMessages"));
}

QCoro::Task<> PcWalletController::fetchMessages()
{
    const auto alive = liveness();
    QPointer<OverlayHost> overlay(&window().overlay());
    overlay->showLoading();
    QPointer<fendal::Fendal> instance;
    try {
        instance = &fendal();
    } catch (...) {
        // No instance: the request fails quietly.
        fendal::dropFailure("PcWalletController::fetchMessages");
    }
    CallOptions<QList<fendal::WalletMessage>> options;
    options.showLoad = false;
    options.showError = false;
    auto request = walletMessagesOn(instance);
    auto call = callDataService(std::move(request), std::move(options));
    auto messages = co_await std::move(call);
    // Dismissed before the liveness check, so the overlay goes away even when this controller was
    // destroyed during the wait.
    if (overlay)
        overlay->dismissLoading();
    if (!alive || !messages)
        co_return;
    // A server that sends more than the page is cut to it.
    if (messages->size() > kPageSize)
        messages->resize(kPageSize);
    walletMessages.set(std::move(*messages));
}

QCoro::Task<> PcWalletController::readMessage()
{
    auto fetching = fetchMessages();
    // Awaited instead of detached, so this task ends only once the fetch has.
    co_await std::move(fetching);
}

void PcWalletController::goToHome()
{
    walletPage.set(0);
    initializeDate();
}

void PcWalletController::initializeDate()
{
    bankCardLabel.set(window().translations().tr(QStringLiteral("select_bank_card")));
    amountController.setText(QStringLiteral("100"));
    // Must follow amountController: once connected, a change to "100" there makes
    // onAmountChanged() write "100.00" here, which this line replaces with "0".
    amountTextController.setText(QStringLiteral("0"));
    pickedFiles.clear();
    backTarget.set(QString());
}

void PcWalletController::back(MeController *me)
{
    // Tested before goToHome(), which empties backTarget through initializeDate().
    if (backTarget.value() == kBackToMessages) {
        goToWalletMessages();
        return;
    }
    goToHome();
    if (me)
        me->pageIndex.set(kInformationPage);
}

} // namespace quorvi
