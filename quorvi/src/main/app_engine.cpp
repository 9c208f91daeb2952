#include "main/app_engine.h"

#include "engine/file_picker.h"

#include "base/overlay/overlay_host.h"
#include "engine/throttle_table.h"
#include "i18n/translations.h"
#include "im_widgets/placeholder_page.h"
#include "routing/router.h"
#include "theme/styles.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace quorvi {

AppEngine::AppEngine(Role role, QObject *parent)
    : WindowContext(parent), m_role(role), m_translations(std::make_unique<Translations>()), m_root(std::make_unique<QWidget>()),
      m_filePicker(std::make_unique<DialogFilePicker>())
{
    m_translations->installBuiltIn();

    AppTheme::applyTo(m_root.get());
    // At the first turn of the event loop: while an account starts, before its first page.
    QTimer::singleShot(0, this, [] { AppTheme::warmUpFonts(); });
    auto *layout = new QVBoxLayout(m_root.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (role == Role::main) {
        // The owner gives the routes once the parts their pages use exist.
        m_router = std::make_unique<Router>(*this, QList<RouteDefinition>{}, [](WindowContext &context, const QString &route) {
            return new ErrorViewPage(context, route);
        });
        layout->addWidget(m_router->stack());
    }
    m_overlay = new OverlayHost(m_root.get(), m_translations.get());
    m_throttle = new ThrottleTable(this);
    markRoot(m_root.get());
}

AppEngine::~AppEngine() { closeScreens(); }

void AppEngine::setFilePicker(std::unique_ptr<FilePicker> picker)
{
    if (picker)
        m_filePicker = std::move(picker);
}

void AppEngine::closeScreens()
{
    // Pages first, then the controllers (closed, so that work of theirs still running ends), then
    // the rest of the window's widgets: a dialog that goes answers whoever awaits it.
    m_router.reset();
    m_registry.clear();
    m_overlay = nullptr;
    m_root.reset();
}

void AppEngine::setContent(QWidget *content)
{
    m_root->layout()->addWidget(content);
    m_overlay->raise();
}

} // namespace quorvi
