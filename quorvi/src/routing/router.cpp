/*
 * Keeps the open routes as a list of entries in step with a QStackedWidget and the window's
 * controller registry, and animates the change between two pages. A navigation looks its route up,
 * ends a running transition, pictures the page on top, changes the list through push() or pop(),
 * and then starts the new transition and emits routeChanged. The picture has to come before the
 * change, because afterwards another page is current. One name can be open several times; its
 * copies share one set of controllers, which is removed with the last copy.
 */
#include "routing/router.h"

#include "engine/controller_registry.h"
#include "engine/window_context.h"
#include "exception/im_error.h"
#include "routing/page.h"
#include "util/clock.h"
#include "util/clock_timer.h"

#include <QEasingCurve>
#include <QLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <algorithm>

namespace quorvi {

namespace {
Q_LOGGING_CATEGORY(lcRouting, "quorvi.routing")
constexpr int kFrameMs = 16;
} // namespace

// Covers the page stack while pages change: the page that goes and the one that comes, drawn
// from pictures taken as the change began, moved along the platform's curve on the library's
// clock (tests step it with a manual clock). It takes the input meanwhile and goes at the end.
class PageTransition : public QWidget {
public:
    PageTransition(QStackedWidget *stack, QPixmap from, QPixmap to, bool forward)
        : QWidget(stack), m_from(std::move(from)), m_to(std::move(to)), m_forward(forward),
          m_startMs(fendal::Clock::nowMs()), m_timer(new fendal::ClockTimer(this))
    {
        // The overlay is a plain child of the stack and not one of its pages, so it needs its own
        // geometry and the raise() below to lie over them.
        setGeometry(stack->rect());
        m_timer->setInterval(kFrameMs);
        connect(m_timer, &fendal::ClockTimer::timeout, this, &PageTransition::step);
        m_timer->start();
        show();
        raise();
    }
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Halfway through a forward change the eased t is 0.875: at a width of 1200 the page below
        // stands at -350, the one above at 150, and the shade between them has alpha 35. Going
        // back swaps the pictures and runs cover from 1 down to 0.
        const double t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_progress);
        const int w = width();
        // Forward: the new page comes in from the right over the old one, which moves a third
        // to the left. Back: the old page leaves to the right, uncovering the one below.
        const QPixmap &below = m_forward ? m_from : m_to;
        const QPixmap &above = m_forward ? m_to : m_from;
        const double cover = m_forward ? t : 1 - t;
        p.drawPixmap(QPointF(-w / 3.0 * cover, 0), below);
        p.fillRect(rect(), QColor(0, 0, 0, int(40 * cover)));
        p.drawPixmap(QPointF(w * (1 - cover), 0), above);
    }
    // The empty override leaves the press accepted; QWidget's own handler would ignore it and pass
    // it on to the parent.
    void mousePressEvent(QMouseEvent *) override {}

private:
    void step()
    {
        // Progress comes from the time passed and not from a count of ticks, so late ticks skip
        // frames without lengthening the change.
        const qint64 elapsed = fendal::Clock::nowMs() - m_startMs;
        m_progress = std::min(1.0, double(elapsed) / Router::kTransitionMs);
        if (m_progress >= 1) {
            m_timer->stop();
            // Hidden at once because the deferred delete leaves m_transition set for a while;
            // isTransitioning() tells the end by the hidden state.
            hide();
            deleteLater();
            return;
        }
        // The last frame lands on the end itself.
        const qint64 remaining = Router::kTransitionMs - elapsed;
        // At 290 ms only 10 ms remain, so the timer is started with 10; a full frame would end at
        // 306.
        if (remaining < kFrameMs)
            m_timer->start(int(std::max<qint64>(1, remaining)));
        update();
    }

    QPixmap m_from;
    QPixmap m_to;
    bool m_forward;
    qint64 m_startMs;
    fendal::ClockTimer *m_timer;
    double m_progress = 0;
};

Router::Router(WindowContext &context, QList<RouteDefinition> routes, ErrorPage errorPage, QObject *parent)
    : QObject(parent), m_context(context), m_routes(std::move(routes)), m_errorPage(std::move(errorPage)),
      m_stack(new QStackedWidget)
{
}

