// The in-room meeting panel and its controller against the fake API server.
#include "meetings_fixture.h"

#include "base/overlay/common_dialog.h"
#include "features/meetings/meeting_texts.h"
#include "features/meetings/pc_meeting_record_content_item.h"
#include "features/meetings/room_panel/meeting_record_controller.h"
#include "features/meetings/room_panel/pc_meeting_record_view.h"
#include "im_widgets/buttons.h"
#include "im_widgets/im_text_field.h"
#include "im_widgets/throttle_button.h"
#include "testkit/log_lines.h"
#include "util/detached.h"
#include "utils/time_format.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace meetingtest {
namespace {

// Holds one panel per test inside the main window's root and reaches its controller through it.
// The server's replies have to be registered before the panel is opened.
class RoomPanelTest : public MeetingsTest {
protected:
    void TearDown() override
    {
        // The panel goes before the base takes down the engine it works with. If a test has
        // already deleted it, the pointer is null and the delete does nothing.
        delete panel.data();
        MeetingsTest::TearDown();
    }

    // Opens the panel of kRoomId (a create dialog that opens is left to the test).
    PcMeetingRecordView &open(std::optional<qint64> roomId = kRoomId)
    {
        // The cast is unchecked and relies on the factory making this very type. The root becomes
        // the parent.
        panel = static_cast<PcMeetingRecordView *>(makeMeetingRecordPanel(pages(), roomId, engine->root()));
        // From 780 to 1180, so the panel lies fully inside the root's width of 1199.
        panel->setGeometry(780, 0, 400, 840);
        panel->show();
        return *panel;
    }
    // Valid only after open(), since it goes through the panel without a null check.
    PcMeetingRecordController &controller() const { return *panel->controller(); }

    // Opens the panel on `meetings` (server order) and waits for the selected meeting's notes.
    PcMeetingRecordView &openWith(std::shared_ptr<QJsonArray> meetings)
    {
        // Registered first, because the panel requests its meetings as it opens.
        serveMeetings(std::move(meetings));
        open();
        // Waits for the request for notes, not for the notes themselves, so tests that need rows
        // wait for them separately. At least one meeting is needed or this times out. EXPECT is
        // used because ASSERT cannot leave a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return controller().meetingCount.value() > 0 && server.count(VoiceCallApi::itemListPath) > 0; }));
        settle(30);
        return *panel;
    }

    // Parses the bodies of the requests made to a path. Callers that take first() wait beforehand
    // for the request or its effect, since the list may be empty.
    QList<QJsonObject> bodies(const QString &path) const
    {
        QList<QJsonObject> out;
        for (const ApiRequest &r : server.requests(path))
            out << r.jsonObject();
        return out;
    }

    void pressEnter(QWidget *editor) { QTest::keyClick(editor, Qt::Key_Return); }

    // Guarded, because one test deletes the panel itself to check what remains of it.
    QPointer<PcMeetingRecordView> panel;
};

// ---- opening ----

TEST_F(RoomPanelTest, ARoomWithoutMeetingsOpensTheCreateDialogAndClosingItBlankLeavesAnEmptyPanel)
{
    // An empty list from the server is what makes the panel open the create dialog by itself.
    serveMeetings(QJsonArray{});
    open();
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() != nullptr; }));
    auto *dialog = dialogContent<PcMeetingRecordCreateDialog>();
    EXPECT_EQ(dialog->width(), PcMeetingRecordCreateDialog::kWidth);
    EXPECT_EQ(dialog->heading()->text(), QStringLiteral("Create Meeting notes"));
    // The create button does nothing while the field is empty.
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    settle(20);
    // Fatal, because the dialog pointer is used again on the next line.
    ASSERT_NE(dialogContent<PcMeetingRecordCreateDialog>(), nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() == nullptr; }));
    settle(30);
    EXPECT_EQ(controller().meetingCount.value(), 0);
    EXPECT_TRUE(panel->tabs().isEmpty());
    EXPECT_TRUE(controller().titleController.text().isEmpty());
    EXPECT_TRUE(panel->contentList()->rows().isEmpty());
    // Cancelling must leave the server untouched.
    EXPECT_EQ(server.count(VoiceCallApi::summaryCreatePath), 0);
}

