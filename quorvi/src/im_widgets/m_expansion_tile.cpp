/*
 * Builds a header button over a body widget and opens or closes the body on each tap. The open
 * flag changes at once, while hiding the body waits for the animation to report its end. The flag
 * is read from the route's storage at construction and written back on every tap.
 */
#include "im_widgets/m_expansion_tile.h"

#include "engine/window_context.h"
#include "im_widgets/throttle_button.h"
#include "routing/router.h"
#include "theme/animation.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvi {

MExpansionTile::MExpansionTile(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_controller(new AnimationController(kAnimationMs, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *headerRow = new QWidget;
    headerRow->setFixedHeight(50);
    auto *row = new QHBoxLayout(headerRow);
    row->setContentsMargins(0, 0, 0, 0);
    if (m_options.title)
        row->addWidget(m_options.title);
    row->addStretch();
    if (m_options.trailing)
        row->addWidget(m_options.trailing);
    m_header = new ThrottleButton(headerRow, [this] { handleTap(); });
    layout->addWidget(m_header);

    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(m_options.childrenPadding);
    column->setSpacing(0);
    for (QWidget *child : m_options.children)
        column->addWidget(child);
    layout->addWidget(m_body);

    const QVariantHash *storage = pageStorage();
    const QVariant saved = storage ? storage->value(storageKey()) : QVariant();
    // A saved state wins over initiallyExpanded, even when it is false; the option counts only if
    // nothing was stored under the key or there is no storage.
    m_isExpanded = saved.isValid() ? saved.toBool() : m_options.initiallyExpanded;
    // Open from the start: no animation.
    if (m_isExpanded)
        m_controller->setValue(1);
    m_body->setVisible(m_isExpanded);
    connect(m_controller, &AnimationController::statusChanged, this, [this](AnimationController::Status s) {
        // The flag is checked again so that a tile opened anew in the meantime keeps its body.
        if (s == AnimationController::Status::dismissed && !m_isExpanded)
            m_body->setVisible(false);
    });
}

bool MExpansionTile::childrenShown() const
{
    // Asks for the body's own hidden flag, because isVisible() would also be false while the tile
    // or a parent is not on screen.
    return !m_body->isHidden();
}

QVariantHash *MExpansionTile::pageStorage() const
{
    WindowContext *window = WindowContext::of(this);
    return window && window->router() ? window->router()->storageFor(this) : nullptr;
}

QString MExpansionTile::storageKey() const
{
    // Tiles on one route with the same storageKey share one saved state, so keys must differ
    // there.
    return QStringLiteral("MExpansionTile/") + m_options.storageKey;
}

void MExpansionTile::handleTap()
{
    m_isExpanded = !m_isExpanded;
    if (m_isExpanded) {
        m_body->setVisible(true);
        m_controller->forward();
    } else {
        m_controller->reverse();
    }
    // Saved before the callback runs, so a tile that the callback rebuilds under this key reads
    // the new state.
    if (QVariantHash *storage = pageStorage())
        storage->insert(storageKey(), m_isExpanded);
    if (m_options.onExpansionChanged)
        m_options.onExpansionChanged(m_isExpanded);
}

} // namespace quorvi
