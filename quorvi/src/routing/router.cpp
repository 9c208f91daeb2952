#include "routing/router.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "routing/page.h"

#include <QLoggingCategory>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcRouting, "quorvi.routing")
}

Router::Router(WindowContext &context, QList<RouteDefinition> routes, ErrorPage errorPage, QObject *parent)
    : QObject(parent), m_context(context), m_routes(std::move(routes)), m_errorPage(std::move(errorPage)),
      m_stack(new QStackedWidget)
{
}

Router::~Router()
{
    while (!m_entries.isEmpty())
        pop();
    delete m_stack.data();
}

const RouteDefinition *Router::definition(const QString &name) const
{
    for (const RouteDefinition &route : m_routes) {
        if (route.name == name)
            return &route;
    }
    qCWarning(lcRouting, "unknown route %s", qPrintable(name));
    return nullptr;
}

bool Router::toNamed(const QString &name, const QVariantMap &arguments, OnReturn onReturn)
{
    const RouteDefinition *route = definition(name);
    if (!route)
        return false;
    push(*route, arguments, std::move(onReturn));
    Q_EMIT routeChanged(name);
    return true;
}

bool Router::offAllNamed(const QString &name, const QVariantMap &arguments)
{
    const RouteDefinition *route = definition(name);
    if (!route)
        return false;
    while (!m_entries.isEmpty())
        pop();
    push(*route, arguments);
    Q_EMIT routeChanged(name);
    return true;
}

bool Router::back(const QVariant &result)
{
    if (m_entries.size() < 2)
        return false;
    const OnReturn onReturn = pop();
    Q_EMIT routeChanged(currentRoute());
    // Last: the opener may navigate again.
    if (onReturn)
        onReturn(result);
    return true;
}

bool Router::ensureControllers(const QString &name)
{
    const bool open = std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const Entry &e) { return e.name == name; });
    const RouteDefinition *route = open ? definition(name) : nullptr;
    if (!route)
        return false;
    if (route->controllers && !m_context.registry().hasRoute(name)) {
        RouteControllers controllers(m_context.registry(), name);
        route->controllers(controllers);
    }
    return true;
}

void Router::push(const RouteDefinition &route, const QVariantMap &arguments, OnReturn onReturn)
{
    const bool registered = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                        [&](const Entry &e) { return e.name == route.name; });
    Page *page = nullptr;
    try {
        if (route.controllers && !registered) {
            RouteControllers controllers(m_context.registry(), route.name);
            route.controllers(controllers);
        }
        page = route.page(m_context);
    } catch (...) {
        // A page that cannot be built shows the error mark; what it registered goes with it.
        qCWarning(lcRouting, "route %s failed to build: %s", qPrintable(route.name),
                 qPrintable(fendal::describeException(std::current_exception())));
        if (!registered)
            m_context.registry().removeRoute(route.name);
        page = m_errorPage ? m_errorPage(m_context, route.name) : new Page(m_context);
    }
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_entries.append({route.name, arguments, {}, page, std::move(onReturn)});
}

Router::OnReturn Router::pop()
{
    Entry entry = m_entries.takeLast();
    if (entry.page) {
        if (m_stack)
            m_stack->removeWidget(entry.page);
        entry.page->deleteLater();
    }
    const bool stillOpen = std::any_of(m_entries.cbegin(), m_entries.cend(),
                                       [&](const Entry &e) { return e.name == entry.name; });
    if (!stillOpen)
        m_context.registry().removeRoute(entry.name);
    if (!m_entries.isEmpty() && m_entries.last().page && m_stack)
        m_stack->setCurrentWidget(m_entries.last().page);
    return std::move(entry.onReturn);
}

QString Router::currentRoute() const { return m_entries.isEmpty() ? QString() : m_entries.last().name; }

QStringList Router::history() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names << entry.name;
    return names;
}

Page *Router::currentPage() const { return m_entries.isEmpty() ? nullptr : m_entries.last().page.data(); }

QVariantMap Router::arguments() const { return m_entries.isEmpty() ? QVariantMap() : m_entries.last().arguments; }

QVariantHash *Router::storageFor(const QWidget *view)
{
    for (const QWidget *w = view; w; w = w->parentWidget())
        for (Entry &entry : m_entries)
            if (entry.page && entry.page == w)
                return &entry.storage;
    return nullptr;
}

QVariantHash &Router::storage()
{
    if (m_entries.isEmpty()) {
        m_noStorage.clear();
        return m_noStorage;
    }
    return m_entries.last().storage;
}

} // namespace quorvi
