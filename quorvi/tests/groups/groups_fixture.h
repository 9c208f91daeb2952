#pragma once

#include "../main_window/main_window_fixture.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "overlay/toast.h"
#include "engine/file_picker.h"
#include "features/chat/forward/pc_forward_page.h"
#include "features/groups/manager/pc_group_manager_view.h"
#include "features/groups/select_member/pc_select_member_controller.h"
#include "features/groups/select_member/pc_select_member_page.h"
#include "group_chat/group_chat_service.h"
#include "im_widgets/picker_widgets.h"
#include "im_widgets/throttle_button.h"
#include "testkit/chat_fixture.h"
#include "util/detached.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace groupstest {

using namespace mainwindowtest;
using namespace quorvi;

// Answers the file the test chose.
class FakePicker : public FilePicker {
public:
    explicit FakePicker(std::optional<QString> &path) : m_path(path) {}
    QCoro::Task<std::optional<QString>> pickImage(QWidget *) override
    {
        ++asked;
        co_return m_path;
    }
    int asked = 0;

private:
    std::optional<QString> &m_path;
};

// The main window on the stand-in world with the account's chats, friends and groups stored as a
// signed-in client holds them; opens group chats with their panel.
class GroupsTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        api.setKeepRequests(true);
        auto made = std::make_unique<FakePicker>(picked);
        picker = made.get();
        owner->engine().setFilePicker(std::move(made));
        testkit::await(testkit::ChatFixture(*world).storeInto(main()));
        store(main(), worldRows(World::mainUserId));
    }

    QString tr(const QString &key) const { return texts().tr(key); }
    QStringList toasts() const
    {
        QStringList shown;
        for (TextToast *toast : owner->window()->findChildren<TextToast *>())
            shown << toast->text();
        return shown;
    }
    OverlayHost &overlay() const { return owner->engine().overlay(); }
    QList<OverlayDialog *> dialogs() const { return overlay().dialogs(); }
    PcChatController *chat() const { return PcChatController::find(registry()); }

    // Opens the group's chat on the main page and its settings panel; the panel once its data is in.
    PcGroupManagerView *openPanel(qint64 groupId)
    {
        if (!page)
            page = openMain();
        chats().gotoChatRoom(World::groupChannel(groupId), QStringLiteral("group"), QString::number(groupId));
        EXPECT_TRUE(testkit::waitUntil([&] { return chat() && chat()->channel == World::groupChannel(groupId); }));
        chat()->isShowSettingPanel.set(true);
        PcGroupManagerView *view = nullptr;
        EXPECT_TRUE(testkit::waitUntil([&] {
            view = owner->window()->findChild<PcGroupManagerView *>();
            return view && view->controller() && view->controller()->groupModel.value()
                   && view->controller()->groupModel.value()->id == groupId && view->controller()->memberList.value();
        }));
        advance(400);
        return view;
    }

    // Requests to `path` since the last clear.
    QList<QJsonObject> sent(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const testkit::ApiRequest &request : api.requests(path))
            bodies << request.jsonObject();
        return bodies;
    }

    // The picker dialog open now; null when none.
    PcSelectMemberPage *pickerPage() const { return owner->window()->findChild<PcSelectMemberPage *>(); }
    PcSelectMemberController *pickerController() const { return registry().find<PcSelectMemberController>(); }

    std::optional<QString> picked;
    FakePicker *picker = nullptr;
    PcMainPage *page = nullptr;
};

} // namespace groupstest
