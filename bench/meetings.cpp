// The main window's meetings tab over 5,000 stored meetings of 12 participants each:
//   max_frame_ms       the slowest frame while scrolling the list through every meeting, a row a
//                      frame: the scroll and the event loop's turn that paints the window (pages of
//                      50 are read from the store as the end nears); max_list_paint_ms: the list's
//                      own painting of such a frame, measured apart;
//   mean_frame_ms      the mean of those frames; frames_over_16ms how many took longer;
//   ms_to_first_frame  from the tap on a meeting with 1,000 stored notes to the detail pane painted
//                      with its first page of notes (ms_to_notes: until the first page was read).
// The *_cpu twins count the main thread's processor time of the same spans, which the load of a
// shared machine stretches less than the wall clock.
// The server answers every list empty, so what shows comes from the store.
#include "bench_main.h"
#include "sign_out.h"
#include "quiet_desktop.h"
#include "thread_cpu.h"

#include "config/fendal.h"
#include "database/common_database.h"
#include "database/instance_stores.h"
#include "features/main/pc_main_controller.h"
#include "features/meetings/all_list/meeting_record_all_list_controller.h"
#include "features/meetings/all_list/pc_meeting_record_all_list_view.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/fake_api_catalogue.h"
#include "testkit/fake_api_server.h"
#include "testkit/signed_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

