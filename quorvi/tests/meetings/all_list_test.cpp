// The meetings tab: the list of every meeting and the pane of the selected one.
#include "meetings_fixture.h"

#include "features/main/pc_main_controller.h"
#include "features/main/pc_main_page.h"
#include "features/meetings/all_list/meeting_record_all_list_controller.h"
#include "features/meetings/all_list/pc_meeting_record_all_list_view.h"
#include "features/meetings/elided_label.h"
#include "features/meetings/meeting_participants.h"
#include "features/meetings/pc_meeting_record_content_item.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "utils/time_format.h"

#include <QLabel>
#include <QScrollBar>

namespace meetingtest {
namespace {

// Ids count down from `from`: pageOf(900, 50) holds meetings 900 to 851, each with three users and
// no end time.
QJsonArray pageOf(qint64 from, int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(meetingJson(from - i, QStringLiteral("Meeting %1").arg(from - i), kRoomId, std::nullopt, 3));
    return list;
}

// The meetings tab of the main page, with the list's and the detail pane's controllers of its route.
class AllListTest : public MeetingsTest {
protected:
    // The controllers are looked up after the route has settled, because they belong to it. The
    // registry's objects are only pointed at here, so calling this again refreshes the pointers.
    void openMainPage()
    {
        engine->router()->offAllNamed(RoutePages::pcMain);
        settle(30);
        list = engine->registry().find<MeetingRecordAllListController>();
        detail = engine->registry().find<PcMeetingRecordAllListDetailController>();
        frame = engine->registry().find<PcMainController>();
        tab = engine->registry().find<PcMainMeetingRecordController>();
        ASSERT_NE(list, nullptr);
        ASSERT_NE(detail, nullptr);
    }
    // Call this after frame->onMeetingsTab() and a settle, as the tests do, so that the tab's list
    // is there to be found.
    MeetingAllList *listView() const { return engine->root()->findChild<MeetingAllList *>(); }
    // The offsets of all list requests so far, in the order they came in, so a test can tell a
    // reload (0) from a further page (50).
    QList<qint64> allListOffsets() const { return offsetsOf(server.requests(VoiceCallApi::summaryAllListPath)); }

    MeetingRecordAllListController *list = nullptr;
    PcMeetingRecordAllListDetailController *detail = nullptr;
    PcMainController *frame = nullptr;
    PcMainMeetingRecordController *tab = nullptr;
};

TEST_F(AllListTest, ExactlyFiftyMeetingsLeaveMoreToAskAndAnEmptyNextPageEndsIt)
{
    // Fifty meetings fill the first page exactly, so the list cannot know that it has everything
    // until the page at offset 50 comes back empty.
    catalogue->servePages(VoiceCallApi::summaryAllListPath, pageOf(900, 50), {});
    openMainPage();
    ASSERT_TRUE(waitUntil([&] { return list->meetingList.size() == 50; }));
    EXPECT_TRUE(list->hasMore);
    // Scrolling to the end asks for the next page.
    frame->onMeetingsTab();
    settle(30);
    MeetingAllList *view = listView();
    ASSERT_NE(view, nullptr);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return allListOffsets().contains(50); }));
    // The server sees the request before the client has handled the reply, so hasMore may be read
    // only once loading is over.
    ASSERT_TRUE(waitUntil([&] { return !list->isLoading; }));
    EXPECT_FALSE(list->hasMore);
    EXPECT_EQ(list->meetingList.size(), 50);
}

TEST_F(AllListTest, AFailedLoadMoreAsksForTheSamePageAgain)
{
    catalogue->servePages(VoiceCallApi::summaryAllListPath, pageOf(900, 50), {});
    openMainPage();
    ASSERT_TRUE(waitUntil([&] { return list->meetingList.size() == 50; }));
    // From here on the list request is answered with an error, while the fifty meetings already
    // loaded stay.
    catalogue->setStatus(VoiceCallApi::summaryAllListPath, 90002, QStringLiteral("busy"));
    list->loadMore();
    // The second request proves that the page was asked for, and the cleared flag that its failure
    // was handled.
    ASSERT_TRUE(waitUntil([&] { return allListOffsets().size() == 2 && !list->isLoading; }));
    EXPECT_EQ(list->page, 0);
    EXPECT_TRUE(list->hasMore);
    EXPECT_EQ(list->meetingList.size(), 50);
    // Sixty meetings give a second page of ten, so a successful retry ends at 50 + 10 = 60.
    catalogue->servePages(VoiceCallApi::summaryAllListPath, pageOf(900, 60), {});
    list->loadMore();
    ASSERT_TRUE(waitUntil([&] { return list->meetingList.size() == 60; }));
    // Offset 50 comes twice: the failed load left `page` at 0, so the retry did not skip to 100.
    EXPECT_EQ(allListOffsets(), (QList<qint64>{0, 50, 50}));
}

