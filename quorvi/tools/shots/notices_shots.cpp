// The notification list: the world's groups with their headers and cards (kinds 1, 3, 5 and 7),
// and the index bar held down with its bubble.
#include "shots.h"

#include "features/notices/notifi_list_view.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "network/api/system_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/fake_api_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMouseEvent>
#include <stdexcept>

namespace shots {

namespace {

quorvi::NotifiListView &noticeList(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    quorvi::AppEngine &engine = app.engine();
    engine.root()->resize(stage.size());
    if (!engine.router()->toNamed(quorvi::RoutePages::notificationList))
        throw std::runtime_error("no notification list");
    auto *view = qobject_cast<quorvi::NotifiListView *>(engine.router()->currentPage());
    if (!view || !stage.waitUntil([&] { return view->controller().itemCount() > 0; }))
        throw std::runtime_error("the notifications did not arrive");
    // The pictures of the cards arrive on their own.
    stage.advance(600);
    stage.settle();
    return *view;
}

QWidget *headers(Stage &stage)
{
    noticeList(stage);
    return stage.app()->engine().root();
}

QWidget *bubble(Stage &stage)
{
    quorvi::NotifiListView &view = noticeList(stage);
    quorvi::NotifiIndexBar *bar = view.indexBar();
    if (!bar)
        throw std::runtime_error("no index bar");
    // Held on the third entry.
    const QPoint at(12, 2 * 28 + 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(bar, &press);
    stage.settle();
    return stage.app()->engine().root();
}

} // namespace

QList<Shot> noticesShots()
{
    return {
        {QStringLiteral("notification_list"), QStringLiteral("headers"), headers},
        {QStringLiteral("notification_list"), QStringLiteral("index_bubble"), bubble},
        {QStringLiteral("notification_list"), QStringLiteral("headers_vi"), headers, QStringLiteral("vi_VN")},
    };
}

} // namespace shots