namespace {

// BENCH_MEETINGS sets a smaller number for a quick look.
const int kMeetings = qEnvironmentVariableIsSet("BENCH_MEETINGS") ? qEnvironmentVariableIntValue("BENCH_MEETINGS") : 5000;
constexpr int kParticipants = 12;
constexpr int kNotes = 1000;
constexpr qint64 kBase = 1'781'690'400;

using bench::QuietDesktop;
using bench::threadCpuMs;

QList<fendal::MeetingRecordModel> makeMeetings()
{
    QList<fendal::MeetingRecordModel> meetings;
    for (int i = 0; i < kMeetings; ++i) {
        fendal::MeetingRecordModel m;
        m.summaryId = 100000 + i;
        m.roomId = 1 + i % 40;
        m.title = QStringLiteral("Weekly sync %1 · 周会 %1").arg(i);
        m.creatorId = 3000 + i % 30;
        m.createTime = kBase - qint64(i) * 3600;
        m.updateTime = *m.createTime + 600;
        if (i % 3)
            m.endTime = *m.createTime + 1800;
        QList<fendal::VoiceRoomUserModel> users;
        for (int u = 0; u < kParticipants; ++u)
            users << fendal::VoiceRoomUserModel{.nickName = QStringLiteral("Member %1").arg(u), .avatar = QString(),
                                                .userId = 3000 + u};
        m.users = users;
        meetings << m;
    }
    return meetings;
}

QList<fendal::MeetingRecordContentModel> makeNotes(qint64 summaryId)
{
    QList<fendal::MeetingRecordContentModel> notes;
    for (int i = 0; i < kNotes; ++i) {
        fendal::MeetingRecordContentModel n;
        n.itemId = summaryId * 10000 + i;
        n.summaryId = summaryId;
        n.content = i % 10 == 0 ? QStringLiteral("A longer note that wraps over more than one line of the pane: item %1, "
                                                 "with the decisions, the owners and the dates agreed in the meeting.")
                                      .arg(i)
                                : QStringLiteral("Note %1").arg(i);
        n.creatorName = QStringLiteral("Member %1").arg(i % 12);
        n.createTime = kBase + i;
        n.updateTime = kBase + i;
        notes << n;
    }
    return notes;
}

void pump() { QApplication::processEvents(); }

void BM_MeetingsTab(benchmark::State &state)
{
    double worst = 0, worstCpu = 0, worstPaint = 0, sum = 0, firstFrame = 0, firstFrameCpu = 0, notesMs = 0;
    int slow = 0, slowCpu = 0, frames = 0;
    for (auto _ : state) {
        testkit::FakeApiServer server;
        if (!server.start())
            throw std::runtime_error("no port for the fake API server");
        testkit::FakeApiCatalogue catalogue(server);
        quorvi::MainWindowApp owner(quorvi::MainWindowApp::Options{.desktop = std::make_unique<QuietDesktop>()});
        owner.fendalManager().setMain(testkit::signedInInstance({.userId = 1001, .uuid = QStringLiteral("bench-uuid"),
                                                                 .token = QStringLiteral("t"), .nickName = QStringLiteral("Bench")},
                                                                {.apiBaseUrl = server.baseUrl()}));
        const auto signedOut = bench::signOutAtEnd(owner);
        fendal::Fendal &main = *owner.fendalManager().main();
        const QList<fendal::MeetingRecordModel> meetings = makeMeetings();
        testkit::await(main.stores().commonDatabase().saveMeetingRecords(meetings));
        testkit::await(main.stores().commonDatabase().saveMeetingRecordContents(makeNotes(*meetings.first().summaryId)));
        owner.window()->resize(1199, 857);
        owner.window()->show();
        owner.engine().router()->offAllNamed(quorvi::RoutePages::pcMain);
        owner.engine().registry().find<quorvi::PcMainController>()->onMeetingsTab();
        auto *controller = owner.engine().registry().find<quorvi::MeetingRecordAllListController>();
        auto *list = owner.window()->findChild<quorvi::MeetingAllList *>();
        if (!controller || !list)
            throw std::runtime_error("the meetings tab is not shown");
        while (controller->meetingList.size() < 50 || controller->isLoading)
            pump();
        for (int i = 0; i < 20; ++i)
            pump();

        // Scrolling through every meeting, a row a frame; pages come from the store on the way.
        QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar *bar = list->verticalScrollBar();
        int y = 0;
        while (controller->meetingList.size() < kMeetings || y < bar->maximum()) {
            y = std::min(y + quorvi::MeetingAllList::kRowHeight, bar->maximum());
            // A frame: the scroll and the event loop's turn, in which the window paints what
            // changed into its backing store, as on screen.
            QElapsedTimer step;
            step.start();
            const double cpu = threadCpuMs();
            bar->setValue(y);
            pump();
            const double ms = step.nsecsElapsed() / 1e6;
            const double cpuMs = threadCpuMs() - cpu;
            // The list's own painting of the frame, measured apart.
            QElapsedTimer paint;
            paint.start();
            list->viewport()->render(&frame);
            worstPaint = std::max(worstPaint, paint.nsecsElapsed() / 1e6);
            slow += ms > 16 ? 1 : 0;
            slowCpu += cpuMs > 16 ? 1 : 0;
            sum += ms;
            ++frames;
            worst = std::max(worst, ms);
            worstCpu = std::max(worstCpu, cpuMs);
            if (y >= bar->maximum() && controller->meetingList.size() < kMeetings) {
                // Waiting for the next page at the end is not a frame of scrolling.
                QElapsedTimer wait;
                wait.start();
                while (controller->isLoading && wait.elapsed() < 5000)
                    pump();
                if (!controller->hasMore)
                    break;
            }
        }

        // The tap on the meeting with 1,000 stored notes: to the detail pane's first painted frame.
        auto *tab = owner.engine().registry().find<quorvi::PcMainMeetingRecordController>();
        auto *detail = owner.engine().registry().find<quorvi::PcMeetingRecordAllListDetailController>();
        QElapsedTimer open;
        open.start();
        const double openCpu = threadCpuMs();
        tab->selectedSummaryId.set(*meetings.first().summaryId);
        detail->setupData(meetings.first());
        while (detail->contentList.isEmpty())
            pump();
        notesMs = std::max(notesMs, open.nsecsElapsed() / 1e6);
        pump();
        auto *pane = owner.window()->findChild<quorvi::PcMeetingRecordAllListDetailView *>();
        if (!pane)
            throw std::runtime_error("the detail pane is not shown");
        QImage paneFrame(pane->size(), QImage::Format_ARGB32_Premultiplied);
        pane->render(&paneFrame);
        firstFrame = std::max(firstFrame, open.nsecsElapsed() / 1e6);
        firstFrameCpu = std::max(firstFrameCpu, threadCpuMs() - openCpu);
        if (controller->meetingList.size() != kMeetings)
            throw std::runtime_error("not every stored meeting was listed");
    }
    state.counters["max_frame_ms"] = worst;
    state.counters["max_frame_cpu_ms"] = worstCpu;
    state.counters["frames_over_16ms_cpu"] = slowCpu;
    state.counters["max_list_paint_ms"] = worstPaint;
    state.counters["mean_frame_ms"] = frames ? sum / frames : 0;
    state.counters["frames_over_16ms"] = slow;
    state.counters["frames"] = frames;
    state.counters["ms_to_first_frame"] = firstFrame;
    state.counters["ms_to_first_frame_cpu"] = firstFrameCpu;
    state.counters["ms_to_notes"] = notesMs;
}
BENCHMARK(BM_MeetingsTab)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
