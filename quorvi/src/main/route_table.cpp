#include "routing/route_pages.h"

#include "features/login/desktop/pc_login_view.h"
#include "routing/page.h"

namespace quorvi {

namespace {
// A route whose page is not built yet shows its name and registers no controller.
RouteDefinition placeholder(const QString &name)
{
    return {name, [name](AppEngine &engine) -> Page * { return new PlaceholderPage(engine, name); }, {}};
}
} // namespace

const QList<RouteDefinition> &RoutePages::routers()
{
    static const QList<RouteDefinition> routes{
        placeholder(notificationList), placeholder(language), placeholder(voiceRoom),
        placeholder(voiceInitUser),
        {pcLogin, [](AppEngine &engine) -> Page * { return new PCLoginView(engine); }, {}},
        placeholder(pcMain),
    };
    return routes;
}

} // namespace quorvi
