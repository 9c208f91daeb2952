#pragma once

#include "routing/page.h"
#include "routing/route_pages.h"

namespace quorvi {

// Stands in for a page that is not built yet: shows its route name.
class PlaceholderPage : public Page {
    Q_OBJECT
public:
    PlaceholderPage(WindowContext &context, const QString &routeName, QWidget *parent = nullptr);
    QString routeName() const { return m_routeName; }

private:
    QString m_routeName;
};

// Shown in place of a page whose building failed: the red error mark, centred.
class ErrorViewPage : public Page {
    Q_OBJECT
public:
    ErrorViewPage(WindowContext &context, const QString &routeName, QWidget *parent = nullptr);
    QString routeName() const { return m_routeName; }

private:
    QString m_routeName;
};

// The route of a page that is not built yet: a PlaceholderPage, no controllers.
RouteDefinition placeholderRoute(const QString &name, RouteTransition transition = RouteTransition::platform);

} // namespace quorvi
