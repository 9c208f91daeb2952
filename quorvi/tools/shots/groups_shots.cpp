// The group chat's settings panel (owner, member, all members shown), its managers and description
// dialogs, the member picker (locked members, ticked friends) and the forward dialog (chosen chats
// as tiles, the forwarded card), with the stand-in world's groups and chats.
#include "shots.h"

#include "base/overlay/overlay_host.h"
#include "config/fendal.h"
#include "database/conversation_database.h"
#include "database/instance_stores.h"
#include "event/im_event_bus.h"
#include "engine/screen_controllers.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/forward/pc_forward_page.h"
#include "features/groups/manager/pc_group_manager_view.h"
#include "features/groups/select_member/pc_select_member_controller.h"
#include "features/groups/select_member/pc_select_member_page.h"
#include "im_widgets/network_status_source.h"
#include "im_widgets/throttle_button.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/check_network.h"
#include "manager/fendal_manager.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/conversation_rows.h"
#include "testkit/world/world.h"
#include "util/detached.h"

#include <QPlainTextEdit>
#include <stdexcept>

namespace shots {

namespace {

using testkit::World;

// The common start of every picture here: it starts the app with a stored account, stores the
// fixture's chats and the conversation rows, and sets the connection states. The main instance
// must exist and the world must yield at least one conversation row, as both are used without a
// test.
quorvi::MainWindowApp &signedIn(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    fendal::Fendal &main = *app.fendalManager().main();
    testkit::await(testkit::ChatFixture(stage.world()).storeInto(main));
    // The conversation list as the client keeps it (the forward dialog offers its rows).
    const QList<fendal::ConversationModel> rows = testkit::galleryConversationRows(stage.world());
    // Each save is awaited before the next begins, so all rows are in the database when the update
    // event goes out.
    for (const fendal::ConversationModel &row : rows)
        testkit::await(main.stores().conversationDatabase().save(row));
    main.eventBus().emitConversationUpdate(rows.first().channel);
    auto *list = app.engine().registry().find<quorvi::ConversationListController>();
    // The result is ignored on purpose of this being a best effort: six rows end the wait early,
    // and with fewer, or without a list controller, the method goes on after the limit.
    stage.advanceUntil([&] { return list && list->conversationRows().size() > 5; }, 3000, 100);
    quorvi::CheckNetwork &network = app.checkNetwork();
    // Both states are set, the network's and the message connection's, so that the window is drawn
    // as connected whatever the app found out during its start.
    network.networkStatus().set(quorvi::NetworkStatus::connected);
    network.imConnectionStatus().set(fendal::IMConnectionStatus::connected);
    return app;
}

// The group's chat with its settings panel slid in.
quorvi::PcGroupManagerView &openPanel(Stage &stage, qint64 groupId, const QString &name)
{
    // Everything is stored before the chat is opened, so the chat and its panel can load the group
    // from the database.
    quorvi::MainWindowApp &app = signedIn(stage);
    app.chats().gotoChatRoom(World::groupChannel(groupId), name, QString::number(groupId));
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat || !stage.waitUntil([&] { return chat->channel == World::groupChannel(groupId); }))
        throw std::runtime_error("the group chat did not open");
    // The panel is opened through the controller's flag, without a click. That is why the chat
    // must have switched to this group first: the flag belongs to the chat that is open.
    chat->isShowSettingPanel.set(true);
    quorvi::PcGroupManagerView *panel = nullptr;
    // The panel can exist before its data, so the poll looks it up anew and also asks for the
    // members and the group. Callers rely on this: groupPanel uses the controller and the group
    // model without testing them again.
    if (!stage.waitUntil([&] {
            panel = app.window()->findChild<quorvi::PcGroupManagerView *>();
            return panel && panel->controller() && panel->controller()->memberList.value()
                   && panel->controller()->groupModel.value();
        }))
        throw std::runtime_error("the group panel shows no group");
    stage.advance(600);
    stage.settle();
    return *panel;
}

// The member and descriptionView states use the book club; the other four use the hikers' group,
// which is also the one behind the owner picture.
enum class Panel { owner, member, gridOpen, managers, descriptionView, descriptionEdit };

// Opens the panel of the group that suits the state, brings the panel or one of its dialogs into
// that state, and lets it come to rest before returning the window.
QWidget *groupPanel(Stage &stage, Panel state)
{
    const bool member = state == Panel::member || state == Panel::descriptionView;
    quorvi::PcGroupManagerView &panel = member ? openPanel(stage, World::bookGroupId, QStringLiteral("读书会 Book Club"))
                                               : openPanel(stage, World::hikersGroupId, QStringLiteral("周末登山队 Weekend Hikers"));
    quorvi::PcGroupManagerController &controller = *panel.controller();
    switch (state) {
    case Panel::owner:
    case Panel::member:
        break;
    case Panel::gridOpen:
        controller.isExpandMembers.set(true);
        break;
    case Panel::managers:
        panel.openManagers();
        break;
    // The group is copied, given a long two-language description and put back into the controller,
    // so the change stays in this model and isn't written to the world. It must happen before
    // openDescription, so that the dialog opens with the new text.
    case Panel::descriptionView: {
        std::optional<fendal::GroupModel> group = controller.groupModel.value();
        group->description = QStringLiteral("每月读一本书，周日晚上线上讨论。\nOne book a month, discussed online on Sunday evenings. "
                                            "Newcomers welcome — introduce yourself in the chat!");
        controller.groupModel.update([&](auto &held) { held = group; });
        panel.openDescription();
        break;
    }
    case Panel::descriptionEdit:
        panel.openDescription();
        // The dialog gets time to be built before it is looked up in the window.
        stage.advance(400);
        if (auto *view = stage.app()->window()->findChild<quorvi::PcGroupDescriptionView *>()) {
            // The tap on the edit button comes before the text is filled in; the button is tested
            // because the view may have none. setPlainText then replaces whatever the editor held.
            if (view->editButton())
                view->editButton()->onTap();
            view->editor()->setPlainText(QStringLiteral("Weekend hikes around the city. Meet at 8:00 at the north gate 🥾"));
        }
        break;
    }
    stage.advance(600);
    stage.settle();
    return stage.app()->window();
}

// The locked state adds members to the existing hikers' group, whose present members appear
// locked; the ticked state creates a new group and selects friends for it.
enum class Picker { locked, ticked };

QWidget *memberPicker(Stage &stage, Picker state)
{
    quorvi::MainWindowApp &app = signedIn(stage);
    auto *tool = app.engine().registry().find<quorvi::MemberPickerController>();
    if (!tool)
        throw std::runtime_error("no member picker");
    const bool locked = state == Picker::locked;
    // The tool and the flag are passed as parameters, not captured, so that they live in the
    // coroutine's frame for as long as it is suspended.
    auto picking = [](quorvi::MemberPickerController *tool, bool locked) -> QCoro::Task<> {
        auto shown = tool->show(locked ? quorvi::PcSelectMemberType::addGroupMember : quorvi::PcSelectMemberType::createGroup,
                                locked ? std::optional<qint64>(World::hikersGroupId) : std::nullopt);
        co_await std::move(shown);
    };
    // The picker is started detached, and readiness is judged by its controller below, not by the
    // end of this coroutine.
    fendal::runDetached(picking(tool, locked), tool, QStringLiteral("gallery picker"));
    quorvi::PcSelectMemberController *controller = nullptr;
    if (!stage.waitUntil([&] {
            controller = app.engine().registry().find<quorvi::PcSelectMemberController>();
            return controller && controller->loaded.value();
        }))
        throw std::runtime_error("the picker shows no one");
    if (!locked) {
        int ticked = 0;
        // At most one friend per letter is ticked, because the break leaves the inner loop, and at
        // most four in all. With the sections A, B, C, D and E, the first friend of each from A to
        // D is ticked. Once someone is ticked, a section A that comes later is passed over.
        for (const auto &[letter, users] : controller->state.groupedUsers.value())
            for (const fendal::UserModel &user : users)
                if (ticked < 4 && (ticked == 0 || letter != QStringLiteral("A"))) {
                    controller->selectFriend(user);
                    ++ticked;
                    break;
                }
    }
    stage.advance(600);
    stage.settle();
    return app.window();
}

// The tiles state forwards up to three messages to up to three chats; the card state forwards one
// message to one chat, with a note.
enum class Forward { tiles, card };

QWidget *forward(Stage &stage, Forward state)
{
    quorvi::MainWindowApp &app = signedIn(stage);
    const testkit::ChatFixture fixture(stage.world());
    const QString group = fixture.everyKindChannel();
    app.chats().gotoChatRoom(group, QStringLiteral("Product Team"), QString::number(World::productGroupId));
    auto *chat = quorvi::PcChatController::find(app.engine().registry());
    if (!chat || !stage.waitUntil([&] { return chat->messageList.size() > 4; }))
        throw std::runtime_error("the chat shows no messages");
    QList<fendal::MessageModelPtr> messages;
    // Takes the first messages of type 1 from the head of the list, where the newest are. A
    // message without a type counts as 0 and is skipped.
    for (const fendal::MessageModelPtr &message : chat->messageList.value())
        if (message && message->type.value_or(0) == 1 && messages.size() < (state == Forward::card ? 1 : 3))
            messages << message;
    app.engine().registry().find<quorvi::ForwardPageController>()->showForwardPage(messages);
    stage.advance(400);
    // Both are looked up after showForwardPage has run and time has advanced; if either is
    // missing, the dialog is taken as not opened.
    auto *controller = app.engine().registry().find<quorvi::PcSelectConvController>();
    auto *page = app.window()->findChild<quorvi::PcForwardPage *>();
    if (!controller || !page)
        throw std::runtime_error("the forward dialog did not open");
    if (state == Forward::tiles) {
        // The loop works on its own copy of the rows, so a selection that changes the controller's
        // state can't disturb it. It stops on the number of selected ids, not on the index: if one
        // of the first three rows were not added, the fourth would be tried.
        const QList<fendal::ConversationModel> rows = controller->state.showConversations.value();
        for (int i = 0; i < rows.size() && controller->state.selectedIds.size() < 3; ++i)
            controller->selectConversation(rows[i]);
    } else {
        // Takes the second conversation offered. QList::value returns a default-constructed entry
        // when the list is shorter, where at() would require the index to exist.
        controller->selectConversation(controller->state.showConversations.value().value(1));
        page->noteField()->setPlainText(QStringLiteral("See this — we decided on Friday."));
    }
    stage.advance(600);
    stage.settle();
    return app.window();
}

} // namespace

