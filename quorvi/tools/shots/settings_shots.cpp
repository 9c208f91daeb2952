// The settings tab (its menu and the pages it shows) of the world's signed-in main account.
#include "shots.h"

#include "overlay/overlay_host.h"
#include "engine/controller_registry.h"
#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_page.h"
#include "features/main/pc_main_side_menu.h"
#include "features/settings/menu/me_controller.h"
#include "features/settings/menu/pc_settings_left_view.h"
#include "features/settings/pc_main_setting_page.h"
#include "features/settings/profile/pc_personal_info_view.h"
#include "features/settings/profile/update_controllers.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/check_network.h"
#include "network/api/system_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/fake_api_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {

using quorvi::PcMainSettingPage;
using quorvi::PCPersonalInfoView;

// The main window on its settings tab, chosen from the side menu as a user does.
PcMainSettingPage &settingsTab(Stage &stage)
{
    // The account must be stored before the app starts: the cast below accepts only the main page
    // as the first page shown.
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    auto *page = qobject_cast<quorvi::PcMainPage *>(app.engine().router()->currentPage());
    if (!page)
        throw std::runtime_error("the main window is not shown");
    // Resized before the tap, so the tab is opened in a window that already has the picture's
    // size.
    app.engine().root()->resize(stage.size());
    page->sideMenu()->button(quorvi::PcMainTabIndex::settings)->tap();
    // The stage's clock is manual, so the 600 ms of the tab's opening pass only through this call.
    stage.advance(600);
    // findChild also returns hidden widgets, hence the separate visibility check.
    auto *tab = page->findChild<PcMainSettingPage *>();
    if (!tab || !tab->isVisible())
        throw std::runtime_error("the settings tab is not shown");
    return *tab;
}

// Needs a started app: stage.app() is null until startApp() has run, so callers go through
// settingsTab() first.
quorvi::MeController &me(Stage &stage) { return quorvi::MeController::of(stage.app()->engine().registry()); }

// The tab with the menu's page `index` chosen.
QWidget *menuPage(Stage &stage, int index)
{
    PcMainSettingPage &tab = settingsTab(stage);
    // Sets the controller's index directly instead of tapping a menu row, so a change in the
    // menu's numbering must be followed in the numbers passed here.
    me(stage).pageIndex.set(index);
    // The top-level window is returned, not the tab, so the picture holds the whole main window.
    return tab.window();
}

QWidget *menu(Stage &stage) { return settingsTab(stage).window(); }

QWidget *threshold(Stage &stage)
{
    PcMainSettingPage &tab = settingsTab(stage);
    // Returned without a wait: take() advances the clock by 600 ms before it grabs the window.
    tab.menu()->showMemoryThresholdDialog();
    return tab.window();
}

QWidget *logout(Stage &stage)
{
    PcMainSettingPage &tab = settingsTab(stage);
    tab.personalInfoView()->exitLogin();
    return tab.window();
}

QWidget *avatar(Stage &stage)
{
    PcMainSettingPage &tab = settingsTab(stage);
    tab.personalInfoView()->showAvatarDialog();
    return tab.window();
}

// Opens the nickname page and fills in `text` without saving it. The reference belongs to the
// profile view and holds only while that page exists.
quorvi::PCChangeNickNameView &nickname(Stage &stage, const QString &text)
{
    PCPersonalInfoView *profile = settingsTab(stage).personalInfoView();
    profile->updateNickName();
    auto *view = qobject_cast<quorvi::PCChangeNickNameView *>(profile->shown());
    if (!view)
        throw std::runtime_error("the nickname page is not shown");
    view->controller().textController.setText(text);
    // Queued updates from the new text run out here, before a caller pictures the page or saves.
    stage.settle();
    return *view;
}

QWidget *nicknameValid(Stage &stage) { return nickname(stage, QStringLiteral("Tester Two")).window(); }

// Saved against the world: the page shows the new name.
QWidget *nicknameSaved(Stage &stage)
{
    quorvi::PCChangeNickNameView &view = nickname(stage, QStringLiteral("Tester Two"));
    // Drives the save to its end, at most 5000 ms of real time. A failure is thrown here and fails
    // the shot, so no unsaved page is pictured as saved.
    stage.run(view.controller().updateNickname());
    return view.window();
}