TEST_F(RoomPanelTest, ANameOfBlanksClosesTheDialogButCreatesNothingWhileAPaddedNameIsSentAsTyped)
{
    serveMeetings(QJsonArray{});
    open();
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() != nullptr; }));
    auto *dialog = dialogContent<PcMeetingRecordCreateDialog>();
    // Blanks are not an empty field: here the create button does close the dialog, but nothing is
    // created.
    dialog->nameController.setText(QStringLiteral("   "));
    // Enter neither closes the dialog nor answers.
    pressEnter(dialog->field()->lineEdit());
    settle(20);
    ASSERT_NE(dialogContent<PcMeetingRecordCreateDialog>(), nullptr);
    // Unlike Enter above, the button answers the dialog.
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() == nullptr; }));
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::summaryCreatePath), 0);

    // Started detached, because the call waits for the dialog's answer and the test itself has to
    // give it.
    fendal::runDetached(controller().onTapAddMeeting(), &controller());
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() != nullptr; }));
    // Looked up again, as the first dialog is gone and the old pointer with it.
    dialog = dialogContent<PcMeetingRecordCreateDialog>();
    dialog->nameController.setText(QStringLiteral("  Kick-off  "));
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::summaryCreatePath) == 1; }));
    const QJsonObject body = bodies(VoiceCallApi::summaryCreatePath).first();
    // Blanks are examined just to decide whether to create. The title itself is sent with its two
    // spaces on either side.
    EXPECT_EQ(body.value("title").toString(), QStringLiteral("  Kick-off  "));
    EXPECT_EQ(body.value("room_id").toInteger(), kRoomId);
}

TEST_F(RoomPanelTest, WithoutARoomIdNothingIsAskedAndTheReasonIsLogged)
{
    open(std::nullopt);
    // A missing request gives no signal to wait for, so a fixed time passes before the count is
    // checked.
    settle(50);
    EXPECT_EQ(server.count(VoiceCallApi::summaryListPath), 0);
    // Called directly, so that creating a meeting is refused for the same reason as listing them.
    controller().onTitleSubmitted(QStringLiteral("Plan"));
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::summaryCreatePath), 0);
    // contains() on the list compares whole lines. The two lines say that the voice room id is
    // empty, so meetings can be neither requested nor created.
    EXPECT_TRUE(waitUntil([] {
        const QStringList lines = testkit::logLines();
        return lines.contains(QStringLiteral("MeetingRecordController 语音房间id为空，无法请求会议列表"))
               && lines.contains(QStringLiteral("MeetingRecordController 语音房间id为空，无法创建会议"));
    }));
}

// ---- titles ----

TEST_F(RoomPanelTest, EnterInTheTitleWithoutAMeetingCreatesOne)
{
    // The pointer is kept because the created meeting has to be put into the served list by hand,
    // before Enter is pressed.
    auto meetings = serveMeetings(QJsonArray{});
    open();
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() != nullptr; }));
    // The dialog opened by the empty list is cancelled first, so that the title field is what
    // creates the meeting.
    QTest::mouseClick(dialogContent<PcMeetingRecordCreateDialog>()->cancelButton(), Qt::LeftButton);
    settle(30);
    *meetings = QJsonArray{meetingJson(1, QStringLiteral("Plan"))};
    controller().titleController.setText(QStringLiteral("Plan"));
    pressEnter(panel->titleField()->lineEdit());
    ASSERT_TRUE(waitUntil([&] { return controller().meetingCount.value() == 1; }));
    // One press of Enter must lead to one creation, not two.
    EXPECT_EQ(bodies(VoiceCallApi::summaryCreatePath).size(), 1);
    EXPECT_EQ(controller().selectedIndex.value(), 0);
    ASSERT_EQ(panel->tabs().size(), 1);
}