QList<Shot> groupsShots()
{
    // Screens with several states repeat the first name and differ in the second. The two zh
    // entries run the same state as their plain counterparts, with only the locale added.
    return {
        {QStringLiteral("group-panel"), QStringLiteral("owner"), [](Stage &s) { return groupPanel(s, Panel::owner); }},
        {QStringLiteral("group-panel"), QStringLiteral("member"), [](Stage &s) { return groupPanel(s, Panel::member); }},
        {QStringLiteral("group-grid"), QStringLiteral("open"), [](Stage &s) { return groupPanel(s, Panel::gridOpen); }},
        {QStringLiteral("group-managers"), QStringLiteral("owner"), [](Stage &s) { return groupPanel(s, Panel::managers); }},
        {QStringLiteral("group-description"), QStringLiteral("view"), [](Stage &s) { return groupPanel(s, Panel::descriptionView); }},
        {QStringLiteral("group-description"), QStringLiteral("edit"), [](Stage &s) { return groupPanel(s, Panel::descriptionEdit); }},
        {QStringLiteral("group-description"), QStringLiteral("view_zh"), [](Stage &s) { return groupPanel(s, Panel::descriptionView); },
         QStringLiteral("zh_TW")},
        {QStringLiteral("member-picker"), QStringLiteral("locked"), [](Stage &s) { return memberPicker(s, Picker::locked); }},
        {QStringLiteral("member-picker"), QStringLiteral("ticked"), [](Stage &s) { return memberPicker(s, Picker::ticked); }},
        {QStringLiteral("forward"), QStringLiteral("tiles"), [](Stage &s) { return forward(s, Forward::tiles); }},
        {QStringLiteral("forward"), QStringLiteral("card"), [](Stage &s) { return forward(s, Forward::card); }},
        {QStringLiteral("forward"), QStringLiteral("tiles_zh"), [](Stage &s) { return forward(s, Forward::tiles); }, QStringLiteral("zh_TW")},
    };
}

} // namespace shots
