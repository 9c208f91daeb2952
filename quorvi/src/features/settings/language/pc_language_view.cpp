/*
 * Shows the offered languages as a card of rows and starts the switch when one is tapped.
 * LanguageList does the work for two pages: PCLanguageView shows it with check boxes, LanguageView
 * with arrows as the page of a route. A tap runs choose, which hands chooseLanguage the
 * translations and two clean-up steps and lets it run detached. The pages' retranslate then renews
 * the titles and calls rebuild, which is also how the tick moves to the new language.
 */
#include "features/settings/language/pc_language_view.h"

#include "base/chat_pane_controller.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "features/settings/setting_item.h"
#include "features/settings/version/pc_version_view.h"
#include "i18n/translations.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/net_status_widgets.h"
#include "manager/fendal_manager.h"
#include "theme/styles.h"
#include "util/detached.h"
#include "utils/language_utils.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvi {

namespace {

QVBoxLayout *languageColumn(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// ---- LanguageList ----

LanguageList::LanguageList(WindowContext &window, FendalManager *instances, bool checkBoxes, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_instances(instances)
    , m_checkBoxes(checkBoxes)
{
    // Made without a parent because it is handed to the card below, and the card goes into this
    // widget's layout.
    m_list = new QWidget;
    auto *rows = languageColumn(m_list);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(3);
    auto *card = new Glassmorphism(kCardRadius, m_list);
    auto *layout = languageColumn(this);
    layout->setContentsMargins(15, 0, 15, 0);
    layout->addWidget(card);
    rebuild();
}

void LanguageList::rebuild()
{
    // Deleting a row also takes it out of the layout, so new rows start from an empty column.
    // m_rows must be cleared straight after, since it still holds the deleted pointers.
    for (SettingItem *row : std::as_const(m_rows))
        delete row;
    m_rows.clear();
    // The cast holds because the constructor gave m_list its layout through languageColumn, which
    // makes a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(m_list->layout());
    for (int i = 0; i < kOfferedLanguageCount; ++i) {
        // Language types start at 1 while the loop starts at 0: the first row is type 1 and the
        // last, i = 3, is type 4. That last row is also the one without a divider, as 3 < 3 is
        // false.
        const int type = i + 1;
        SettingItem::Params params;
        params.icon = QStringLiteral("ic_lang");
        params.liquidIcon = false;
        params.title = currentText(type, m_window.translations());
        params.showDivider = i < kOfferedLanguageCount - 1;
        params.showArrow = !m_checkBoxes;
        params.showCheckBox = m_checkBoxes;
        // The current language is looked up only in check box mode; the arrow list marks no row.
        params.ticked = m_checkBoxes && isCheck(type, m_window.translations());
        params.onTap = [this, type] { choose(type); };
        auto *row = new SettingItem(params, m_list);
        layout->addWidget(row);
        m_rows << row;
    }
}

void LanguageList::choose(int type)
{
    LanguageSwitchParts parts;
    // The open chat's running translations are dropped; the stored ones of the old language cleared.
    parts.cancelTranslate = [window = QPointer<QObject>(&m_window), &registry = m_window.registry()] {
        if (!window)
            return;
        if (ChatPaneController *chat = registry.find<ChatPaneController>())
            chat->cancelTranslate();
    };
    // Without a manager this part stays unset. With one, the closure keeps a guarded pointer,
    // because the switch runs detached and the manager may be gone when the step is reached.
    if (FendalManager *instances = m_instances)
        parts.clearTranslateForLang = [instances = QPointer<FendalManager>(instances)](QString language) -> QCoro::Task<> {
            if (instances)
                co_await instances->clearTranslateForLang(std::move(language));
        };
    // A missing manager is passed on as a null main account. The call returns without waiting for
    // the switch to finish.
    fendal::runDetached(chooseLanguage(type, m_instances ? m_instances->main() : nullptr, m_window.translations(),
                                       std::move(parts)),
                        this, QStringLiteral("language switch"));
}

// ---- PCLanguageView ----

PCLanguageView::PCLanguageView(WindowContext &window, SettingsContext settings, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCLanguageView"));
    m_me = &MeController::of(window.registry());
    m_bar = settingsPageBar(translate(QStringLiteral("settingLanguage")), false, this);

    auto *layout = languageColumn(this);
    layout->addWidget(m_bar);
    if (settings.services.network)
        layout->addWidget(new PubnubNetStatusAniViewOld(*settings.services.network, window.translations(), 0, this));
    layout->addSpacing(40);
    m_list = new LanguageList(window, settings.pages.instances, true, this);
    // The list has a fixed height here, and the stretch below takes the remaining space.
    m_list->setFixedHeight(200);
    layout->addWidget(m_list);
    layout->addStretch(1);
}

void PCLanguageView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("settingLanguage")));
    if (m_list)
        m_list->rebuild();
}

// ---- LanguageView ----

LanguageView::LanguageView(WindowContext &window, const PageContext &pages, NetworkStatusSource *network, QWidget *parent)
    : Page(window, parent)
{
    setObjectName(QStringLiteral("LanguageView"));
    // Built without a parent, since BackgroundWidget receives it at the end and is itself the only
    // item in the page's layout.
    auto *content = new QWidget;
    auto *layout = languageColumn(content);
    m_bar = imAppBar(translate(QStringLiteral("settingLanguage")), network);
    layout->addWidget(m_bar);
    if (network)
        layout->addWidget(new PubnubNetStatusAniViewOld(*network, window.translations(), 0, content));
    layout->addSpacing(5);
    m_list = new LanguageList(window, pages.instances, false, content);
    layout->addWidget(m_list);
    layout->addStretch(1);
    languageColumn(this)->addWidget(new BackgroundWidget(content, this));
}

void LanguageView::retranslate()
{
    // The bar may have no title label, so both pointers are tested before the text is set.
    if (m_bar && m_bar->titleLabel())
        m_bar->titleLabel()->setText(translate(QStringLiteral("settingLanguage")));
    if (m_list)
        m_list->rebuild();
}

RouteDefinition languageRoute(const PageContext &pages, NetworkStatusSource *network)
{
    // The factory keeps copies of the page context and of the network pointer, not of the network
    // source itself, so that source must outlive the route.
    return {RoutePages::language,
            [pages, network](WindowContext &window) -> Page * { return new LanguageView(window, pages, network); }, {}};
}

} // namespace quorvi