TEST_F(RoomPanelTest, EnterWithAMeetingSelectedRenamesItAndThenTheLastIsSelected)
{
    // The server lists newest first: shown as 1, 2, 3.
    openWith(std::make_shared<QJsonArray>(
        QJsonArray{meetingJson(3, QStringLiteral("C")), meetingJson(2, QStringLiteral("B")), meetingJson(1, QStringLiteral("A"))}));
    // The order is reversed for display, so index 0 is meeting 1, the oldest, although the server
    // lists it last.
    ASSERT_EQ(controller().selectedIndex.value(), 0);
    EXPECT_EQ(controller().titleController.text(), QStringLiteral("A"));
    controller().titleController.setText(QStringLiteral(" A2 "));
    pressEnter(panel->titleField()->lineEdit());
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::summaryUpdatePath) == 1; }));
    const QJsonObject body = bodies(VoiceCallApi::summaryUpdatePath).first();
    EXPECT_EQ(body.value("summary_id").toInteger(), 1);
    // A renamed title keeps its outer spaces, like a new one.
    EXPECT_EQ(body.value("title").toString(), QStringLiteral(" A2 "));
    // Meeting 1 was at index 0. After the rename the selection moves to the last of the three,
    // index 2.
    ASSERT_TRUE(waitUntil([&] { return controller().selectedIndex.value() == 2; }));
    EXPECT_EQ(server.count(VoiceCallApi::summaryCreatePath), 0);
}

TEST_F(RoomPanelTest, ATitleOfBlanksAsksForAName)
{
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    controller().titleController.setText(QStringLiteral("   "));
    pressEnter(panel->titleField()->lineEdit());
    // The toast is the sign that Enter was handled, so the two counts below can be checked without
    // a further wait.
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(tr(QStringLiteral("enter_meeting_name"))); }));
    EXPECT_EQ(server.count(VoiceCallApi::summaryUpdatePath), 0);
    EXPECT_EQ(server.count(VoiceCallApi::summaryCreatePath), 0);
}

// ---- notes ----

TEST_F(RoomPanelTest, SendingWithoutAMeetingAsksForOneAndBlanksSendNothing)
{
    serveMeetings(QJsonArray{});
    open();
    ASSERT_TRUE(waitUntil([&] { return dialogContent<PcMeetingRecordCreateDialog>() != nullptr; }));
    // Cancelling leaves the panel without a meeting, the state in which a note has nowhere to go.
    QTest::mouseClick(dialogContent<PcMeetingRecordCreateDialog>()->cancelButton(), Qt::LeftButton);
    settle(30);
    controller().contentController.setText(QStringLiteral("hello"));
    pressEnter(panel->contentField()->textEdit());
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(tr(QStringLiteral("please_create_meeting"))); }));
    // The text is not blank, so it is the missing meeting that stops the note.
    EXPECT_EQ(server.count(VoiceCallApi::itemCreatePath), 0);
}

TEST_F(RoomPanelTest, EnterSendsANoteAsTypedAndBlanksSendNothing)
{
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    // A line break between spaces still counts as blank.
    controller().contentController.setText(QStringLiteral("  \n "));
    pressEnter(panel->contentField()->textEdit());
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::itemCreatePath), 0);
    controller().contentController.setText(QStringLiteral(" Agenda <b>one</b> "));
    pressEnter(panel->contentField()->textEdit());
    // The input is emptied after sending, which makes it the event to wait for before the request
    // is read.
    ASSERT_TRUE(waitUntil([&] { return controller().contentController.text().isEmpty(); }));
    const QJsonObject body = bodies(VoiceCallApi::itemCreatePath).first();
    EXPECT_EQ(body.value("summary_id").toInteger(), 1);
    // Outer spaces and markup reach the server unchanged.
    EXPECT_EQ(body.value("content").toString(), QStringLiteral(" Agenda <b>one</b> "));
}

TEST_F(RoomPanelTest, EditingShowsItsButtonsEnterDoesNothingAndCancelEmptiesTheInput)
{
    serveItems(QJsonArray{itemJson(11, 1, QStringLiteral("first"))});
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    ASSERT_TRUE(waitUntil([&] { return panel->contentList()->rows().size() == 1; }));
    PcMeetingRecordContentItem *row = panel->contentList()->rows().first();
    // Fatal, since the next step uses the button.
    ASSERT_NE(row->editButton(), nullptr);
    row->editButton()->onTap();
    // Holds the id of the note being edited. The value 0 means that no edit is under way, as
    // checked after cancelling.
    EXPECT_EQ(controller().editContentId.value(), 11);
    EXPECT_EQ(controller().contentController.text(), QStringLiteral("first"));
    EXPECT_TRUE(panel->editRow()->isVisible());
    EXPECT_EQ(panel->cancelEditButton()->label()->text(), tr(QStringLiteral("cancel")));
    EXPECT_EQ(panel->saveEditButton()->label()->text(), tr(QStringLiteral("pop_save")));
    // During an edit Enter must neither send the text as a new note nor save it, so both counts
    // stay at 0.
    pressEnter(panel->contentField()->textEdit());
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::itemCreatePath), 0);
    EXPECT_EQ(server.count(VoiceCallApi::itemUpdatePath), 0);
    QTest::mouseClick(panel->cancelEditButton(), Qt::LeftButton);
    EXPECT_EQ(controller().editContentId.value(), 0);
    EXPECT_TRUE(controller().contentController.text().isEmpty());
    EXPECT_FALSE(panel->editRow()->isVisible());
}

