/*
 * Hosts the settings menu beside a stack of pages and switches the stack by the shared
 * controller's pageIndex. The constructor registers the controllers and leaves an empty row;
 * build() fills it on the first show or the first call of an accessor that needs the views. The
 * factory makes such a tab from the window's context, and SettingsTabPage obtains one through the
 * registry to show it as a route of its own.
 */
#include "features/settings/pc_main_setting_page.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/settings/delete_account/pc_delete_account_view.h"
#include "features/settings/feedback/pc_feedback_view.h"
#include "features/settings/language/pc_language_view.h"
#include "features/settings/line/pc_switch_line_view.h"
#include "features/settings/menu/pc_settings_left_view.h"
#include "features/settings/password/pc_change_pwd_view.h"
#include "features/settings/version/pc_version_view.h"
#include "features/settings/profile/pc_personal_info_view.h"
#include "features/settings/profile/personal_info_controller.h"
#include "features/settings/wallet/pc_wallet_view.h"
#include "theme/styles.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvi {

// The order must match the addWidget calls in build(), because an index is the only link between a
// name and its page: 7 is PCVersionBuildView in both. Nothing checks this at run time.
const QStringList &PcMainSettingPage::pageNames()
{
    static const QStringList names{
        QStringLiteral("PCPersonalInfoView"), QStringLiteral("PCWalletView"),       QStringLiteral("PCChangePwdView"),
        QStringLiteral("PCLanguageView"),     QStringLiteral("PCSwitchLineView"),   QStringLiteral("PCVersionView"),
        QStringLiteral("PCFeedbackView"),     QStringLiteral("PCVersionBuildView"), QStringLiteral("PcDeleteAccountView"),
        QStringLiteral("PcInformationView")};
    return names;
}

PcMainSettingPage::PcMainSettingPage(WindowContext &window, SettingsContext settings, QWidget *parent)
    : QWidget(parent), m_window(window), m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("PcMainSettingPage"));
    ControllerRegistry &registry = window.registry();
    // Nothing happens when one is registered already.
    registry.lazyPut<SettingsPageController>(
        [pages = m_settings.pages, services = m_settings.services] { return std::make_unique<MeController>(pages, services); },
        m_settings.route);
    m_me = &MeController::of(registry);
    // Registered under the interface type, which is also the type the check asks for. It happens
    // here so that the controller exists before build() makes the personal info page.
    if (!registry.isRegistered<PersonalInfoPageController>())
        registry.put<PersonalInfoPageController>(std::make_unique<PersonalInfoController>(m_settings.pages), m_settings.route);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

void PcMainSettingPage::build()
{
    // m_menu doubles as the built mark, so repeated shows and accessor calls cost nothing and
    // never add a second set of pages.
    if (m_menu)
        return;
    WindowContext &window = m_window;
    const SettingsContext &settings = m_settings;
    m_menu = new PCSettingsLeftView(window, this);
    m_pages = new QStackedWidget(this);
    // The order of these calls sets the page indexes, from 0 for the personal info to 9 for
    // PcInformationView.
    m_pages->addWidget(new PCPersonalInfoView(window, settings, m_pages));
    m_pages->addWidget(new PCWalletView(window, settings, m_pages));
    m_pages->addWidget(new PCChangePwdView(window, settings, m_pages));
    m_pages->addWidget(new PCLanguageView(window, settings, m_pages));
    m_pages->addWidget(new PCSwitchLineView(window, settings, m_pages));
    m_pages->addWidget(new PCVersionView(window, settings, m_pages));
    m_pages->addWidget(new PCFeedbackView(window, settings, m_pages));
    m_pages->addWidget(new PCVersionBuildView(window, settings, m_pages));
    m_pages->addWidget(new PcDeleteAccountView(window, settings, m_pages));
    m_pages->addWidget(new PcInformationView(window, settings, m_pages));

    // The cast holds because the constructor installed a QHBoxLayout; another layout there would
    // need a change here.
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->addWidget(m_menu);
    row->addWidget(m_pages, 1);

    // An index outside 0 to 9 leaves the present page up: -1 or 10 changes nothing.
    const auto follow = [this](const int &index) {
        if (index >= 0 && index < m_pages->count())
            m_pages->setCurrentIndex(index);
    };
    m_me->pageIndex.subscribe(this, follow);
    // Applies an index set before the pages existed: with pageIndex at 3, the tab opens on the
    // language page.
    follow(m_me->pageIndex.value());
    // Made while shown: on screen in this frame, not after the layout's queued show.
    if (isVisible()) {
        m_menu->show();
        m_pages->show();
    }
}

void PcMainSettingPage::showEvent(QShowEvent *event)
{
    // Qt already counts the widget as visible during its show event, so a first build here shows
    // the menu and the pages itself.
    build();
    QWidget::showEvent(event);
}

QWidget *PcMainSettingPage::page(int index)
{
    build();
    // Null for an index outside the stack.
    return m_pages->widget(index);
}

PCSettingsLeftView *PcMainSettingPage::menu()
{
    build();
    return m_menu;
}

QStackedWidget *PcMainSettingPage::pageArea()
{
    build();
    return m_pages;
}

PCPersonalInfoView *PcMainSettingPage::personalInfoView()
{
    return qobject_cast<PCPersonalInfoView *>(page(0));
}

// ---- SettingsTabFactory ----

SettingsTabFactory::SettingsTabFactory(const PageContext &pages, SettingsServices services)
    : m_pages(pages)
    , m_services(services)
{
}

QWidget *SettingsTabFactory::createSettingsTab(const QString &route, QWidget *parent)
{
    // The route travels on to the page's constructor, which registers the controllers under it.
    return new PcMainSettingPage(m_pages.window, {m_pages, m_services, route}, parent);
}

// ---- SettingsTabPage ----

SettingsTabPage::SettingsTabPage(WindowContext &window, const QString &route, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("SettingsTabPage"));
    // Looked up before anything is made, so a window without a registered factory fails with the
    // exception instead of showing an empty page.
    auto *views = window.registry().find<SettingsTabViews>();
    if (!views)
        throw fendal::Exception(QStringLiteral("no settings tab in this window"));
    // Made without a parent, then handed to the BackgroundWidget that wraps it.
    m_tab = views->createSettingsTab(route, nullptr);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BackgroundWidget(m_tab, this));
}

RouteDefinition settingsTabRoute(const QString &name)
{
    // The builder runs after this call has returned, so it keeps its own copy of the name, which
    // also serves as the tab's route.
    return {name, [name](WindowContext &window) -> Page * { return new SettingsTabPage(window, name); }, {}};
}

} // namespace quorvi
