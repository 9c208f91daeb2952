#pragma once

#include "network/api/user_api.h"

#include "../shell/shell_fixture.h"

#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "channel/method_channel.h"
#include "desktop/app_memory_manager.h"
#include "features/settings/menu/me_controller.h"
#include "features/settings/menu/pc_settings_left_view.h"
#include "features/settings/pc_main_setting_page.h"
#include "features/settings/profile/pc_personal_info_view.h"
#include "features/settings/profile/personal_info_controller.h"
#include "features/settings/profile/update_controllers.h"
#include "features/settings/setting_item.h"
#include "manager/check_network.h"
#include "network/api/user_api.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "storage/login_user_data.h"
#include "user/user_service.h"

#include <QTest>

namespace settingstest {

using namespace quorvi;
using shelltest::kMainUserId;
using shelltest::kMainUuid;

inline const QString kMainChannel = QStringLiteral("chsf-main");

// The settings tab's page at `index`, as the view it must be.
template<typename View>
View *pageOf(PcMainSettingPage *tab, int index)
{
    return qobject_cast<View *>(tab->page(index));
}

// The main window on "/pcMain" (the settings tab) with the signed-in main account "Me" (IM id
// "tester01"), a memory watchdog of the test's own and the fake API server's catalogue.
class SettingsTest : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        fendal::LoginUserData &account = main().user().loginUser();
        account.setRandomNo(QStringLiteral("tester01"));
        account.setChannel(kMainChannel);
        memory = std::make_unique<AppMemoryManager>(*engine, *manager(), appChannel);
        engine->registry().put<SettingsTabViews>(
            std::make_unique<SettingsTabFactory>(owner->pageContext(), SettingsServices{memory.get(), desktop, &owner->checkNetwork()}));
        owner->window()->resize(1199, 857);
        owner->window()->show();
    }

    void TearDown() override
    {
        ShellTest::TearDown();
        memory.reset();
    }

    // Opens the main page on its settings tab and lets its controllers get ready.
    PcMainSettingPage *open()
    {
        EXPECT_TRUE(engine->router()->offAllNamed(RoutePages::pcMain));
        if (auto *frame = engine->registry().find<MainWindowController>())
            frame->setCurrentTab(PcMainTabIndex::settings);
        settle(20);
        return owner->window()->findChild<PcMainSettingPage *>();
    }
    // The main page reads the own profile from the server when it opens; its answer would
    // replace the stored name and avatar a test starts from, at a moment of its own: refused here.
    void keepStoredProfile()
    {
        catalogue->setStatus(fendal::UserApi::accountFindPath, 1003, QStringLiteral("not in this test"));
    }
    MeController &me() { return MeController::of(engine->registry()); }
    PersonalInfoController &personal() { return PersonalInfoController::of(engine->registry()); }

    // Every toast asked for so far, the one shown first.
    QStringList toasts() const
    {
        QStringList texts;
        for (TextToast *toast : engine->overlay().findChildren<TextToast *>())
            texts << toast->text();
        return texts;
    }
    QString tr(const char *key) const { return engine->translations().tr(QString::fromLatin1(key)); }

    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    ChannelMessenger messenger;
    MethodChannel appChannel{messenger, QStringLiteral("com.quorvi.channel")};
    std::unique_ptr<AppMemoryManager> memory;
};

} // namespace settingstest