TEST_F(RoomPanelTest, SavingAnEditTrimmedOrEmptyUpdatesOrDeletesAndReloads)
{
    serveItems(QJsonArray{itemJson(12, 1, QStringLiteral("second")), itemJson(11, 1, QStringLiteral("first"))});
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    // Both notes must have arrived, because they are picked by index below.
    ASSERT_TRUE(waitUntil([&] { return controller().contentList.size() == 2; }));
    // Two notes do not fill a page, so no further page request is due and each reload adds exactly
    // one to this count.
    const int listsBefore = server.count(VoiceCallApi::itemListPath);
    // The list is shown oldest first, so index 0 is note 11 and index 1 is note 12.
    controller().startEditContent(controller().contentList.at(0));
    controller().contentController.setText(QStringLiteral("  first, edited  "));
    QTest::mouseClick(panel->saveEditButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemUpdatePath) == 1; }));
    // An edited note is trimmed before it is sent, unlike a new one, which goes out as typed.
    EXPECT_EQ(bodies(VoiceCallApi::itemUpdatePath).first().value("content").toString(), QStringLiteral("first, edited"));
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemListPath) == listsBefore + 1; }));
    EXPECT_EQ(controller().editContentId.value(), 0);

    controller().startEditContent(controller().contentList.at(1));
    controller().contentController.setText(QStringLiteral("   "));
    // With the text reduced to nothing, saving deletes the note instead of updating it.
    controller().submitEditContent();
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemDeletePath) == 1; }));
    EXPECT_EQ(bodies(VoiceCallApi::itemDeletePath).first().value("item_id").toInteger(), 12);
    // The deletion reloads the notes as the update did, which makes two lists more than at the
    // start.
    EXPECT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemListPath) == listsBefore + 2; }));
}

// ---- deleting ----

struct DeleteCase {
    // Becomes part of the test's name, so it may hold letters and digits but no spaces.
    const char *name;
    // The three numbers are positions in the displayed order, not meeting ids.
    int selected;
    int deleted;
    // The expected position in the shortened list, so the same number can stand for another
    // meeting than before.
    int selectedAfter;
};

// Adds the parameter to the panel fixture, so each case runs with its own panel and server.
class DeletingTest : public RoomPanelTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletingTest, SelectionAfterDeleting)
{
    const DeleteCase c = GetParam();
    auto meetings = std::make_shared<QJsonArray>(
        QJsonArray{meetingJson(3, QStringLiteral("C")), meetingJson(2, QStringLiteral("B")), meetingJson(1, QStringLiteral("A"))});
    openWith(meetings);
    controller().selectedMeeting(c.selected);
    settle(30);
    controller().deleteMeeting(c.deleted);
    // The served array keeps its three meetings, so a count of two comes from the controller's own
    // list and not from a reload.
    ASSERT_TRUE(waitUntil([&] { return controller().meetingCount.value() == 2; }));
    // Meetings are shown as 1, 2, 3, so position 1 has the id 2.
    EXPECT_EQ(bodies(VoiceCallApi::summaryDeletePath).first().value("summary_id").toInteger(), c.deleted + 1);
    EXPECT_EQ(controller().selectedIndex.value(), c.selectedAfter);
    EXPECT_EQ(panel->tabs().size(), 2);
}

