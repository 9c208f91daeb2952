/*
 * Provides two simple pages, one showing a route's name and one an error mark, and a route
 * definition that builds the first on demand.
 */
#include "im_widgets/placeholder_page.h"

#include "theme/icon_utils.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvi {

PlaceholderPage::PlaceholderPage(WindowContext &context, const QString &routeName, QWidget *parent)
    : Page(context, parent), m_routeName(routeName)
{
    auto *label = new QLabel(routeName, this);
    label->setObjectName(QStringLiteral("routeName"));
    // Plain text keeps a name that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
}

RouteDefinition placeholderRoute(const QString &name, RouteTransition transition)
{
    // The name is captured by value because the builder runs later, when the caller's string may
    // be gone.
    return {name, [name](WindowContext &context) -> Page * { return new PlaceholderPage(context, name); }, {}, transition};
}

ErrorViewPage::ErrorViewPage(WindowContext &context, const QString &routeName, QWidget *parent)
    : Page(context, parent), m_routeName(routeName)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(IconUtils::assetsSFIconPng(this), 0, Qt::AlignCenter);
}

} // namespace quorvi
