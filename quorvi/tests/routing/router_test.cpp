/*
 * Checks how the router opens, replaces and closes pages, how a route's controllers live and die
 * with it, and how a locale change reaches pages already built. The first tests take the router of
 * a MainWindowApp with its real route table; later ones build an AppEngine and give it small
 * routes whose page and controller report what happens to them. Closings are counted in integers
 * of the test body, and page transitions are timed by a manual clock instead of real waiting.
 */
#include "features/settings/language/pc_language_view.h"
#include "engine/controller_registry.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "sub_window/sub_window_app.h"
#include "features/login/desktop/pc_login_controller.h"
#include "i18n/translations.h"
#include "im_widgets/placeholder_page.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "util/clock.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace quorvi;

namespace {

// Runs what is queued, then destroys the objects waiting in deleteLater. With no event loop
// running, processEvents leaves those deferred deletions pending, so they have to be sent
// explicitly; the null receiver means those of every object.
void nextLoopTurn()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Every route of the main window's table opens. This owner has no main instance: the pages that
// need it (and the call manager made with it) show the error view instead.
TEST(Router, TheMainWindowHasItsSixRoutesAndThoseNeedingTheMainInstanceShowTheErrorView)
{
    MainWindowApp owner;
    AppEngine &engine = owner.engine();
    Router &router = *engine.router();
    // The order matters: this list is compared with the route table and, after the loop has opened
    // each name in turn, with the history.
    const QStringList names{QStringLiteral("/notificationList"), QStringLiteral("/language"), QStringLiteral("/voiceRoom"),
                            QStringLiteral("/voiceInitUser"),    QStringLiteral("/pcLogin"),  QStringLiteral("/pcMain")};
    QStringList table;
    for (const RouteDefinition &route : router.routes())
        table << route.name;
    EXPECT_EQ(table, names);
    for (const QString &name : names) {
        ASSERT_TRUE(router.toNamed(name));
        if (name == RoutePages::language)
            EXPECT_TRUE(qobject_cast<LanguageView *>(router.currentPage()));
        else
            EXPECT_TRUE(qobject_cast<ErrorViewPage *>(router.currentPage())) << name.toStdString();
    }
    // Opening the login route showed the error view, so no login controller may have been left in
    // the registry.
    EXPECT_FALSE(engine.registry().isRegistered<PCLoginController>());
    EXPECT_EQ(router.history(), names);
    // An unknown name is refused and leaves the router on the last route opened by the loop.
    EXPECT_FALSE(router.toNamed(QStringLiteral("/nowhere")));
    EXPECT_EQ(router.currentRoute(), QStringLiteral("/pcMain"));
}

TEST(Router, OpensReplacesAllAndGoesBack)
{
    MainWindowApp owner;
    Router &router = *owner.engine().router();
    router.toNamed(RoutePages::notificationList);
    // The history is now notificationList, language; the arguments read below belong to the route
    // on top.
    router.toNamed(RoutePages::language, {{QStringLiteral("from"), QStringLiteral("room")}});
    EXPECT_EQ(router.arguments().value(QStringLiteral("from")).toString(), QStringLiteral("room"));
    router.storage().insert(QStringLiteral("scroll"), 42);

    EXPECT_TRUE(router.back());
    EXPECT_EQ(router.currentRoute(), RoutePages::notificationList);
    // Going back rebuilds the page; without a main instance it is the error view.
    EXPECT_TRUE(qobject_cast<ErrorViewPage *>(router.currentPage()));
    // The value 42 was stored while language was on top, so it went with that route and the one
    // beneath does not see it.
    EXPECT_TRUE(router.storage().isEmpty());
    // One route is left, and the last one cannot be closed.
    EXPECT_FALSE(router.back());

    router.toNamed(RoutePages::language);
    // A route opened again under the same name starts with empty storage.
    EXPECT_FALSE(router.storage().contains(QStringLiteral("scroll")));
    EXPECT_TRUE(router.offAllNamed(RoutePages::pcMain));
    EXPECT_EQ(router.history(), QStringList{RoutePages::pcMain});
    EXPECT_EQ(router.stack()->count(), 1);
    // A refused replacement must not clear the history first, or the window would be left without
    // a page.
    EXPECT_FALSE(router.offAllNamed(QStringLiteral("/nowhere")));
    EXPECT_EQ(router.history(), QStringList{RoutePages::pcMain});
}

TEST(Router, ARouteClosedByBackTellsItsOpenerTheResultAndOneThatIsClearedDoesNot)
{
    MainWindowApp owner;
    Router &router = *owner.engine().router();
    router.offAllNamed(RoutePages::pcMain);
    QVariantList results;
    QString routeWhenTold;
    // Notes the current route as well as the result, to show at which moment the opener is told.
    router.toNamed(RoutePages::voiceRoom, {}, [&](const QVariant &result) {
        results << result;
        routeWhenTold = router.currentRoute();
    });
    router.toNamed(RoutePages::language);
    // Closes language, which was opened without an action. The result goes to the opener of the
    // closed route only, so voiceRoom's action is not run.
    EXPECT_TRUE(router.back(QStringLiteral("ignored")));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(router.back(42));
    EXPECT_EQ(results, QVariantList{42});
    // The route is already off the history when the action runs: the opener sees pcMain as
    // current, not voiceRoom.
    EXPECT_EQ(routeWhenTold, RoutePages::pcMain);

    // The opener may navigate again from inside its action.
    router.toNamed(RoutePages::voiceRoom, {}, [&](const QVariant &) { router.toNamed(RoutePages::language); });
    EXPECT_TRUE(router.back());
    // back() removed voiceRoom before the action pushed language, so the new route lands directly
    // on pcMain and is not popped by the back() still in progress.
    EXPECT_EQ(router.history(), (QStringList{RoutePages::pcMain, RoutePages::language}));

    router.toNamed(RoutePages::voiceRoom, {}, [&](const QVariant &result) { results << result; });
    router.offAllNamed(RoutePages::pcMain);
    // The one result is the 42 from before; clearing voiceRoom added none.
    EXPECT_EQ(results.size(), 1);
}

// A window's owner that holds library instances and the network state built on them.
template<typename Owner>
concept OwnsInstances = requires(Owner &owner) {
    // These expressions only have to compile for the type to satisfy the concept; neither is ever
    // run by it.
    owner.fendalManager();
    owner.checkNetwork();
};

// Counts its closing in an integer of the test body, which can still be read after the controller
// is destroyed.
class RouteController : public Controller {
public:
    explicit RouteController(int *closed) : closed(closed) {}
    void onClose() override { ++*closed; }
    int *closed;
};

// The label gets its text from retranslate() alone: once from the constructor and again on each
// later call, so its text shows whether a locale change reached the page.
class GreetingPage : public Page {
public:
    explicit GreetingPage(WindowContext &window) : Page(window), label(new QLabel(this)) { retranslate(); }
    void retranslate() override { label->setText(translate(QStringLiteral("cancel"))); }
    QLabel *label;
};

TEST(Router, PoppingARouteRemovesItsControllersAndSwitchingLocaleRetranslatesPages)
{
    AppEngine engine(AppEngine::Role::main);
    int made = 0, closed = 0;
    const RouteDefinition withController{
        QStringLiteral("/withController"), [](WindowContext &e) -> Page * { return new GreetingPage(e); },
        [&](RouteControllers &controllers) {
            // Only the factory is registered here. It runs at the first find(), which is why made
            // is 0 after the route opens and 1 after the lookup.
            controllers.lazyPut<RouteController>([&] {
                ++made;
                return std::make_unique<RouteController>(&closed);
            });
        }};
    Router router(engine, {withController, placeholderRoute(RoutePages::pcMain)});
    router.toNamed(RoutePages::pcMain);
    router.toNamed(withController.name);
    EXPECT_EQ(made, 0);
    ASSERT_NE(engine.registry().find<RouteController>(), nullptr);
    EXPECT_EQ(made, 1);

    // Puts the router's pages into the engine's content, so that the locale changes below reach
    // them.
    engine.setContent(router.stack());
    auto *page = static_cast<GreetingPage *>(router.currentPage());
    // No locale has been set yet, so the key itself is shown.
    EXPECT_EQ(page->label->text(), QStringLiteral("cancel"));
    engine.translations().setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    EXPECT_EQ(page->label->text(), QStringLiteral("Cancel"));
    engine.translations().setLocale(AppLocale::fromName(QStringLiteral("zh_TW")));
    EXPECT_EQ(page->label->text(), TranslationService::keys().value(QStringLiteral("zh_TW")).value(QStringLiteral("cancel")));

    // Opened twice: the controllers stay until the last copy goes.
    router.toNamed(withController.name);
    router.back();
    EXPECT_EQ(closed, 0);
    router.back();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(engine.registry().find<RouteController>(), nullptr);
    // The popped pages leave the stack by deferred deletion, so the count is taken after a loop
    // turn.
    nextLoopTurn();
    EXPECT_EQ(router.stack()->count(), 1);

    router.toNamed(withController.name);
    // Makes the lazy controller; one that was never built would have no onClose() to count when
    // the routes are cleared.
    engine.registry().find<RouteController>();
    router.offAllNamed(RoutePages::pcMain);
    EXPECT_EQ(closed, 2);
}

TEST(Router, APushedRouteRegistersItsControllersAndPagesChangeWithThePlatformsTransition)
{
    fendal::ManualClock clock;
    AppEngine engine(AppEngine::Role::main);
    int closed = 0;
    const RouteDefinition room{QStringLiteral("/room"), [](WindowContext &e) -> Page * { return new GreetingPage(e); },
                               [&](RouteControllers &controllers) {
                                   // Registered as a finished object, so it is there as soon as
                                   // the route opens, without a lookup.
                                   controllers.put<RouteController>(std::make_unique<RouteController>(&closed));
                               }};
    Router &router = *engine.router();
    router.setRoutes({placeholderRoute(RoutePages::pcMain, RouteTransition::none), room});
    engine.root()->resize(980, 710);
    engine.root()->show();

    // The main window's own route comes at once.
    router.toNamed(RoutePages::pcMain);
    EXPECT_FALSE(router.isTransitioning());

    router.toNamed(room.name);
    // Controllers and current route change at once; only the picture takes the transition's time.
    EXPECT_TRUE(engine.registry().isRegistered<RouteController>());
    EXPECT_EQ(router.currentRoute(), room.name);
    EXPECT_TRUE(router.isTransitioning());
    // Checks the edge: one millisecond short of the full time it is still running, and the next
    // one ends it.
    clock.advanceMs(Router::kTransitionMs - 1);
    EXPECT_TRUE(router.isTransitioning());
    clock.advanceMs(1);
    EXPECT_FALSE(router.isTransitioning());

    // Going back slides the page out over the same time and removes its controllers.
    router.back();
    // The controller closes when back() is called, not when the sliding page has gone.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(engine.registry().isRegistered<RouteController>());
    EXPECT_TRUE(router.isTransitioning());
    clock.advanceMs(Router::kTransitionMs);
    EXPECT_FALSE(router.isTransitioning());

    // A change during a transition ends it and starts its own.
    router.toNamed(room.name);
    clock.advanceMs(100);
    router.back();
    EXPECT_TRUE(router.isTransitioning());
    // The first transition's 100 ms do not count towards this one, which gets its full time from
    // back().
    clock.advanceMs(Router::kTransitionMs);
    EXPECT_FALSE(router.isTransitioning());
    EXPECT_EQ(closed, 2);
}

TEST(Router, ASubWindowHasTranslationsButNoRoutes)
{
    AppEngine engine(AppEngine::Role::subWindow);
    EXPECT_EQ(engine.router(), nullptr);
    // Checked by the compiler: a sub-window's owner has no instances of its own, and the main
    // window's must have them.
    static_assert(!OwnsInstances<SubWindowApp> && OwnsInstances<MainWindowApp>);
    auto *page = new GreetingPage(engine);
    engine.setContent(page);
    engine.translations().setLocale(AppLocale::fromName(QStringLiteral("en_US")));
    EXPECT_EQ(page->label->text(), QStringLiteral("Cancel"));
    // A table that arrives later (a language file) shows at once.
    engine.translations().install(QStringLiteral("en_US"), {{QStringLiteral("cancel"), QStringLiteral("Abort")}});
    EXPECT_EQ(page->label->text(), QStringLiteral("Abort"));
}

} // namespace
