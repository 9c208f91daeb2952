// The voice room's views with 100 users in the room: a change of speaker (the two tiles whose
// frame changes are painted again: `ms_per_speaker_change`) and a refresh of the user list (every
// user's voice status changed: the tiles laid out and painted, `ms_per_list_refresh`); and the
// invitation page with 5,000 friends scrolled a wheel step per frame (`max_frame_ms`, the
// longest frame; `mean_frame_ms`).
#include "bench_main.h"
#include "quiet_desktop.h"
#include "features/voice_room/invite/voice_invite_user_list_controller.h"
#include "features/voice_room/invite/voice_select_member_page.h"
#include "features/voice_room/manager/voice_call_manager.h"
#include "features/voice_room/room/pc_voice_room_page.h"
#include "features/voice_room/room/voice_room_controller.h"
#include "base/overlay/overlay_host.h"
#include "i18n/translations.h"
#include "im_widgets/az_list_view.h"
#include "main/app_engine.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "testkit/signed_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

using namespace quorvi;

namespace {

using bench::QuietDesktop;

// The generation only shifts the parity of `voiceStatus`, so lists of generation 0 and 1 differ in
// that field for every user and agree in all others. User 3 gets (3 + 0) % 2 = 1, hence 2, in the
// first and (3 + 1) % 2 = 0, hence 1, in the second. `status` is 1 for multiples of 7 (15 of the
// 100 users) and 5 for the rest.
QList<fendal::VoiceRoomUserModel> roomUsers(int generation)
{
    QList<fendal::VoiceRoomUserModel> users;
    for (int i = 0; i < 100; ++i)
        users << fendal::VoiceRoomUserModel{.nickName = QStringLiteral("Speaker number %1").arg(i), .userId = 5000 + i,
                                            .userUuid = QStringLiteral("uuid-%1").arg(i), .status = i % 7 ? 5 : 1,
                                            .voiceStatus = (i + generation) % 2 ? 2 : 1};
    return users;
}

// Each benchmark builds its own room, so no state carries over between them. The call state is
// filled before the controller and the page are made, and the page is shown last.
struct Room {
    Room()
    {
        engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
        instances.setMain(testkit::signedInInstance());
        manager = engine.registry().put<CallController>(std::make_unique<VoiceCallManager>(engine, instances, desktop));
        manager->roomState().isCalling.set(true);
        manager->roomState().roomName.set(QStringLiteral("Benchmark room"));
        manager->roomState().userList.assign(roomUsers(0));
        const PageContext pages{engine, &instances, nullptr};
        engine.registry().put<VoiceRoomController>(std::make_unique<VoiceRoomController>(pages, *manager));
        page = std::make_unique<PcVoiceRoomPage>(engine, &users);
        page->resize(1199, 857);
        page->show();
        // Handles the events that showing the page has queued, so that they don't fall into the
        // first timed step.
        QCoreApplication::processEvents();
    }
    AppEngine engine{WindowContext::Role::main};
    FendalManager instances;
    QuietDesktop desktop;
    UserInfoManager users;
    // Not owned here: the registry was handed the object, so this pointer is good only as long as
    // the engine keeps it.
    VoiceCallManager *manager = nullptr;
    // Declared last and therefore destroyed first, while the engine and the users it was given
    // still exist.
    std::unique_ptr<PcVoiceRoomPage> page;
};

void BM_SpeakerChange(benchmark::State &state)
{
    Room room;
    VoiceRoomState &call = room.manager->roomState();
    double total = 0;
    qint64 changes = 0;
    int next = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        call.speakingUser.set(call.userList.at(next));
        // 37 and 100 share no factor, so the index runs 0, 37, 74, 11, 48 and so on through all
        // 100 users before one repeats, and two changes in a row never name the same speaker.
        next = (next + 37) % 100;
        // Has to stay inside the timed span: repaints that widgets request with update() are
        // posted events and run only here.
        QCoreApplication::processEvents();
        total += double(timer.nsecsElapsed()) / 1e6;
        ++changes;
    }
    // The divisor is at least 1, so a run without iterations gives 0 and not a division by zero.
    state.counters["ms_per_speaker_change"] = total / double(std::max<qint64>(1, changes));
}

void BM_ListRefresh(benchmark::State &state)
{
    Room room;
    VoiceRoomState &call = room.manager->roomState();
    // Both lists are built ahead of the loop, which leaves only the assignment and its effects to
    // be timed. Consecutive refreshes take different lists, so from one to the next every voice
    // status flips.
    const QList<fendal::VoiceRoomUserModel> lists[2] = {roomUsers(0), roomUsers(1)};
    double total = 0;
    qint64 refreshes = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        call.userList.assign(lists[refreshes % 2]);
        QCoreApplication::processEvents();
        total += double(timer.nsecsElapsed()) / 1e6;
        ++refreshes;
    }
    state.counters["ms_per_list_refresh"] = total / double(std::max<qint64>(1, refreshes));
}

void BM_InviteListScroll(benchmark::State &state)
{
    Room room;
    const PageContext pages{room.engine, &room.instances, nullptr};
    auto *controller = room.engine.registry().put<VoiceInviteUserListController>(
        std::make_unique<VoiceInviteUserListController>(pages, room.manager));
    // Its own load of the (empty) stored friends ends first.
    QElapsedTimer loading;
    loading.start();
    // Turns the event loop for as long as the loading overlay is up, but goes on after 10 seconds
    // even if it still is.
    while (room.engine.overlay().isLoadingShown() && loading.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QList<fendal::UserModel> friends;
    // Mixed case, Cyrillic, Han, an accented name and a digit, so the list has more than plain
    // Latin initials to sort. With i % 10 each start is used by 500 of the 5,000 friends.
    static const char *const starts[] = {"A", "b", "C", "d", "E", "Ж", "王", "Nguyễn", "z", "9"};
    for (int i = 0; i < 5000; ++i) {
        fendal::UserModel u;
        // Ids run from 100000 to 104999 without repeats, and the uuid and number are unique too,
        // so no two friends share an identity.
        u.userId = 100000 + i;
        u.userUUid = QStringLiteral("friend-%1").arg(i);
        u.nickName = QString::fromUtf8(starts[i % 10]) + QStringLiteral(" friend %1").arg(i);
        u.randomNo = QString::number(u.userId);
        friends << u;
    }
    controller->mergeAndDeduplicateFriends({}, friends);
    VoiceSelectMemberPage page(room.engine);
    page.resize(1199, 857);
    page.show();
    AzListView *list = page.list();
    QCoreApplication::processEvents();

    // One untimed pass: the glyphs and the avatars' rounded pictures are made once.
    for (int frame = 0; frame < 400; ++frame) {
        // An angle delta of -120 is one notch of an ordinary wheel, and the negative sign scrolls
        // towards the end of the list.
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        // repaint() paints at once, whereas update() would let several steps merge into one paint.
        list->viewport()->repaint();
    }
    double worst = 0;
    double total = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        // The untimed pass, or the iteration before, has left the list scrolled down; going back
        // to A makes each iteration cover the same stretch. The jump is outside the per-frame
        // timer.
        list->jumpToLetter(QStringLiteral("A"));
        for (int frame = 0; frame < 1200; ++frame) {
            QElapsedTimer timer;
            timer.start();
            QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            list->viewport()->repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            // Kept across all iterations, so a single slow frame among the 2 x 1200 decides
            // `max_frame_ms`.
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
        }
    }
    state.counters["max_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
}

} // namespace

BENCHMARK(BM_SpeakerChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InviteListScroll)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    // Must come before the QApplication is created, since Qt chooses its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
