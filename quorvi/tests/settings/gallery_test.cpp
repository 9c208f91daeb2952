/*
 * Drives the settings tab from state to state and saves what the window shows in each. Set-up
 * fills the login data with a nickname, a number and a picture file before a test opens the tab. A
 * test then moves the widgets by page index, dialog, profile editor or route and calls shoot at
 * the states it wants, so the order of steps decides what an image holds. The images are not
 * compared with earlier ones; the checks cover opening the tab, routing and saving.
 */
#include "settings_fixture.h"

#include "network/api/system_api.h"
#include "testkit/world/world.h"
#include "testkit/world/world_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

namespace settingstest {
namespace {

// The settings screens in their states with the stand-in world's main account, written as PNG
// files to $TESSBON_SHOTS_DIR (skipped without it) at the design size and at 980 x 800.
class SettingsGallery : public SettingsTest {
protected:
    void SetUp() override
    {
        dir = qEnvironmentVariable("TESSBON_SHOTS_DIR");
        // Tested before the base set-up, so a skipped run does none of that work and writes no
        // file.
        if (dir.isEmpty())
            GTEST_SKIP() << "TESSBON_SHOTS_DIR is not set";
        SettingsTest::SetUp();
        QDir().mkpath(dir);
        testkit::World world({});
        const QJsonObject account = world.accountRecord(testkit::World::mainUserId);
        // The picture goes to a temporary folder that lives as long as the fixture object, so its
        // path stays valid for the whole test.
        avatar = files.filePath(QStringLiteral("avatar.png"));
        QFile file(avatar);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testkit::worldFixtureBytes(QStringLiteral("avatar-%1.png").arg(testkit::World::mainUserId)));
        // Closing writes out the buffered bytes, so whoever loads the picture by its path finds it
        // complete.
        file.close();
        fendal::LoginUserData &user = main().user().loginUser();
        user.setNickName(account.value(QStringLiteral("nickName")).toString());
        user.setRandomNo(account.value(QStringLiteral("randomNo")).toString());
        user.setAvatar(avatar);
    }

    void shoot(const QString &name)
    {
        // One name gives two files: "menu" becomes settings-menu.png at 1199 x 857 and
        // settings-menu-980x800.png at the smaller size.
        for (const QSize size : {QSize(1199, 857), QSize(980, 800)}) {
            owner->window()->resize(size);
            settle(30);
            const QString suffix = size.width() == 1199 ? QString() : QStringLiteral("-980x800");
            EXPECT_TRUE(owner->window()->grab().save(dir + QStringLiteral("/settings-") + name + suffix + QStringLiteral(".png")));
        }
    }

    QString dir;
    QTemporaryDir files;
    QString avatar;
};

TEST_F(SettingsGallery, Screens)
{
    PcMainSettingPage *tab = open();
    ASSERT_NE(tab, nullptr);
    shoot(QStringLiteral("menu"));

    tab->menu()->showMemoryThresholdDialog();
    settle(400);
    shoot(QStringLiteral("menu-threshold"));
    // The dialog has to go before the next state, or it would still cover the following shots.
    engine->overlay().dismiss({.tag = PCSettingsLeftView::kThresholdDialogTag});
    settle(50);

    PCPersonalInfoView *profile = tab->personalInfoView();
    profile->exitLogin();
    settle(400);
    shoot(QStringLiteral("logout-confirmation"));
    engine->overlay().dismiss({.force = true});
    settle(50);

    profile->showAvatarDialog();
    shoot(QStringLiteral("avatar"));

    profile->updateNickName();
    auto *nickname = qobject_cast<PCChangeNickNameView *>(profile->shown());
    nickname->controller().textController.setText(QStringLiteral("Tester Two"));
    shoot(QStringLiteral("nickname-valid"));
    run(nickname->controller().updateNickname());
    settle(50);
    shoot(QStringLiteral("nickname-saved"));

    profile->updateIMNumber();
    auto *im = qobject_cast<PCChangeIMView *>(profile->shown());
    // Unlike the nickname above, this text is not submitted; the shot shows what the text alone
    // causes.
    im->controller().textController.setText(QStringLiteral("bad id_"));
    shoot(QStringLiteral("im-invalid"));

    profile->_backToMain();
    me().pageIndex.set(3);
    shoot(QStringLiteral("menu-language-selected"));
}

TEST_F(SettingsGallery, LanguageLineVersionAndInformationPages)
{
    catalogue->setData(fendal::SystemApi::networkLinkPath,
                       QJsonObject{{"networklink", QJsonArray{QJsonObject{{"name", "default"}},
                                                              QJsonObject{{"name", "Asia"}, {"customOrigin", "asia.example.com"}},
                                                              QJsonObject{{"name", "Europe"}, {"customOrigin", "eu.example.com"}}}}});
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    PcMainSettingPage *tab = open();
    ASSERT_NE(tab, nullptr);
    me().pageIndex.set(3);
    shoot(QStringLiteral("language"));
    me().pageIndex.set(4);
    shoot(QStringLiteral("line"));
    me().pageIndex.set(5);
    shoot(QStringLiteral("version"));
    me().pageIndex.set(7);
    shoot(QStringLiteral("build"));
    me().walletUnreadCount.set(12);
    me().pageIndex.set(9);
    shoot(QStringLiteral("information-badge"));
    ASSERT_TRUE(engine->router()->toNamed(RoutePages::language));
    shoot(QStringLiteral("language-route"));
    // The application version is global to the process, so it is emptied again for tests that run
    // later.
    QCoreApplication::setApplicationVersion(QString());
}

} // namespace
} // namespace settingstest
