/*
 * Lists the realtime lines the server offers and lets the user pick one. SwitchLineController
 * fetches the list once on registration and publishes it in networkLinks; the view subscribes and
 * redraws its rows on each change. A tap goes to MeController::changePubnubServerLine, which
 * stores the label, and the next rebuild reads that label back from storage to mark the chosen
 * row.
 */
#include "features/settings/line/pc_switch_line_view.h"

#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "i18n/translations.h"
#include "im_widgets/im_app_bar.h"
#include "im_widgets/settings_items.h"
#include "features/settings/version/pc_version_view.h"
#include "storage/login_user_data.h"
#include "storage/storage.h"
#include "system/system_service.h"
#include "user/user_service.h"
#include "util/detached.h"
#include "util/dropped_failure.h"
#include "util/settings.h"

#include <QVBoxLayout>

namespace quorvi {

void SwitchLineController::onInit()
{
    BaseController::onInit();
    // Registration does not wait for the server: the view can be built with an empty list and
    // fills when the reply arrives.
    fendal::runDetached(getNetworkList(), this, QStringLiteral("SwitchLineController lines"));
}

QCoro::Task<> SwitchLineController::getNetworkList()
{
    // Taken before the first suspension, because the controller may be closed while the request
    // runs; networkLinks may be touched afterwards only if this still holds.
    const auto alive = liveness();
    try {
        fendal::Fendal &instance = fendal();
        const QString userId = QString::number(instance.user().loginUser().userId());
        auto request = instance.system().getNetworkList(userId, cancelToken());
        QList<fendal::NetworkLink> links = co_await std::move(request);
        if (alive)
            networkLinks.set(std::move(links));
    } catch (...) {
        // Nothing is shown: the list stays as it was.
        fendal::dropFailure("SwitchLineController::getNetworkList");
    }
}

PCSwitchLineView::PCSwitchLineView(WindowContext &window, SettingsContext settings, QWidget *parent) : Page(window, parent)
{
    setObjectName(QStringLiteral("PCSwitchLineView"));
    ControllerRegistry &registry = window.registry();
    m_me = &MeController::of(registry);
    // A controller already in the registry is reused with the lines it has fetched. A new one is
    // tied to the settings route and starts its request from onInit.
    if (!registry.isRegistered<SwitchLineController>())
        registry.put<SwitchLineController>(std::make_unique<SwitchLineController>(settings.pages), settings.route);
    m_lines = registry.find<SwitchLineController>();

    m_bar = lightSettingsBar(translate(QStringLiteral("setting_pub_origin")), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addSpacing(40);
    m_list = new QWidget(this);
    auto *rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(24, 0, 24, 0);
    rows->setSpacing(0);
    layout->addWidget(m_list);
    layout->addStretch(1);
    m_lines->networkLinks.subscribe(this, [this](const QList<fendal::NetworkLink> &) { rebuild(); });
    // Draws what a reused controller already holds, without waiting for a change of the list.
    rebuild();
}

void PCSwitchLineView::retranslate()
{
    setSettingsBarTitle(m_bar, translate(QStringLiteral("setting_pub_origin")));
    if (m_list)
        rebuild();
}

void PCSwitchLineView::rebuild()
{
    // The old rows go before the controller is tested, so a controller that is gone leaves an
    // empty list, not rows with stale lines.
    qDeleteAll(m_rows);
    m_rows.clear();
    if (!m_lines)
        return;
    const QString stored = fendal::Storage::getString(MeController::kLineLabelKey);
    const QString chosenName = stored.isEmpty() ? translate(MeController::kDefaultLineLabel) : stored;
    for (const fendal::NetworkLink &link : m_lines->networkLinks.value()) {
        const QString title = translate(link.name.value_or(MeController::kDefaultLineLabel));
        auto *row = new CommonSingleChooseItem(link.name && chosenName == *link.name, title,
                                               [this, link] { choose(link); }, m_list);
        m_list->layout()->addWidget(row);
        m_rows << row;
    }
}

void PCSwitchLineView::choose(const fendal::NetworkLink &link)
{
    if (!m_me)
        return;
    // The label is already in storage when true comes back, so rebuild can move the mark at once.
    // False means nothing was stored and the rows stay.
    if (m_me->changePubnubServerLine(link.customOrigin, link.name))
        rebuild();
}

} // namespace quorvi