TEST_F(AllListTest, SwitchingToTheTabClearsTheSelectionAndReloadsWithTheOverlay)
{
    catalogue->servePages(VoiceCallApi::summaryAllListPath, pageOf(900, 3), {});
    openMainPage();
    ASSERT_TRUE(waitUntil([&] { return list->meetingList.size() == 3; }));
    // 899 is one of the three served meetings (900, 899, 898), so the selection is cleared
    // although the meeting is still in the list.
    tab->selectedSummaryId.set(899);
    frame->onMeetingsTab();
    // Read without waiting: the selection is cleared within the call, before the reload is
    // answered.
    EXPECT_EQ(tab->selectedSummaryId.value(), 0);
    // Both requests start at offset 0, so the tab loads the list anew and does not continue it.
    EXPECT_TRUE(waitUntil([&] { return allListOffsets() == (QList<qint64>{0, 0}); }));
}

// One width and user count with what the row makes of them: `passed` avatars are handed to the
// stack, `drawn` of them appear, and `more` is the text for the rest.
struct AvatarCase {
    const char *name;
    qreal pane;
    int users;
    int passed;
    int drawn;
    const char *more;
};

class RowAvatarsTest : public ::testing::TestWithParam<AvatarCase> {};

TEST_P(RowAvatarsTest, TheAvatarsFollowThePanesWidth)
{
    const AvatarCase c = GetParam();
    const fendal::MeetingRecordModel meeting = fendal::MeetingRecordModel::fromJson(meetingJson(1, QStringLiteral("A"), kRoomId, {}, c.users));
    const QStringList avatars = meetingRowAvatars(meeting, c.pane);
    EXPECT_EQ(avatars.size(), c.passed);
    // The stack works from the avatars it was handed, not from the meeting's users: at width 340,
    // 12 users give 10 avatars, 7 are drawn and the text is "+3", not "+5".
    EXPECT_EQ(StackedAvatars::drawnCount(avatars.size()), c.drawn);
    EXPECT_EQ(StackedAvatars::moreText(avatars.size()), QString::fromUtf8(c.more));
}