// Deleting the selected 1 selects 0. With 2 selected, deleting 0 also selects 0, not the shifted
// position 1. With 1 selected, deleting the later 2 leaves 1.
INSTANTIATE_TEST_SUITE_P(Meetings, DeletingTest,
                         ::testing::Values(DeleteCase{"theSelected", 1, 1, 0}, DeleteCase{"anEarlier", 2, 0, 0},
                                           DeleteCase{"aLater", 1, 2, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomPanelTest, DeletingTheLastMeetingEmptiesTheStripTheNotesAndTheTitle)
{
    serveItems(QJsonArray{itemJson(11, 1, QStringLiteral("first"))});
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("Only"))}));
    // The note must be loaded first, otherwise the empty list checked after deleting would prove
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return controller().contentList.size() == 1; }));
    controller().deleteMeeting(0);
    ASSERT_TRUE(waitUntil([&] { return controller().meetingCount.value() == 0; }));
    EXPECT_TRUE(panel->tabs().isEmpty());
    EXPECT_TRUE(controller().contentList.isEmpty());
    EXPECT_TRUE(panel->contentList()->rows().isEmpty());
    // The title field must not keep the name of the deleted meeting, as the next step depends on
    // it being empty.
    EXPECT_TRUE(controller().titleController.text().isEmpty());
    // A "rename" now asks for a name instead of creating a meeting from the old title.
    pressEnter(panel->titleField()->lineEdit());
    ASSERT_TRUE(waitUntil([&] { return toasts().contains(tr(QStringLiteral("enter_meeting_name"))); }));
    EXPECT_EQ(server.count(VoiceCallApi::summaryCreatePath), 0);
    controller().contentController.setText(QStringLiteral("note"));
    // Sent without the key press, to show that the controller itself refuses a note when no
    // meeting is left.
    controller().sendNewContent();
    EXPECT_TRUE(waitUntil([&] { return toasts().contains(tr(QStringLiteral("please_create_meeting"))); }));
}

// ---- paging ----

TEST_F(RoomPanelTest, AFullPageAsksForTheNextAndAnEmptyOneEndsTheChain)
{
    // Exactly one full page of 100: the controller cannot tell that it was the last, so it asks
    // again at offset 100 and gets nothing.
    serveItems(itemsNewestFirst(1, 100));
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemListPath) == 2; }));
    // Leaves time for a third request, which must not come after the empty page.
    settle(50);
    EXPECT_EQ(offsetsOf(server.requests(VoiceCallApi::itemListPath)), (QList<qint64>{0, 100}));
    EXPECT_EQ(controller().contentList.size(), 100);
}

TEST_F(RoomPanelTest, Notes230LoadAsPagesOf100100And30OldestPageOnTop)
{
    serveItems(itemsNewestFirst(1, 230));
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    ASSERT_TRUE(waitUntil([&] { return controller().contentList.size() == 230; }));
    settle(50);
    // The third page has 30 notes, fewer than 100, and ends the chain, so offset 300 is not
    // requested.
    EXPECT_EQ(offsetsOf(server.requests(VoiceCallApi::itemListPath)), (QList<qint64>{0, 100, 200}));
    const QList<fendal::MeetingRecordContentModel> &list = controller().contentList.value();
    // The first page brings notes 230 to 131 and the later ones are older, so each page goes on
    // top of those before it. In the end index 0 is note 1 and index 229 is note 230.
    for (int i = 0; i < 230; ++i)
        ASSERT_EQ(list.at(i).content, QStringLiteral("note %1").arg(i + 1)) << i;
}

// ---- messages ----

TEST_F(RoomPanelTest, MessagesAboutTheSelectedMeetingReloadItsNotesAndOnlyANewNoteScrolls)
{
    serveItems(QJsonArray{itemJson(11, 1, QStringLiteral("first"))});
    // Meeting 1 is shown first and selected, so meeting 2 is the other one in the cases below.
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(2, QStringLiteral("B")), meetingJson(1, QStringLiteral("A"))}));
    // Records each request to scroll down. It is cleared for every case, so the counts do not add
    // up.
    QSignalSpy scrolls(&controller(), &MeetingRecordController::scrollContentToBottom);
    struct Case {
        qint64 subType;
        qint64 summaryId;
        bool reloads;
        bool scrolls;
    };
    // The first three concern the selected meeting and reload, but 14 alone scrolls. The last one
    // repeats 14 for meeting 2, which is not selected, and must do nothing.
    for (const Case &c : {Case{14, 1, true, true}, Case{15, 1, true, false}, Case{16, 1, true, false}, Case{14, 2, false, false}}) {
        const int before = server.count(VoiceCallApi::itemListPath);
        scrolls.clear();
        controller().handleSystemMessage(meetingMessage(c.subType, itemJson(99, c.summaryId, QStringLiteral("x"))));
        // A fixed wait serves all cases, since the last expects no request that could be awaited.
        settle(80);
        EXPECT_EQ(server.count(VoiceCallApi::itemListPath), before + (c.reloads ? 1 : 0)) << c.subType << " " << c.summaryId;
        EXPECT_EQ(scrolls.size(), c.scrolls ? 1 : 0) << c.subType;
    }
    // A meeting of another room reloads nothing; one of this room reloads the meetings.
    const int meetingsBefore = server.count(VoiceCallApi::summaryListPath);
    // The room is 78 instead of 77, and that alone must keep the panel from reloading.
    controller().handleSystemMessage(meetingMessage(12, meetingJson(5, QStringLiteral("E"), kRoomId + 1)));
    settle(60);
    EXPECT_EQ(server.count(VoiceCallApi::summaryListPath), meetingsBefore);
    controller().handleSystemMessage(meetingMessage(13, meetingJson(1, QStringLiteral("A"))));
    EXPECT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::summaryListPath) == meetingsBefore + 1; }));
}

