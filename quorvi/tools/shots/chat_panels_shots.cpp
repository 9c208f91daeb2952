// The list of a group chat's pins over the chat pane (the big group's three pins) and the settings
// panel of a one-to-one chat (a friend with a remark; without one, in Traditional Chinese).
#include "shots.h"

#include "features/chat/banners/chat_pin_message_item.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/panels/pc_chat_top_pin_messages_view.h"
#include "features/chat/panels/pc_chat_user_info_view.h"
#include "im_widgets/throttle_button.h"
#include "main/main_window_app.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"

#include <stdexcept>

namespace shots {

namespace {

using testkit::World;

// Opens the big group's stored chat, waits for its pins, clicks the icon button of the pin bar and
// returns the main window once the list is visible. A step that doesn't come about throws, so no
// picture is returned of a chat without its pins or with the list still closed.
QWidget *pinnedOverlay(Stage &stage)
{
    const testkit::ChatFixture fixture(stage.world());
    const QString group = fixture.groupChannel();
    quorvi::PcChatController &chat = openStoredChat(stage, group, QString::number(World::communityGroupId),
                                                    fixture.conversation(group).name.value_or(QString()));
    // The count must be exactly three: a world with two or four pins would end in the throw as
    // well. The pin bar is looked up only after this wait.
    if (!stage.waitUntil([&] { return chat.pinList.size() == 3; }))
        throw std::runtime_error("the group shows no pins");
    auto *bar = stage.app()->window()->findChild<quorvi::ChatPinMessageItem *>();
    if (!bar)
        throw std::runtime_error("no pinned bar");
    click(bar->iconButton());
    auto *overlay = stage.app()->window()->findChild<quorvi::PcChatTopPinMessagesView *>();
    // The list is looked up once, straight after the click, and only its visibility is waited for.
    // The null test has to stay first because the lambda dereferences the pointer.
    if (!overlay || !stage.waitUntil([&] { return overlay->isVisible(); }))
        throw std::runtime_error("the pin list did not open");
    stage.advance(300);
    stage.settle();
    return stage.app()->window();
}

// Alice's chat (stored like every chat of the gallery), with the remark given or without one.
QWidget *userPanel(Stage &stage, const QString &remark)
{
    World &world = stage.world();
    constexpr qint64 friendId = 3010;
    // The remark is set before the chat opens, so the chat and the panel are built with it in
    // place. An empty remark means that the world is left as it is.
    if (!remark.isEmpty())
        world.setRemark(World::mainUserId, friendId, remark);
    quorvi::PcChatController &chat = openStoredChat(stage, World::directChannel(World::mainUserId, friendId),
                                                    world.uuidOf(friendId), world.nickOf(friendId));
    auto *pane = stage.app()->window()->findChild<quorvi::PcChatView *>();
    if (!pane)
        throw std::runtime_error("no chat pane");
    click(pane->settingButton());
    quorvi::PcChatUserInfoView *panel = nullptr;
    // The lookup is repeated on every poll, since the panel may not exist right after the click
    // and may exist before its user has loaded. The tests run from left to right, each guarding
    // the next dereference, and the last one accepts only a panel that shows this chat's own user.
    if (!stage.waitUntil([&] {
            panel = stage.app()->window()->findChild<quorvi::PcChatUserInfoView *>();
            return panel && panel->controller() && panel->controller()->user.value()
                   && panel->controller()->user.value()->userUUid == chat.targetId;
        }))
        throw std::runtime_error("the user panel shows nobody");
    stage.advance(600);
    stage.settle();
    return stage.app()->window();
}

} // namespace

QList<Shot> chatPanelsShots()
{
    return {
        Shot{QStringLiteral("pinned-overlay"), QStringLiteral("three_pins"), [](Stage &s) { return pinnedOverlay(s); }},
        Shot{QStringLiteral("user-info-panel"), QStringLiteral("remark"), [](Stage &s) { return userPanel(s, QStringLiteral("Ali · design")); }},
        Shot{QStringLiteral("user-info-panel"), QStringLiteral("no_remark_zh"), [](Stage &s) { return userPanel(s, QString()); },
             QStringLiteral("zh_TW")},
    };
}

} // namespace shots
