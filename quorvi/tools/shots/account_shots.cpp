// The settings pages of the account: password change, account deletion (a phone account, an
// e-mail account, a running countdown), feedback and the wallet messages (their three states, and
// none).
#include "shots.h"

#include "engine/controller_registry.h"
#include "engine/screen_controllers.h"
#include "features/settings/delete_account/pc_delete_account_view.h"
#include "features/settings/feedback/pc_feedback_view.h"
#include "features/settings/menu/me_controller.h"
#include "features/settings/password/pc_change_pwd_view.h"
#include "features/settings/pc_main_setting_page.h"
#include "features/settings/version/pc_version_view.h"
#include "features/settings/wallet/pc_wallet_view.h"
#include "features/settings/setting_item.h"
#include "im_widgets/buttons.h"
#include "im_widgets/input_boxes.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "network/api/payment_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "testkit/fake_api_server.h"
#include "testkit/world/world.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStackedWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <stdexcept>

namespace shots {

namespace {

// The main window on its settings tab, the page `index` shown beside the menu.
quorvi::PcMainSettingPage &settingsPage(Stage &stage, int index, const std::function<void()> &beforeStart = {})
{
    // The order matters: the account is stored first, beforeStart may then overwrite parts of it,
    // and only after that does the app start with the result. deletion() relies on this to change
    // the phone and e-mail.
    stage.storeAccount(true);
    if (beforeStart)
        beforeStart();
    quorvi::MainWindowApp &app = stage.startApp();
    quorvi::AppEngine &engine = app.engine();
    if (engine.router()->currentRoute() != quorvi::RoutePages::pcMain)
        throw std::runtime_error("the main window is not shown");
    engine.root()->resize(stage.size());
    // If no controller is registered the switch is skipped, and the search for the tab below
    // decides whether the shot can go on.
    if (auto *frame = engine.registry().find<quorvi::MainWindowController>())
        frame->setCurrentTab(quorvi::PcMainTabIndex::settings);
    stage.settle();
    auto *tab = engine.root()->findChild<quorvi::PcMainSettingPage *>();
    if (!tab)
        throw std::runtime_error("no settings tab");
    // Callers pass the same index to tab.page() afterwards, so the two numbers must be changed
    // together. The second settle lets the page change take effect before they touch the page.
    tab->controller().pageIndex.set(index);
    stage.settle();
    return *tab;
}

// A click where a user's lands: on the innermost widget at the centre.
void click(QWidget *widget)
{
    if (!widget)
        throw std::runtime_error("nothing to click");
    const QPoint centre = widget->rect().center();
    // childAt gives null when no child covers the point, and then the widget itself receives the
    // click.
    QWidget *target = widget->childAt(centre);
    if (!target)
        target = widget;
    // Event positions are local to the receiver. In a 100 by 40 widget the centre is (49, 19),
    // which a child placed at (30, 10) has to see as (19, 9).
    const QPoint at = target->mapFrom(widget, centre);
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(target, &press);
    // The last button argument is the state after the event: left is held during the press,
    // nothing after the release. sendEvent delivers before it returns, so both events can live on
    // the stack.
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(target, &release);
}

QWidget *password(Stage &stage, bool filled)
{
    quorvi::PcMainSettingPage &tab = settingsPage(stage, 2);
    auto *page = qobject_cast<quorvi::PCChangePwdView *>(tab.page(2));
    if (filled) {
        page->controller().oldPasswordController.setText(QStringLiteral("harbour-2024"));
        page->controller().newPasswordController.setText(QStringLiteral("lanterns-77"));
        page->controller().confirmPasswordController.setText(QStringLiteral("lanterns-77"));
        // The new password shown, the others hidden.
        click(page->newBox()->eyeButton());
        stage.settle();
    }
    // The engine's root is returned, not the page, so the picture includes the menu beside it.
    return stage.app()->engine().root();
}

// The phone and e-mail cases differ only in the stored phone number, as the e-mail is set in both.
// Passing nullopt clears any phone that storeAccount left.
QWidget *deletion(Stage &stage, bool phone, bool countdown)
{
    quorvi::PcMainSettingPage &tab = settingsPage(stage, 8, [phone] {
        // This object is gone when the callback ends, so the app sees the values only through what
        // the setters store.
        fendal::LoginUserData account;
        account.setPhone(phone ? std::optional<QString>(QStringLiteral("11987654321")) : std::nullopt);
        account.setEmail(QStringLiteral("tester@tessbon.com"));
    });
    auto *page = qobject_cast<quorvi::PcDeleteAccountView *>(tab.page(8));
    if (countdown) {
        page->controller().codeController.setText(QStringLiteral("4821"));
        click(page->codeBox()->codeButton());
        // The countdown starts some time after the click, so it is awaited. Going on without it
        // would file an ordinary page under the "countdown" state.
        if (!stage.waitUntil([&] { return page->controller().isCountingDown(); }))
            throw std::runtime_error("no code was sent");
        // Moving the clock 23 seconds on shows the countdown at a fixed point well past its start.
        stage.advance(23000);
    }
    stage.settle();
    return stage.app()->engine().root();
}

QWidget *feedback(Stage &stage)
{
    quorvi::PcMainSettingPage &tab = settingsPage(stage, 6);
    auto *page = qobject_cast<quorvi::PCFeedbackView *>(tab.page(6));
    // The text stays English in every locale: the "typed_ru" row runs this same function and
    // changes only the language around it.
    page->controller().contentController.setText(
        QStringLiteral("Since this morning the voice room drops me after about a minute. The chat itself keeps working; "
                       "I am on the office Wi-Fi."));
    stage.settle();
    return stage.app()->engine().root();
}

QWidget *wallet(Stage &stage, bool empty)
{
    // The empty reply has to be registered before settingsPage starts the app, so that no earlier
    // request can fetch the usual messages. It is a successful reply with an empty list, not an
    // error.
    if (empty)
        stage.api().on(fendal::PaymentApi::messageListPath,
                       testkit::ApiReply::ok(QJsonObject{{QStringLiteral("list"), QJsonArray()}}));
    quorvi::PcMainSettingPage &tab = settingsPage(stage, 9);
    auto *info = qobject_cast<quorvi::PcInformationView *>(tab.page(9));
    // The wallet is opened through the item on page 9, which exercises its click handler, and is
    // then read as page 1.
    click(info->item()->button());
    auto *page = qobject_cast<quorvi::PCWalletView *>(tab.page(1));
    if (!stage.waitUntil([&] {
            // An empty card list is also what the view holds before the reply arrives, so the
            // empty case waits for its text instead.
            return empty ? page->messagesView()->emptyText() != nullptr : !page->messagesView()->cards().isEmpty();
        }))
        throw std::runtime_error("the wallet messages did not arrive");
    stage.settle();
    return stage.app()->engine().root();
}

} // namespace

QList<Shot> accountShots()
{
    // Each row gives a screen, a state, a builder and, where needed, a locale. feedback already
    // has the builder's signature; the other functions take flags, which the lambdas fix.
    return {
        {QStringLiteral("settings_password"), QStringLiteral("empty"), [](Stage &s) { return password(s, false); }},
        {QStringLiteral("settings_password"), QStringLiteral("filled"), [](Stage &s) { return password(s, true); }},
        {QStringLiteral("settings_deletion"), QStringLiteral("phone"), [](Stage &s) { return deletion(s, true, false); }},
        {QStringLiteral("settings_deletion"), QStringLiteral("email"), [](Stage &s) { return deletion(s, false, false); }},
        {QStringLiteral("settings_deletion"), QStringLiteral("countdown"), [](Stage &s) { return deletion(s, true, true); }},
        {QStringLiteral("settings_feedback"), QStringLiteral("typed"), feedback},
        {QStringLiteral("settings_feedback"), QStringLiteral("typed_ru"), feedback, QStringLiteral("ru_RU")},
        {QStringLiteral("settings_wallet"), QStringLiteral("messages"), [](Stage &s) { return wallet(s, false); }},
        {QStringLiteral("settings_wallet"), QStringLiteral("messages_zh_tw"), [](Stage &s) { return wallet(s, false); },
         QStringLiteral("zh_TW")},
        {QStringLiteral("settings_wallet"), QStringLiteral("empty"), [](Stage &s) { return wallet(s, true); }},
    };
}

} // namespace shots
