#pragma once

#include "routing/route_pages.h"

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QVariantHash>
#include <QVariantMap>
#include <functional>

namespace quorvi {

class Page;
class PageTransition;
class WindowContext;

// The window's navigation stack of named routes, shown in a QStackedWidget (the top route is the
// visible page). A popped route's page is deleted and its controllers leave the registry.
class Router : public QObject {
    Q_OBJECT
public:
    // Made in place of a page whose building failed; a blank page unless given.
    using ErrorPage = std::function<Page *(WindowContext &, const QString &route)>;
    // The platform's page transition: a pushed page slides in from the right over the one
    // below, which moves a third of the way to the left; a popped one slides back out.
    static constexpr int kTransitionMs = 300;

    Router(WindowContext &context, QList<RouteDefinition> routes, ErrorPage errorPage = {}, QObject *parent = nullptr);
    ~Router() override;

    QStackedWidget *stack() const { return m_stack; }
    // Replaces the route table (the window's owner gives it once the parts its pages use exist).
    void setRoutes(QList<RouteDefinition> routes) { m_routes = std::move(routes); }
    const QList<RouteDefinition> &routes() const { return m_routes; }

    // Told the result when the route opened with it is closed by back(); a route that goes with
    // offAllNamed or the router's end returns nothing.
    using OnReturn = std::function<void(const QVariant &result)>;

    // Opens `name` on top; false for an unknown route.
    bool toNamed(const QString &name, const QVariantMap &arguments = {}, OnReturn onReturn = {});
    // Pops every route, then opens `name`; false (and nothing popped) for an unknown route.
    bool offAllNamed(const QString &name, const QVariantMap &arguments = {});
    // Pops the top route, giving `result` to whoever opened it; false when it is the only one (or none).
    bool back(const QVariant &result = {});
    // Registers the controllers of the open route `name` again when none of them is registered
    // (a page whose controller was removed under it); false for a route that is not open.
    bool ensureControllers(const QString &name);

    // True while a page transition runs (the pages show through it only once it ends).
    bool isTransitioning() const;

    QString currentRoute() const;
    QStringList history() const;
    Page *currentPage() const;
    // The arguments the current route was opened with.
    QVariantMap arguments() const;
    // Values kept for the current route while it is on the stack.
    QVariantHash &storage();
    // The values kept for the route whose page shows `view`; null when no open route shows it.
    QVariantHash *storageFor(const QWidget *view);

Q_SIGNALS:
    void routeChanged(const QString &name);

private:
    struct Entry {
        QString name;
        QVariantMap arguments;
        QVariantHash storage;
        QPointer<Page> page;
        OnReturn onReturn;
    };

    const RouteDefinition *definition(const QString &name) const;
    void push(const RouteDefinition &route, const QVariantMap &arguments, OnReturn onReturn = {});
    // The popped route's return action.
    OnReturn pop();
    // A picture of the page on top now, for a transition away from it (null when none can run).
    QPixmap snapshotForTransition() const;
    void endTransition();
    void transition(const QPixmap &from, bool forward);

    WindowContext &m_context;
    QList<RouteDefinition> m_routes;
    ErrorPage m_errorPage;
    QPointer<QStackedWidget> m_stack;
    QList<Entry> m_entries;
    QVariantHash m_noStorage;
    QPointer<PageTransition> m_transition;
};

} // namespace quorvi
