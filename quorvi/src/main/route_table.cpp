#include "routing/route_pages.h"

#include "features/login/desktop/pc_login_view.h"
#include "im_widgets/placeholder_page.h"
#include "main/app_engine.h"

namespace quorvi {

namespace {
// A route whose page is not built yet shows its name and registers no controller.
RouteDefinition placeholder(const QString &name)
{
    return {name, [name](WindowContext &context) -> Page * { return new PlaceholderPage(context, name); }, {}};
}
} // namespace

const QList<RouteDefinition> &RoutePages::routers()
{
    static const QList<RouteDefinition> routes{
        placeholder(notificationList), placeholder(language), placeholder(voiceRoom),
        placeholder(voiceInitUser),
        {pcLogin, [](WindowContext &context) -> Page * { return new PCLoginView(static_cast<AppEngine &>(context)); }, {}},
        placeholder(pcMain),
    };
    return routes;
}

} // namespace quorvi
