// The QR login window in its states, in each of the four languages.
#include "shots.h"

#include "engine/controller_registry.h"
#include "features/login/desktop/pc_login_controller.h"
#include "features/login/desktop/pc_login_view.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "routing/router.h"
#include "testkit/fake_api_server.h"
#include "../../tests/fake_connectivity.h"

#include <QWidget>
#include <stdexcept>

namespace shots {

namespace {

const QString kApplyPath = QStringLiteral("usercenter/user/pc/apply_login");

quorvi::PCLoginView &loginView(Stage &stage)
{
    auto *view = qobject_cast<quorvi::PCLoginView *>(stage.app()->engine().router()->currentPage());
    if (!view)
        throw std::runtime_error("the login window is not shown");
    return *view;
}

quorvi::PCLoginView &waitForCode(Stage &stage)
{
    stage.storeLanguage();
    stage.startApp();
    quorvi::PCLoginView &view = loginView(stage);
    if (!stage.waitUntil([&] { return view.controller()->isQrReady.value(); }))
        throw std::runtime_error("no QR code came");
    return view;
}

QWidget *qrCode(Stage &stage)
{
    return waitForCode(stage).window();
}

// The phone scans at the first poll after its delay.
QWidget *scanned(Stage &stage)
{
    quorvi::PCLoginView &view = waitForCode(stage);
    // The first poll 5 s after the code came.
    if (!stage.advanceUntil([&] { return view.controller()->isScanned.value(); }, 15000))
        throw std::runtime_error("the phone did not scan");
    return view.window();
}

QWidget *welcomeBack(Stage &stage)
{
    stage.storeAccount(false);
    stage.startApp();
    return loginView(stage).window();
}

// A remembered account asked its phone to confirm.
QWidget *confirm(Stage &stage)
{
    stage.storeAccount(false);
    stage.startApp();
    quorvi::PCLoginView &view = loginView(stage);
    view.loginButton()->onTap();
    if (!stage.waitUntil([&] { return view.controller()->isQrReady.value(); }))
        throw std::runtime_error("the application for a login was not answered");
    return view.window();
}

// The server refuses the application for a login.
QWidget *failure(Stage &stage)
{
    stage.api().on(kApplyPath, testkit::ApiReply::status(90003, QStringLiteral("Service unavailable, try again later")));
    stage.storeLanguage();
    stage.startApp();
    quorvi::PCLoginView &view = loginView(stage);
    stage.advance(300);
    return view.window();
}

// The device is offline: applying for a login fails on the network, and the bar says why.
QWidget *offline(Stage &stage)
{
    testkit::ApiReply dropped;
    dropped.drop = true;
    stage.api().on(kApplyPath, dropped);
    stage.connectivity().current = {quorvi::ConnectivityResult::none};
    stage.storeLanguage();
    stage.startApp();
    quorvi::PCLoginView &view = loginView(stage);
    if (!stage.waitUntil([&] { return !view.controller()->loginError.value().isEmpty(); }, 10000))
        throw std::runtime_error("the application for a login did not fail");
    // The failure's toast has gone: what stays on screen.
    stage.advance(6000);
    return view.window();
}

} // namespace

QList<Shot> loginShots()
{
    QList<Shot> rows;
    for (const QString &locale : {QStringLiteral("zh_TW"), QStringLiteral("en_US"), QStringLiteral("ru_RU"),
                                  QStringLiteral("vi_VN")}) {
        const QString screen = QStringLiteral("login_") + locale;
        rows += {
            {screen, QStringLiteral("qr"), qrCode, locale},
            {screen, QStringLiteral("scanned"), scanned, locale},
            {screen, QStringLiteral("confirm"), confirm, locale},
            {screen, QStringLiteral("welcome_back"), welcomeBack, locale},
            {screen, QStringLiteral("failure"), failure, locale},
            {screen, QStringLiteral("offline"), offline, locale},
        };
    }
    return rows;
}

} // namespace shots
