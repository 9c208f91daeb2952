// The shell's own views over a page: the service-stopped dialog, the two toasts (also as a dialog
// opens under a toast) and the floating notification button.
#include "shots.h"

#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "base/overlay/toast.h"
#include "features/floating_window/message_floating.h"
#include "features/login/desktop/pc_login_controller.h"
#include "features/login/desktop/pc_login_view.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "routing/route_pages.h"
#include "routing/router.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {

// The login window with its code: the page the shell's views are pictured over.
quorvi::AppEngine &loginPage(Stage &stage)
{
    stage.storeLanguage();
    quorvi::AppEngine &engine = stage.startApp().engine();
    auto *view = qobject_cast<quorvi::PCLoginView *>(engine.router()->currentPage());
    if (!view || !stage.waitUntil([&] { return view->controller()->isQrReady.value(); }))
        throw std::runtime_error("the login window shows no code");
    return engine;
}

// The main window of the signed-in account.
quorvi::MainWindowApp &mainWindow(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    if (app.engine().router()->currentRoute() != quorvi::RoutePages::pcMain)
        throw std::runtime_error("the main window is not shown");
    return app;
}

QWidget *serviceStopped(Stage &stage)
{
    quorvi::AppEngine &engine = loginPage(stage);
    // The window takes the picture's size first: the dialog fits itself to the window it opens in.
    engine.root()->setMinimumSize(0, 0);
    engine.root()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    engine.root()->resize(stage.size());
    stage.settle();
    quorvi::showStopServiceAlertDialog(engine.overlay(), {});
    return engine.root();
}

QWidget *textToast(Stage &stage)
{
    quorvi::AppEngine &engine = loginPage(stage);
    quorvi::showToastTextCenter(engine.overlay(), engine.translations().tr(QStringLiteral("operation_failure")));
    return engine.root();
}

QWidget *longTextToast(Stage &stage)
{
    quorvi::AppEngine &engine = loginPage(stage);
    quorvi::showToastTextCenter(engine.overlay(), engine.translations().tr(QStringLiteral("server_not_available")));
    return engine.root();
}

QWidget *iconToast(Stage &stage)
{
    quorvi::AppEngine &engine = loginPage(stage);
    quorvi::showToastCenter(engine.overlay(), engine.translations().tr(QStringLiteral("copied")));
    return engine.root();
}

// A toast still showing when a dialog opens stays sharp above the dialog's mask.
QWidget *toastOverDialog(Stage &stage)
{
    quorvi::AppEngine &engine = loginPage(stage);
    quorvi::showToastTextCenter(engine.overlay(), engine.translations().tr(QStringLiteral("operation_failure")));
    stage.advance(300);
    quorvi::CommonDialog::show(engine.overlay(), engine.translations().tr(QStringLiteral("sure")));
    return engine.root();
}

QWidget *floating(Stage &stage, bool collapsed)
{
    quorvi::MainWindowApp &app = mainWindow(stage);
    quorvi::MessageFloatingController &controller = app.floatingController();
    controller.unreadCount.set(collapsed ? 3 : 12);
    controller.onChangeShowFloating(true);
    QWidget *root = app.engine().root();
    root->resize(stage.size());
    stage.settle();
    auto *button = root->findChild<quorvi::MessageFloatingWidget *>();
    if (!button)
        throw std::runtime_error("no floating button");
    if (collapsed) {
        // Dragged past the right edge and let go: it becomes the tab on that edge.
        const QPoint from = button->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, from, button->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(button, &press);
        const QPoint to = from + QPoint(root->width(), 40);
        QMouseEvent move(QEvent::MouseMove, to, button->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(button, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, button->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(button, &release);
    }
    return root;
}

} // namespace

QList<Shot> shellShots()
{
    return {
        {QStringLiteral("dialog"), QStringLiteral("service_stopped"), serviceStopped},
        // The main window's own size, lower than the card: the card fits itself in.
        {QStringLiteral("dialog"), QStringLiteral("service_stopped_low"), serviceStopped, QStringLiteral("en_US"),
         {QSize(980, 710)}},
        {QStringLiteral("dialog"), QStringLiteral("service_stopped_zh"), serviceStopped, QStringLiteral("zh_TW")},
        {QStringLiteral("toast"), QStringLiteral("text"), textToast},
        {QStringLiteral("toast"), QStringLiteral("long_text"), longTextToast},
        {QStringLiteral("toast"), QStringLiteral("icon"), iconToast},
        {QStringLiteral("toast"), QStringLiteral("over_dialog"), toastOverDialog},
        {QStringLiteral("floating"), QStringLiteral("expanded"), [](Stage &s) { return floating(s, false); }},
        {QStringLiteral("floating"), QStringLiteral("collapsed"), [](Stage &s) { return floating(s, true); }},
    };
}

} // namespace shots