TEST_F(RoomPanelTest, TheMessageRouteReachesTheRegisteredPanel)
{
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    // Looked up by the type through which messages are passed on, without naming the panel's own
    // controller class.
    auto *link = engine->registry().find<MeetingRecordPanelController>();
    ASSERT_NE(link, nullptr);
    const int before = server.count(VoiceCallApi::itemListPath);
    link->handleSystemMessage(meetingMessage(14, itemJson(5, 1, QStringLiteral("x"))));
    // The message must arrive with the same effect as when the controller is called directly.
    EXPECT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemListPath) == before + 1; }));
    // Closing the panel removes its controller.
    delete panel.data();
    // Lets pending clean-up run before the registry is checked.
    settle(20);
    EXPECT_EQ(engine->registry().find<MeetingRecordPanelController>(), nullptr);
    // The controller can be looked up under two types, and both lookups must come back empty.
    EXPECT_EQ(engine->registry().find<PcMeetingRecordController>(), nullptr);
}

TEST_F(RoomPanelTest, AReloadInTheMiddleOfAPageChainKeepsEveryNoteOnce)
{
    // The second page of the first chain is slow; a message starts a new chain meanwhile.
    int chains = 0;
    // Each request at offset 0 counts as a new chain. In the first chain the page at offset 100
    // takes 400 ms, and the other pages come without delay. The counter is held by reference, so
    // it has to outlive the requests.
    serveItems(itemsNewestFirst(1, 230), [&chains](qint64 offset) {
        if (offset == 0)
            ++chains;
        return offset == 100 && chains == 1 ? 400 : 0;
    });
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    // The first page is in and the slow second one is still on its way, the moment at which a
    // reload can disturb the chain.
    ASSERT_TRUE(waitUntil([&] { return controller().contentList.size() == 100; }));
    controller().handleSystemMessage(meetingMessage(15, itemJson(10005, 1, QStringLiteral("x"))));
    // Two requests of the first chain, at 0 and 100, and three of the second, at 0, 100 and 200.
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemListPath) >= 5; }));
    // Longer than the delay of 400 ms, so the late page of the first chain has landed before the
    // list is checked.
    settle(700);
    const QList<fendal::MeetingRecordContentModel> &list = controller().contentList.value();
    ASSERT_EQ(list.size(), 230);
    // A set drops repeated ids, so 230 ids in a list of 230 notes means that none is there twice.
    // Notes without an id would fall together under 0.
    QSet<qint64> ids;
    for (const auto &item : list)
        ids.insert(item.itemId.value_or(0));
    EXPECT_EQ(ids.size(), 230);
    EXPECT_EQ(list.first().content, QStringLiteral("note 1"));
    EXPECT_EQ(list.last().content, QStringLiteral("note 230"));
}

// ---- views ----

