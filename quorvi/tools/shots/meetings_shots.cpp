// Meeting records: the in-room panel (the big group's room holds two meetings), the create dialog
// (a call with Echo, whose room has none yet), the detail dialog of a call message, and the main
// window's meetings tab.
#include "shots.h"

#include "overlay/overlay_dialog.h"
#include "overlay/overlay_host.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "features/chat/cells/chat_voice_call_body.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/main/pc_main_controller.h"
#include "features/meetings/all_list/meeting_record_all_list_controller.h"
#include "features/meetings/all_list/pc_meeting_record_all_list_view.h"
#include "features/meetings/detail/meeting_record_detail_controller.h"
#include "features/meetings/detail/pc_meeting_record_detail_view.h"
#include "features/meetings/room_panel/meeting_record_controller.h"
#include "features/meetings/room_panel/pc_meeting_record_view.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/pc_voice_room_page.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/chat_fixture.h"
#include "testkit/world/world.h"

#include <QJsonArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QMouseEvent>
#include <stdexcept>

namespace shots {

namespace {

using quorvi::RoutePages;
using testkit::World;

// Drives the running app into the meeting-record states and returns a widget for the picture,
// throwing when a step that the picture depends on does not come about. The states build on shared
// starts: meetingsWindow() signs in, panelIn() goes on from there into a call's room, and
// groupPanel() and meetingsTab() add loaded meetings. detailOne() feeds the dialog records read
// from the world's messages, while detailThree() reaches the same dialog by a click in a chat.
// State is changed through the app's controllers or by clicks, then time is advanced and settled
// before the widget is handed back.
quorvi::MainWindowApp &meetingsWindow(Stage &stage)
{
    stage.storeAccount(true);
    quorvi::MainWindowApp &app = stage.startApp();
    app.engine().root()->resize(stage.size());
    // The account has to be stored before startApp() for the start to land on the main route. The
    // call manager is checked here because panelIn() dereferences it without a test of its own.
    if (app.engine().router()->currentRoute() != RoutePages::pcMain || !app.voiceCallManager())
        throw std::runtime_error("the main window is not shown");
    return app;
}

// In the room of `channel`, with the meeting column open.
quorvi::PcMeetingRecordView &panelIn(Stage &stage, const QString &channel, const QString &title, qint64 groupId, bool isGroup)
{
    quorvi::MainWindowApp &app = meetingsWindow(stage);
    quorvi::VoiceCallManager &call = *app.voiceCallManager();
    call.joinFromChat(channel, title, groupId, isGroup, std::nullopt);
    // The route alone is not enough: the room state must also report a running call before the
    // page is used.
    if (!stage.waitUntil([&] { return app.engine().router()->currentRoute() == RoutePages::voiceRoom && call.roomState().isCalling(); }))
        throw std::runtime_error("the room did not open");
    // Running out of time here does not throw, unlike the wait for the room itself: the steps
    // below need the page, not the fetched users.
    stage.waitUntil([&] { return !call.isFetchingUsers(); });
    stage.settle();
    auto *page = qobject_cast<quorvi::PcVoiceRoomPage *>(app.engine().router()->currentPage());
    if (!page)
        throw std::runtime_error("the voice room page is not shown");
    page->toggleMeetingPanel();
    stage.settle();
    // Read only after the toggle and the settle. The cast gives null both when there is no panel
    // and when it is some other widget, so one check covers both.
    auto *panel = qobject_cast<quorvi::PcMeetingRecordView *>(page->meetingPanel());
    if (!panel)
        throw std::runtime_error("the meeting panel is not shown");
    return *panel;
}

// The common start of the panel states: the community group's room with its first meeting
// selected. It throws if the two meetings do not load, but not if the selected meeting's notes are
// slow.
quorvi::PcMeetingRecordView &groupPanel(Stage &stage)
{
    quorvi::PcMeetingRecordView &panel =
        panelIn(stage, World::groupChannel(World::communityGroupId), QStringLiteral("Big Community 大社区"), World::communityGroupId, true);
    quorvi::PcMeetingRecordController &controller = *panel.controller();
    if (!stage.waitUntil([&] { return controller.meetingCount.value() == 2 && !controller.contentList.isEmpty(); }))
        throw std::runtime_error("the room's meetings did not load");
    // The first meeting, with its three notes.
    controller.selectedMeeting(0);
    // The list was already non-empty before the selection, so only its size can tell that the
    // first meeting's notes are in.
    stage.waitUntil([&] { return controller.contentList.size() >= 3; });
    stage.advance(400);
    stage.settle();
    return panel;
}

QWidget *panelMeetings(Stage &stage)
{
    quorvi::PcMeetingRecordView &panel = groupPanel(stage);
    return panel.window();
}

// Puts the second note into editing. Index 1 relies on groupPanel() having waited for the first
// meeting's three notes.
QWidget *panelEditing(Stage &stage)
{
    quorvi::PcMeetingRecordView &panel = groupPanel(stage);
    quorvi::PcMeetingRecordController &controller = *panel.controller();
    controller.startEditContent(controller.contentList.at(1));
    stage.settle();
    return panel.window();
}

// Calls the view's method directly instead of sending mouse events, then gives the popup 300 ms
// before settling.
QWidget *panelDeletePopup(Stage &stage)
{
    quorvi::PcMeetingRecordView &panel = groupPanel(stage);
    panel._showDeleteButton(1);
    stage.advance(300);
    stage.settle();
    return panel.window();
}

// Nothing here asks for the dialog: it comes from opening the meeting column in a room without
// meetings. A direct chat has no group, hence group id 0 and isGroup false.
QWidget *createDialog(Stage &stage)
{
    quorvi::PcMeetingRecordView &panel =
        panelIn(stage, World::directChannel(World::mainUserId, World::echoUserId), stage.world().nickOf(World::echoUserId), 0, false);
    // A count of zero does not show that the dialog is up, so the overlay must also hold exactly
    // one dialog.
    if (!stage.waitUntil([&] { return panel.controller()->meetingCount.value() == 0 && stage.app()->engine().overlay().dialogs().size() == 1; }))
        throw std::runtime_error("the create dialog did not open");
    stage.advance(400);
    stage.settle();
    return panel.window();
}

// The meetings the world's group call ended with, and its participants, as its message carries them.
struct CallRecords {
    QList<fendal::MeetingRecordModel> summaries;
    QList<fendal::VoiceRoomUserModel> users;
};

// Walks the product group's messages and gathers the records of those whose extra info has
// summaries. If several messages carry them, their meetings and users are appended to the same two
// lists.
CallRecords callRecords(Stage &stage)
{
    CallRecords records;
    for (const QJsonObject &m : stage.world().messages(World::groupChannel(World::productGroupId))) {
        // The extra info is JSON text inside a JSON string, so it is parsed a second time. Missing
        // or malformed text gives an empty object, which the next check skips.
        const QJsonObject extra = QJsonDocument::fromJson(m.value(QLatin1String("ei")).toString().toUtf8()).object();
        if (!extra.contains(QLatin1String("summaries")))
            continue;
        for (const QJsonValue &v : extra.value(QLatin1String("summaries")).toArray())
            records.summaries << fendal::MeetingRecordModel::fromJson(v.toObject());
        for (const QJsonValue &v : extra.value(QLatin1String("meeting_users")).toArray())
            records.users << fendal::VoiceRoomUserModel::fromMap(v.toObject());
    }
    // Only the meetings are required; the user list may come back empty.
    if (records.summaries.isEmpty())
        throw std::runtime_error("the world has no call with meetings");
    return records;
}

// Shows the dialog directly from the world's records, without a chat or a click.
QWidget *detailOne(Stage &stage)
{
    quorvi::MainWindowApp &app = meetingsWindow(stage);
    CallRecords records = callRecords(stage);
    // The product group's room now: one meeting, with its notes.
    QList<fendal::VoiceRoomUserModel> users = records.users.mid(0, 3);
    // mid(2, 1) takes one meeting from index 2: of [a, b, c] it passes [c]. With fewer than three
    // summaries the list would be empty, as mid() clamps to what is there.
    quorvi::PcMeetingRecordDetailView::show(quorvi::PageContext{app.engine(), &app.fendalManager(), nullptr}, records.summaries.mid(2, 1),
                                            users, 2);
    // The controller is looked up anew on each try, since it may not be registered yet, and the
    // null test keeps the early tries from reading it.
    stage.waitUntil([&] {
        auto *controller = app.engine().registry().find<quorvi::MeetingRecordDetailController>();
        return controller && controller->contentList.size() >= 2;
    });
    stage.advance(400);
    stage.settle();
    return app.engine().root();
}

// Opened as a user does: the product group's chat, a click on its call record's meetings.
QWidget *detailThree(Stage &stage)
{
    const testkit::ChatFixture fixture(stage.world());
    quorvi::PcChatController *chat =
        &openStoredChat(stage, fixture.everyKindChannel(), QString::number(World::productGroupId), QStringLiteral("Product"));
    quorvi::MainWindowApp &app = *stage.app();
    qsizetype at = -1;
    // Stops at the first match, because `at` is then no longer negative. The test is a plain text
    // search in the extra info, not a parse as in callRecords().
    for (qsizetype i = 0; i < chat->messageList.size() && at < 0; ++i) {
        const fendal::MessageModelPtr &m = chat->messageList.at(i);
        if (m && m->extraInfo.value_or(QString()).contains(QLatin1String("summaries")))
            at = i;
    }
    if (at < 0)
        throw std::runtime_error("the chat has no call with meetings");
    // The message has to be scrolled into view first: the search below accepts only a visible body
    // that has a meeting card.
    chat->listViewScroll(int(at), 0.5, false);
    quorvi::ChatVoiceCallBody *cell = nullptr;
    stage.waitUntil([&] {
        for (auto *body : app.engine().root()->findChildren<quorvi::ChatVoiceCallBody *>())
            if (body->meetingCard() && body->isVisible())
                cell = body;
        return cell != nullptr;
    });
    if (!cell)
        throw std::runtime_error("the call record's meetings are not shown");
    // geometry() is relative to the card's parent, so this point is right for the cell as long as
    // the card is its direct child.
    click(cell, QRectF(cell->meetingCard()->geometry()).center());
    // The dialog's controller appearing in the registry is taken as the sign that the click
    // worked.
    if (!stage.waitUntil([&] { return app.engine().registry().find<quorvi::MeetingRecordDetailController>() != nullptr; }))
        throw std::runtime_error("the call record opened no meeting details");
    stage.advance(400);
    stage.settle();
    return app.engine().root();
}

// The common start of the tab states: opens the tab, waits for at least three meetings with no
// load still running, then presses the first entry to fill the detail side.
quorvi::MainWindowApp &meetingsTab(Stage &stage)
{
    quorvi::MainWindowApp &app = meetingsWindow(stage);
    app.engine().registry().find<quorvi::PcMainController>()->onMeetingsTab();
    auto *list = app.engine().registry().find<quorvi::MeetingRecordAllListController>();
    if (!list || !stage.waitUntil([&] { return list->meetingList.size() >= 3 && !list->isLoading; }))
        throw std::runtime_error("the meetings did not load");
    auto *view = app.engine().root()->findChild<quorvi::MeetingAllList *>();
    if (!view)
        throw std::runtime_error("the meetings list is not shown");
    view->press(0);
    // Looked up after the press and only once. If it is null or its notes are slow, the wait runs
    // out and the picture is taken anyway.
    auto *detail = app.engine().registry().find<quorvi::PcMeetingRecordAllListDetailController>();
    stage.waitUntil([&] { return detail && detail->contentList.size() >= 3; });
    stage.advance(400);
    stage.settle();
    return app;
}

QWidget *tabListAndDetail(Stage &stage) { return meetingsTab(stage).engine().root(); }

// Narrows the left column only after list and detail are filled, so the picture shows loaded
// content laid out again at the new width.
QWidget *tabNarrow(Stage &stage)
{
    quorvi::MainWindowApp &app = meetingsTab(stage);
    app.engine().registry().find<quorvi::PcMainController>()->viewConfig.leftWidth.set(266);
    stage.settle();
    return app.engine().root();
}

} // namespace

// Rows without a fourth value keep the default locale. The _zh and _ru rows run the same functions
// in another language, so those functions must not look for translated text; the suffix keeps
// their names apart from the plain rows.
QList<Shot> meetingsShots()
{
    return {
        {QStringLiteral("meetings-panel"), QStringLiteral("two_meetings"), panelMeetings},
        {QStringLiteral("meetings-panel"), QStringLiteral("editing"), panelEditing},
        {QStringLiteral("meetings-panel"), QStringLiteral("delete_popup"), panelDeletePopup},
        {QStringLiteral("meetings-panel"), QStringLiteral("two_meetings_zh"), panelMeetings, QStringLiteral("zh_TW")},
        {QStringLiteral("meetings-create"), QStringLiteral("empty_room"), createDialog},
        {QStringLiteral("meetings-detail"), QStringLiteral("one_meeting"), detailOne},
        {QStringLiteral("meetings-detail"), QStringLiteral("three_meetings_seven_people"), detailThree},
        {QStringLiteral("meetings-tab"), QStringLiteral("list_and_detail"), tabListAndDetail},
        {QStringLiteral("meetings-tab"), QStringLiteral("narrow"), tabNarrow},
        {QStringLiteral("meetings-tab"), QStringLiteral("list_and_detail_ru"), tabListAndDetail, QStringLiteral("ru_RU")},
    };
}

} // namespace shots
