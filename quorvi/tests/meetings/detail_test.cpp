// The meeting detail dialog of a voice-call message.
#include "meetings_fixture.h"

#include "config/fendal.h"
#include "features/meetings/detail/meeting_record_detail_controller.h"
#include "features/meetings/detail/pc_meeting_record_detail_view.h"
#include "features/meetings/elided_label.h"
#include "features/meetings/meeting_participants.h"
#include "features/meetings/meeting_texts.h"
#include "features/meetings/pc_meeting_record_content_item.h"
#include "features/meetings/room_panel/pc_meeting_record_view.h"
#include "im_widgets/throttle_button.h"

#include <QScrollArea>

namespace meetingtest {
namespace {

// Builds the models through the same fromJson reader as real data, so the JSON helpers of the
// fixture can serve both as a message's meetings and as a server reply.
QList<fendal::MeetingRecordModel> summaries(const QJsonArray &json)
{
    QList<fendal::MeetingRecordModel> list;
    for (const QJsonValue &v : json)
        list << fendal::MeetingRecordModel::fromJson(v.toObject());
    return list;
}

// Makes distinct users: a count of 3 gives P0, P1 and P2 with the ids 100, 101 and 102. A count of
// 0 gives an empty list.
QList<fendal::VoiceRoomUserModel> people(int count)
{
    QList<fendal::VoiceRoomUserModel> list;
    for (int i = 0; i < count; ++i)
        list << fendal::VoiceRoomUserModel{.nickName = QStringLiteral("P%1").arg(i), .userId = 100 + i};
    return list;
}

class DetailTest : public MeetingsTest {
protected:
    // Shows the dialog and lets the event loop run briefly before handing out its view. The result
    // is null if the content is of another type, and the pointer must not be used once the dialog
    // has closed.
    PcMeetingRecordDetailView *open(const QJsonArray &given, int participants = 2, std::optional<qint64> roomId = std::nullopt)
    {
        dialog = PcMeetingRecordDetailView::show(pages(), summaries(given), people(participants), roomId);
        auto *view = qobject_cast<PcMeetingRecordDetailView *>(dialog->content());
        settle(30);
        return view;
    }
    // Becomes null when the dialog is destroyed, which is why the tests that wait for closing
    // check for null before calling isClosed().
    QPointer<OverlayDialog> dialog;
};

TEST_F(DetailTest, OneMeetingHasItsTitleInTheHeaderAndNoTabs)
{
    // The notes are set up before open(), because opening the dialog is what starts loading them.
    serveItems(QJsonArray{itemJson(11, 1, QStringLiteral("first"))});
    // Meeting 1 starts at kBase + 60 and ends at kBase + 3600. The end time is what makes the time
    // line a range with a dash.
    PcMeetingRecordDetailView *view = open(QJsonArray{meetingJson(1, QStringLiteral("Kick-off"), kRoomId, kBase + 3600)});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), PcMeetingRecordDetailView::kWidth);
    // The product is cut, not rounded: the fixture's root is 857 high, so 685.6 becomes 685.
    EXPECT_EQ(view->height(), int(engine->root()->height() * 0.8));
    EXPECT_TRUE(view->tabs().isEmpty());
    EXPECT_TRUE(view->header()->isAncestorOf(view->titleBlock()));
    EXPECT_EQ(view->titleLabel()->fullText(), QStringLiteral("Kick-off"));
    // The same times with an empty title, so the expected line comes from the times alone.
    const fendal::MeetingRecordModel one = summaries(QJsonArray{meetingJson(1, QString(), kRoomId, kBase + 3600)}).first();
    EXPECT_EQ(view->timeLabel()->text(), meetingTimeLine(one));
    EXPECT_TRUE(view->timeLabel()->text().contains(QStringLiteral(" - ")));
    // No room id: the message's meetings, never the server's list.
    ASSERT_TRUE(waitUntil([&] { return view->contentList()->rows().size() == 1; }));
    EXPECT_EQ(server.count(VoiceCallApi::summaryListPath), 0);
    // Tapping outside does not close it; the close icon does, and the controller goes with it.
    EXPECT_FALSE(dialog->options().clickMaskDismiss);
    view->closeButton()->onTap();
    // Closing may finish later than onTap(), and the dialog may by then be closed or already
    // destroyed. Either state counts.
    ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || dialog->isClosed(); }));
    // Gives pending deletions a turn of the event loop before the registry is searched for the
    // controller.
    settle(20);
    EXPECT_EQ(engine->registry().find<MeetingRecordDetailController>(), nullptr);
}

TEST_F(DetailTest, ThreeMeetingsShowThreeTabsAndTheTitleBlockBelow)
{
    PcMeetingRecordDetailView *view =
        open(QJsonArray{meetingJson(1, QStringLiteral("A")), meetingJson(2, QStringLiteral("B")), meetingJson(3, QStringLiteral("C"))});
    ASSERT_EQ(view->tabs().size(), 3);
    const QString meeting = tr(QStringLiteral("meeting"));
    // The number is the tab's index plus one, padded to two digits: index 0 gives 01 and index 2
    // gives 03.
    EXPECT_EQ(view->tabs().at(0)->label(), meeting + QStringLiteral(" 01"));
    EXPECT_EQ(view->tabs().at(2)->label(), meeting + QStringLiteral(" 03"));
    EXPECT_EQ(view->tabs().at(0)->width(), PcMeetingRecordView::kTabWidth);
    // With several meetings the header holds the tabs' dialog title instead, so the title block
    // must lie outside it, the reverse of the case with one meeting.
    EXPECT_FALSE(view->header()->isAncestorOf(view->titleBlock()));
    EXPECT_EQ(view->titleLabel()->fullText(), QStringLiteral("A"));
    // A meeting without an end time shows its start alone.
    EXPECT_FALSE(view->timeLabel()->text().contains(QStringLiteral(" - ")));
    // Set just before the click, so that the single row awaited below is the note of meeting 3,
    // loaded by selecting its tab.
    serveItems(QJsonArray{itemJson(31, 3, QStringLiteral("third's"))});
    QTest::mouseClick(view->tabs().at(2), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->contentList()->rows().size() == 1; }));
    EXPECT_EQ(view->titleLabel()->fullText(), QStringLiteral("C"));
    // Rows in this dialog are for reading: they have no edit button, whereas the room panel's rows
    // do.
    EXPECT_EQ(view->contentList()->rows().first()->editButton(), nullptr);
}