TEST_F(RoomPanelTest, TabsAre60WideAloneAnd75WideNumberedWithMore)
{
    // Kept in a variable so that the second meeting can be added to the same served array later.
    auto meetings = std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))});
    openWith(meetings);
    ASSERT_EQ(panel->tabs().size(), 1);
    EXPECT_EQ(panel->tabs().first()->width(), PcMeetingRecordView::kSingleTabWidth);
    // A single tab carries the bare word, without a number.
    EXPECT_EQ(panel->tabs().first()->label(), tr(QStringLiteral("meeting")));
    EXPECT_EQ(panel->tabs().first()->fill(), MeetingLook::selectedTab);

    *meetings = QJsonArray{meetingJson(2, QStringLiteral("B")), meetingJson(1, QStringLiteral("A"))};
    // Changing the array alone does nothing to the panel. It has to ask for the list again.
    controller().requestMeetingRecordList();
    ASSERT_TRUE(waitUntil([&] { return panel->tabs().size() == 2; }));
    EXPECT_EQ(panel->tabs().at(0)->width(), PcMeetingRecordView::kTabWidth);
    EXPECT_EQ(panel->tabs().at(0)->label(), QStringLiteral("Meeting 01"));
    EXPECT_EQ(panel->tabs().at(1)->label(), QStringLiteral("Meeting 02"));
    // The selection stays on the first tab after the reload, so the second one has a different
    // fill.
    EXPECT_NE(panel->tabs().at(1)->fill(), panel->tabs().at(0)->fill());
    // A click selects.
    QTest::mouseClick(panel->tabs().at(1), Qt::LeftButton);
    EXPECT_EQ(controller().selectedIndex.value(), 1);
    // Two digits are a minimum, not a limit: index 99 becomes 100.
    EXPECT_EQ(meetingTabLabel(engine->translations(), 99, 100), QStringLiteral("Meeting 100"));
}

TEST_F(RoomPanelTest, TheDeletePopupSitsUnderTheTabFlushRightAndOpensOnce)
{
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(2, QStringLiteral("B")), meetingJson(1, QStringLiteral("A"))}));
    // The panel at the window's right edge: its second tab's pop-up would pass it.
    panel->setGeometry(engine->root()->width() - 150, 0, 400, 840);
    settle(30);
    MeetingTab *tab = panel->tabs().at(1);
    QTest::mouseClick(tab, Qt::RightButton);
    ASSERT_NE(panel->deletePopup(), nullptr);
    auto *button = qobject_cast<PressableDeleteButton *>(panel->deletePopup()->content());
    ASSERT_NE(button, nullptr);
    // The position is measured only after the pop-up has had time to come to rest.
    settle(250);
    const QPoint at = button->mapTo(engine->root(), QPoint());
    EXPECT_EQ(button->width(), PcMeetingRecordView::kPopupWidth);
    // Flush with the root's right edge at 1199, instead of lined up with the tab.
    EXPECT_EQ(at.x(), engine->root()->width() - PcMeetingRecordView::kPopupWidth);
    EXPECT_EQ(at.y(), tab->mapTo(engine->root(), QPoint()).y() + tab->height() + PcMeetingRecordView::kPopupGap);
    EXPECT_EQ(button->text(), tr(QStringLiteral("delete")));
    // A second right click while it is open does nothing.
    OverlayDialog *first = panel->deletePopup();
    QTest::mouseClick(panel->tabs().at(0), Qt::RightButton);
    EXPECT_EQ(panel->deletePopup(), first);
    EXPECT_EQ(overlay().dialogs().size(), 1);

    // Pressing it asks before deleting.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->isPressed());
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogContent<CustomAlertBox>() != nullptr; }));
    // The pop-up gives way to the question and does not stay open beneath it.
    EXPECT_EQ(panel->deletePopup(), nullptr);
    auto *alert = dialogContent<CustomAlertBox>();
    ASSERT_NE(alert->secondButton(), nullptr);
    // The second button is the one that confirms, and the request goes out after it has been
    // tapped.
    tap(alert->secondButton());
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::summaryDeletePath) == 1; }));
    EXPECT_EQ(bodies(VoiceCallApi::summaryDeletePath).first().value("summary_id").toInteger(), 2);
}

