#include "main/route_table.h"

#include "features/login/desktop/pc_login_view.h"
#include "im_widgets/placeholder_page.h"

namespace quorvi {

namespace {
// A route whose page is not built yet shows its name and registers no controller.
RouteDefinition placeholder(const QString &name)
{
    return {name, [name](WindowContext &context) -> Page * { return new PlaceholderPage(context, name); }, {}};
}
} // namespace

QList<RouteDefinition> mainWindowRoutes(const PageContext &pages, WindowConfig &windows)
{
    return {
        placeholder(RoutePages::notificationList),
        placeholder(RoutePages::language),
        placeholder(RoutePages::voiceRoom),
        placeholder(RoutePages::voiceInitUser),
        {RoutePages::pcLogin, [pages, &windows](WindowContext &) -> Page * { return new PCLoginView(pages, windows); }, {}},
        placeholder(RoutePages::pcMain),
    };
}

} // namespace quorvi