TEST_F(DetailTest, ARoomIdReplacesTheMessagesMeetingsWithTheServersCurrentOnes)
{
    // Meeting 2 was deleted since the message was sent; 4 is new.
    serveMeetings(QJsonArray{meetingJson(4, QStringLiteral("D")), meetingJson(3, QStringLiteral("C")), meetingJson(1, QStringLiteral("A"))});
    PcMeetingRecordDetailView *view = open(
        QJsonArray{meetingJson(1, QStringLiteral("A")), meetingJson(2, QStringLiteral("B")), meetingJson(3, QStringLiteral("C"))}, 2,
        kRoomId);
    // The size alone would prove nothing, since the message's own list also has three meetings.
    // The id 4 in last place shows that the server's 4, 3, 1 has arrived and been turned into 1,
    // 3, 4.
    ASSERT_TRUE(waitUntil([&] { return view->controller()->meetingList.size() == 3 && view->controller()->meetingList.at(2).summaryId == 4; }));
    EXPECT_EQ(view->controller()->meetingList.at(0).summaryId, 1);
    EXPECT_EQ(view->controller()->meetingList.at(1).summaryId, 3);
    EXPECT_EQ(server.requests(VoiceCallApi::summaryListPath).first().jsonObject().value("room_id").toInteger(), kRoomId);
    // Replacing the list must still lead to a request for notes.
    ASSERT_TRUE(waitUntil([&] { return server.count(VoiceCallApi::itemListPath) >= 1; }));
}

TEST_F(DetailTest, SevenParticipantsScrollSixDoNot)
{
    // The two counts lie on either side of the limit: 6 still fits the fixed grid height, 7 gets a
    // scroll bar.
    for (int count : {6, 7}) {
        PcMeetingRecordDetailView *view = open(QJsonArray{meetingJson(1, QStringLiteral("A"))}, count);
        EXPECT_EQ(view->grid()->users().size(), count);
        if (count == 6) {
            EXPECT_EQ(view->participants()->height(), PcMeetingRecordDetailView::kGridHeight);
            EXPECT_EQ(view->participants()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        } else {
            EXPECT_EQ(view->participants()->height(), 98);
            EXPECT_EQ(view->participants()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        }
        // Each round closes its dialog and waits for that, so the next open() does not stack a
        // second one on top.
        view->closeButton()->onTap();
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || dialog->isClosed(); }));
    }
}

TEST_F(DetailTest, StoredNotesShowAtOnceAndTheBackgroundRefreshUpdatesTheStore)
{
    QList<fendal::MeetingRecordContentModel> stored;
    for (const QJsonValue &v : itemsNewestFirst(1, 3))
        stored << fendal::MeetingRecordContentModel::fromJson(v.toObject());
    // Saving is awaited because the dialog must find the three notes in the store when it opens.
    testkit::await(main().stores().commonDatabase().saveMeetingRecordContents(stored));
    // The server is slow and knows a fourth note.
    serveItems(itemsNewestFirst(1, 4), [](qint64) { return 1500; });
    PcMeetingRecordDetailView *view = open(QJsonArray{meetingJson(1, QStringLiteral("A"))});
    // The limit of 1000 ms is shorter than the server's delay of 1500 ms, so rows that appear in
    // time can only come from the store.
    ASSERT_TRUE(waitUntil([&] { return view->contentList()->rows().size() == 3; }, 1000));
    // The notes were saved newest first but are shown oldest first.
    EXPECT_EQ(view->contentList()->rows().first()->content().content, QStringLiteral("note 1"));
    // The refresh lands in the store for the next opening.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The store is read afresh on each poll. The limit below is above the default of 3000
            // ms, to leave room for the slow reply and the write after it.
            auto stored = testkit::await(main().stores().commonDatabase().queryMeetingRecordContents(1, 0));
            return stored.size() == 4;
        },
        5000));
}

TEST_F(DetailTest, TheCellsOpenerTakesAnExtraIdOfZeroAsNoRoom)
{
    // This local name hides the fixture's open(), so the dialog member stays null here and the
    // view has to be looked up through dialogContent().
    auto open = meetingRecordDetailOpener(pages());
    open(summaries(QJsonArray{meetingJson(1, QStringLiteral("A"))}), people(1), 0);
    settle(30);
    ASSERT_NE(dialogContent<PcMeetingRecordDetailView>(), nullptr);
    // The 0 must become an absent room id, not a room numbered 0, otherwise the server's list
    // would be requested.
    EXPECT_FALSE(engine->registry().find<MeetingRecordDetailController>()->roomId.has_value());
    EXPECT_EQ(server.count(VoiceCallApi::summaryListPath), 0);
}

} // namespace
} // namespace meetingtest