Router::~Router()
{
    // Popping drops the return actions uncalled and takes each route's controllers out of the
    // registry, so the context must outlive the router. Popped pages remain children of the stack,
    // and deleting it deletes them too.
    while (!m_entries.isEmpty())
        pop();
    delete m_stack.data();
}

// The result points into m_routes and goes stale when setRoutes() replaces the table.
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
    endTransition();
    // A null picture is what tells transition() to change pages without animation, be it for the
    // route's own setting, a hidden stack or a first route with no page before it.
    const QPixmap from = route->transition == RouteTransition::platform ? snapshotForTransition() : QPixmap();
    push(*route, arguments, std::move(onReturn));
    transition(from, true);
    Q_EMIT routeChanged(name);
    return true;
}

bool Router::offAllNamed(const QString &name, const QVariantMap &arguments)
{
    const RouteDefinition *route = definition(name);
    if (!route)
        return false;
    endTransition();
    const QPixmap from = route->transition == RouteTransition::platform ? snapshotForTransition() : QPixmap();
    // With the list emptied first, a route that was already open counts as closed in push(), so
    // its controllers are registered anew.
    while (!m_entries.isEmpty())
        pop();
    push(*route, arguments);
    transition(from, true);
    Q_EMIT routeChanged(name);
    return true;
}

bool Router::back(const QVariant &result)
{
    if (m_entries.size() < 2)
        return false;
    endTransition();
    // The route that leaves decides on the animation, not the one uncovered; if the table no
    // longer holds it, the change is immediate.
    const RouteDefinition *leaving = definition(m_entries.last().name);
    const QPixmap from = leaving && leaving->transition == RouteTransition::platform ? snapshotForTransition() : QPixmap();
    const OnReturn onReturn = pop();
    transition(from, false);
    Q_EMIT routeChanged(currentRoute());
    // Last: the opener may navigate again.
    if (onReturn)
        onReturn(result);
    return true;
}

bool Router::isTransitioning() const
{
    return m_transition && !m_transition->isHidden();
}

// Called before each navigation changes the list. The QPointer clears itself on the delete, so
// calling this with nothing running does nothing.
void Router::endTransition()
{
    // A change while one runs ends it at once.
    if (m_transition)
        delete m_transition.data();
}

QPixmap Router::snapshotForTransition() const
{
    // Only a window that is on screen shows a transition.
    Page *page = currentPage();
    if (!m_stack || !m_stack->isVisible() || !page || m_stack->size().isEmpty())
        return {};
    return page->grab();
}

void Router::transition(const QPixmap &from, bool forward)
{
    Page *page = currentPage();
    if (from.isNull() || !page || !m_stack)
        return;
    // currentPage() is already the page that comes in. It may not have been laid out yet, so it
    // gets its final size and an active layout before its picture is taken.
    page->setGeometry(m_stack->rect());
    if (page->layout())
        page->layout()->activate();
    m_transition = new PageTransition(m_stack, from, page->grab(), forward);
}

// True means that the route is open and in the table, also when its controllers were still there
// or it has none to register.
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
    // Looked up before the new entry is added, so it tells whether an earlier copy is open. That
    // copy's controllers are then reused, and they stay if this page fails to build.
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
    // Added last: while the page is being built, currentRoute(), arguments() and storage() still
    // answer for the route below it.
    m_entries.append({route.name, arguments, {}, page, std::move(onReturn)});
}

Router::OnReturn Router::pop()
{
    // The entry leaves the list first, so the search below sees only the other copies. With a
    // route open twice, the first pop keeps its controllers and the second removes them.
    Entry entry = m_entries.takeLast();
    if (entry.page) {
        if (m_stack)
            m_stack->removeWidget(entry.page);
        // Deferred because the call may come from a handler of this very page. The page thus
        // outlives its route's controllers in the registry until the event loop deletes it.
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
    // Climbs from the view through its parents until one is an open route's page. The pointer
    // leads into m_entries, so don't keep it across a push or pop.
    for (const QWidget *w = view; w; w = w->parentWidget())
        for (Entry &entry : m_entries)
            if (entry.page && entry.page == w)
                return &entry.storage;
    return nullptr;
}

QVariantHash &Router::storage()
{
    if (m_entries.isEmpty()) {
        // Cleared at each call, so values written while no route is open don't show up in a later
        // call.
        m_noStorage.clear();
        return m_noStorage;
    }
    return m_entries.last().storage;
}

} // namespace quorvi