QWidget *imInvalid(Stage &stage)
{
    PCPersonalInfoView *profile = settingsTab(stage).personalInfoView();
    profile->updateIMNumber();
    auto *view = qobject_cast<quorvi::PCChangeIMView *>(profile->shown());
    if (!view)
        throw std::runtime_error("the IM number page is not shown");
    // The text is only entered, never submitted: the picture is of the page's response to the
    // input itself.
    view->controller().textController.setText(QStringLiteral("bad id_"));
    return view->window();
}

// The realtime lines the server offers.
QWidget *line(Stage &stage)
{
    // Registered before menuPage() starts the app, so the reply is in place however early the
    // lines are asked for. The first entry has no customOrigin and the other two have one, so both
    // forms are in the list.
    stage.api().on(fendal::SystemApi::networkLinkPath,
                   testkit::ApiReply::ok(QJsonObject{
                       {"networklink", QJsonArray{QJsonObject{{"name", "default"}},
                                                  QJsonObject{{"name", "Asia"}, {"customOrigin", "asia.example.com"}},
                                                  QJsonObject{{"name", "Europe"}, {"customOrigin", "eu.example.com"}}}}}));
    return menuPage(stage, 4);
}

QWidget *version(Stage &stage)
{
    // Set before the app starts, so the number does not depend on the build. It belongs to the
    // process, not to the stage, and is not put back when this shot ends.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    return menuPage(stage, 5);
}

QWidget *informationBadge(Stage &stage)
{
    PcMainSettingPage &tab = settingsTab(stage);
    // The page is chosen first; the wait below then runs in real time, up to 5 seconds, without
    // moving the stage's clock.
    me(stage).pageIndex.set(9);
    // The badge follows the world's unread wallet orders, asked for as the settings start.
    if (!stage.waitUntil([&] { return me(stage).walletUnreadCount.value() > 0; }))
        throw std::runtime_error("no unread wallet orders came");
    stage.settle();
    return tab.window();
}

// The language page as a route of its own.
QWidget *languageRoute(Stage &stage)
{
    // The reference is used again after the route opens, so the tab must stay alive beneath it.
    PcMainSettingPage &tab = settingsTab(stage);
    if (!stage.app()->engine().router()->toNamed(quorvi::RoutePages::language))
        throw std::runtime_error("the language route did not open");
    // Its bar is the connection's indicator: pictured once the realtime link is up.
    quorvi::CheckNetwork &network = stage.app()->checkNetwork();
    // waitUntil() would leave the manual clock standing, and timers on it would not fire. This
    // moves it in 250 ms steps up to 15000 ms, so at most about 60 steps before the shot fails.
    if (!stage.advanceUntil([&network] { return network.imConnectionStatus().value() == fendal::IMConnectionStatus::connected; },
                            15000, 250))
        throw std::runtime_error("the realtime link did not come up");
    stage.advance(1000);
    return tab.window();
}

} // namespace

// Only lists the rows: each builder runs later, once per size, on a fresh stage, so no row may
// rely on another having run.
QList<Shot> settingsShots()
{
    const QString settings = QStringLiteral("settings");
    // States must differ even between locales, because the locale is not part of the picture's
    // name: a second "menu" row in zh_TW would give the same "settings-menu-<width>x<height>" and
    // stop the program before it draws. Rows without sizes are drawn at each gallery size.
    return {
        {settings, QStringLiteral("menu"), menu},
        {settings, QStringLiteral("menu_zh"), menu, QStringLiteral("zh_TW")},
        {settings, QStringLiteral("menu_threshold"), threshold},
        {settings, QStringLiteral("logout_confirmation"), logout},
        {settings, QStringLiteral("avatar"), avatar},
        {settings, QStringLiteral("nickname_valid"), nicknameValid},
        {settings, QStringLiteral("nickname_saved"), nicknameSaved},
        {settings, QStringLiteral("im_invalid"), imInvalid},
        {settings, QStringLiteral("language"), [](Stage &s) { return menuPage(s, 3); }},
        {settings, QStringLiteral("line"), line},
        {settings, QStringLiteral("version"), version},
        {settings, QStringLiteral("build"), [](Stage &s) { return menuPage(s, 7); }},
        {settings, QStringLiteral("information_badge"), informationBadge},
        {settings, QStringLiteral("language_route"), languageRoute},
    };
}

} // namespace shots