TEST_F(RoomPanelTest, ANoteWithoutWriterShowsNoNameAndWithoutUpdateItsCreationTime)
{
    // Built by hand, because itemJson() fills in the writer and the update time that must be
    // absent here.
    QJsonObject bare{{"item_id", 11}, {"summary_id", 1}, {"content", QStringLiteral("<i>literal</i>")}, {"create_time", kBase}};
    serveItems(QJsonArray{bare});
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))}));
    ASSERT_TRUE(waitUntil([&] { return panel->contentList()->rows().size() == 1; }));
    PcMeetingRecordContentItem *row = panel->contentList()->rows().first();
    EXPECT_TRUE(row->nameText().isEmpty());
    // Without an update time the row falls back to the creation time.
    EXPECT_EQ(row->timeText(), getTimeHMByTimestamp(kBase));
    EXPECT_EQ(row->bubbleText()->text(), QStringLiteral("<i>literal</i>"));
    // Plain text is set explicitly, because a QLabel would otherwise detect the tags and render
    // them.
    EXPECT_EQ(row->bubbleText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row->bubbleText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Neither time: 0.
    fendal::MeetingRecordContentModel none;
    // Made without a panel. The last argument, false, leaves out the edit button, as checked
    // below.
    PcMeetingRecordContentItem timeless(none, nullptr, false);
    EXPECT_EQ(timeless.timeText(), getTimeHMByTimestamp(0));
    EXPECT_EQ(timeless.editButton(), nullptr);
}

// ---- bad input ----

TEST_F(RoomPanelTest, MeetingsOfTheWrongKindShowTheReadersErrorAndChangeNothing)
{
    auto meetings = std::make_shared<QJsonArray>(QJsonArray{meetingJson(1, QStringLiteral("A"))});
    // A valid meeting is loaded first, so that there is something the failed reload could wrongly
    // replace.
    openWith(meetings);
    *meetings = QJsonArray{QJsonObject{{"summary_id", 2}, {"title", 5}, {"users", "nobody"}, {"create_time", "noon"}}};
    // Used just in the failure text, to tell whether the list was requested at all.
    const int lists = server.count(VoiceCallApi::summaryListPath);
    controller().requestMeetingRecordList();
    ASSERT_TRUE(waitUntil([&] { return !toasts().isEmpty(); })) << server.count(VoiceCallApi::summaryListPath) - lists << " "
                                                                 << testkit::logLines().join(QLatin1Char('\n')).toStdString();
    // The message names the field that could not be read, here the title sent as the number 5.
    EXPECT_TRUE(toasts().first().contains(QStringLiteral("title"))) << toasts().first().toStdString();
    // The failed reload leaves the earlier list in place instead of emptying it.
    EXPECT_EQ(controller().meetingCount.value(), 1);
    EXPECT_EQ(controller().meetingList.first().summaryId, 1);
    // A message of the wrong kind is dropped.
    const int before = server.count(VoiceCallApi::itemListPath);
    // The id is text instead of a number, so the message cannot be matched to the selected meeting
    // and no notes are reloaded.
    controller().handleSystemMessage(meetingMessage(14, QJsonObject{{"summary_id", "one"}}));
    settle(50);
    EXPECT_EQ(server.count(VoiceCallApi::itemListPath), before);
}

TEST_F(RoomPanelTest, LongAndMarkedUpTitlesShowLiterallyAndElided)
{
    // Grows by 14 characters at a time and ends at 100002, the first multiple of 14 that is not
    // below 100000.
    QString huge;
    while (huge.size() < 100000)
        huge += QStringLiteral("meeting notes ");
    openWith(std::make_shared<QJsonArray>(QJsonArray{meetingJson(2, QStringLiteral("<b>bold</b>")), meetingJson(1, huge)}));
    // The field keeps the full title, however long it is.
    EXPECT_EQ(controller().titleController.text(), huge);
    ASSERT_EQ(panel->tabs().size(), 2);
    // The tab's width does not depend on the title.
    EXPECT_EQ(panel->tabs().at(0)->width(), PcMeetingRecordView::kTabWidth);
    // Replaced before meeting 2 is selected, because selecting it requests its notes.
    serveItems(QJsonArray{itemJson(11, 2, huge)});
    controller().selectedMeeting(1);
    ASSERT_TRUE(waitUntil([&] { return panel->contentList()->rows().size() == 1; }));
    EXPECT_EQ(controller().titleController.text(), QStringLiteral("<b>bold</b>"));
    // The long note wraps inside the panel's width.
    EXPECT_LE(panel->contentList()->rows().first()->bubbleRect().right(), panel->contentList()->viewport()->width());
    // Higher than the panel's 840, so the text was broken into many lines and not cut off at the
    // first.
    EXPECT_GT(panel->contentList()->contentHeight(), 1000);
}

} // namespace
} // namespace meetingtest