// At 288 exactly the seven that can be drawn are passed, so no text is left; at 80 there is room
// for none. With three users the count of users is the limit, not the width.
INSTANTIATE_TEST_SUITE_P(Meetings, RowAvatarsTest,
                         ::testing::Values(AvatarCase{"pane340", 340, 12, 10, 7, "+3"}, AvatarCase{"pane288", 288, 12, 7, 7, ""},
                                           AvatarCase{"pane80", 80, 12, 0, 0, ""}, AvatarCase{"fewUsers", 340, 3, 3, 3, ""},
                                           AvatarCase{"noUsers", 340, 0, 0, 0, ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AllListTest, ATapSelectsTheMeetingAndShowsItsPaneAndFastSwitchingKeepsOnlyTheLastNotes)
{
    // Index 0 is meeting 2, with twelve users and no end; index 1 is meeting 1, with two users and
    // an end. The checks below tell the two apart by these differences.
    catalogue->servePages(VoiceCallApi::summaryAllListPath,
                          QJsonArray{meetingJson(2, QStringLiteral("Second"), kRoomId, std::nullopt, 12),
                                     meetingJson(1, QStringLiteral("First"), kRoomId, kBase + 7200, 2)},
                          {});
    // The first meeting's notes come late.
    server.on(VoiceCallApi::itemListPath, [](const ApiRequest &request) {
        const qint64 summaryId = request.jsonObject().value("summary_id").toInteger();
        // The note's text names its meeting, so notes from the wrong one are recognised. Only the
        // answer for meeting 1 is held back, by 400 ms.
        return ApiReply::ok(QJsonObject{{"list", QJsonArray{itemJson(summaryId * 10, summaryId, QStringLiteral("of %1").arg(summaryId))}}})
            .after(summaryId == 1 ? 400 : 0);
    });
    openMainPage();
    ASSERT_TRUE(waitUntil([&] { return list->meetingList.size() == 2; }));
    frame->onMeetingsTab();
    settle(30);
    MeetingAllList *view = listView();
    ASSERT_NE(view, nullptr);
    // The list ends a meeting's time line with the end's hour and minute only.
    EXPECT_TRUE(MeetingAllList::timeLine(list->meetingList.at(1))
                    .endsWith(QStringLiteral(" - ") +
                              TimeFormatMixin::stringFrom(TimeFormatMixin::dateFromInt(kBase + 7200), QStringLiteral("hh:mm"))));
    view->press(1);
    ASSERT_EQ(tab->selectedSummaryId.value(), 1);
    auto *pane = engine->root()->findChild<PcMeetingRecordAllListDetailView *>();
    // Looked up again on each try, since the pane may appear only some time after the tap.
    ASSERT_TRUE(waitUntil([&] { return (pane = engine->root()->findChild<PcMeetingRecordAllListDetailView *>()) && pane->isVisible(); }));
    EXPECT_EQ(pane->titleLabel()->fullText(), QStringLiteral("First"));
    // The dash stands between start and end, so it shows for meeting 1 and is missing for meeting
    // 2 at the end of the test.
    EXPECT_TRUE(pane->timeLabel()->text().contains(QStringLiteral(" - ")));
    EXPECT_EQ(pane->captionLabel()->text(), tr(QStringLiteral("Conference Title:")));
    // Another meeting before the first one's notes came: only the second's are shown.
    tab->selectedSummaryId.set(2);
    // Selecting the id and loading the pane are separate steps here, so both are done by hand for
    // meeting 2.
    detail->setupData(list->meetingList.at(0));
    // Longer than the 400 ms delay, so the late answer for meeting 1 has arrived by now and would
    // show if it were taken.
    settle(700);
    // Exactly one note: the late answer neither replaced the second meeting's notes nor was added
    // to them.
    ASSERT_EQ(detail->contentList.size(), 1);
    EXPECT_EQ(detail->contentList.at(0).content, QStringLiteral("of 2"));
    EXPECT_EQ(detail->userList.size(), 12);
    pane = engine->root()->findChild<PcMeetingRecordAllListDetailView *>();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->grid()->users().size(), 12);
    EXPECT_FALSE(pane->timeLabel()->text().contains(QStringLiteral(" - ")));
}

TEST_F(AllListTest, AFailedNotesLoadEmptiesThePane)
{
    catalogue->servePages(VoiceCallApi::summaryAllListPath, QJsonArray{meetingJson(1, QStringLiteral("First"))}, {});
    serveItems(QJsonArray{itemJson(11, 1, QStringLiteral("x"))});
    openMainPage();
    ASSERT_TRUE(waitUntil([&] { return list->meetingList.size() == 1; }));
    detail->setupData(list->meetingList.at(0));
    // The pane must hold a note first, so that the empty list after the failure proves that it was
    // cleared.
    ASSERT_TRUE(waitUntil([&] { return detail->contentList.size() == 1; }));
    catalogue->setStatus(VoiceCallApi::itemListPath, 90002, QStringLiteral("busy"));
    // Nothing stored for this meeting: the server answers, and fails.
    detail->setupData(fendal::MeetingRecordModel::fromJson(meetingJson(5, QStringLiteral("Other"))));
    settle(200);
    // The note of meeting 1 is gone as well: a failed load does not leave the previous meeting's
    // notes under another one.
    EXPECT_TRUE(detail->contentList.isEmpty());
    // A meeting without an id shows no notes and asks nothing.
    const int before = server.count(VoiceCallApi::itemListPath);
    // A default model has no id. The list is checked at once, and the requests only after
    // settling, so that one sent late would still be counted.
    detail->setupData(fendal::MeetingRecordModel{});
    EXPECT_TRUE(detail->contentList.isEmpty());
    settle(30);
    EXPECT_EQ(server.count(VoiceCallApi::itemListPath), before);
}

} // namespace
} // namespace meetingtest
