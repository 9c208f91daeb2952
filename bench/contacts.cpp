// The main window's contacts tab over 5,000 stored friends with names in mixed scripts (Latin,
// Chinese, Cyrillic, Vietnamese, digits and symbols):
//   open_ms          from choosing the contacts tab (the main page open on its chat tab) to the
//                    painted grouped list;
//   max_frame_ms     the slowest frame while scrolling through every friend, half a row a frame
//                    (max_list_paint_ms: the list's own painting of that frame);
//   reload_ms        a user-list event: the stored friends read, sorted and grouped off the event
//                    loop, and the list painted again;
//   first_load_ms    opening the whole main page until its contacts tab holds the grouped friends.
// The *_cpu_ms twins count the main thread's processor time of the same spans.
// A club's member list (a support account's pane) over 5,000 members with the filter "an"
// highlighted:
//   club_max_frame_ms  the slowest frame while scrolling through every member, half a row a frame.
#include "bench_main.h"
#include "sign_out.h"
#include "quiet_desktop.h"

#include "config/fendal.h"
#include "database/instance_stores.h"
#include "database/user_database.h"
#include "features/contacts/contact_controllers.h"
#include "features/contacts/pc_contact_list.h"
#include "features/conversations/club/club_member_controller.h"
#include "features/conversations/club/club_member_view.h"
#include "features/main/pc_main_controller.h"
#include "main/app_engine.h"
#include "main/main_window_app.h"
#include "manager/desktop_integration.h"
#include "manager/fendal_manager.h"
#include "routing/route_pages.h"
#include "routing/router.h"
#include "testkit/await.h"
#include "testkit/signed_in.h"
#include "util/pinyin.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <ctime>

namespace {

constexpr int kFriends = 5000;
constexpr int kStepPx = 25;

using bench::threadCpuMs;

using bench::QuietDesktop;

QList<fendal::UserModel> makeFriends()
{
    static const QStringList latin{QStringLiteral("Anna"), QStringLiteral("bruno"), QStringLiteral("Clara"), QStringLiteral("david"),
                                   QStringLiteral("Émile"), QStringLiteral("Zoe")};
    static const QStringList chinese{QStringLiteral("张伟"), QStringLiteral("王芳"), QStringLiteral("李娜"), QStringLiteral("刘洋"),
                                     QStringLiteral("陈静"), QStringLiteral("杨磊")};
    static const QStringList cyrillic{QStringLiteral("Иван"), QStringLiteral("Мария"), QStringLiteral("Пётр")};
    static const QStringList vietnamese{QStringLiteral("Nguyễn Văn An"), QStringLiteral("Trần Thị Bích"), QStringLiteral("Lê Hoàng")};
    QList<fendal::UserModel> users;
    for (int i = 0; i < kFriends; ++i) {
        fendal::UserModel u;
        u.userId = 500000 + i;
        u.userUUid = QStringLiteral("friend-%1").arg(i);
        u.randomNo = QString::number(700000 + i);
        u.friendType = 1;
        u.channel = QStringLiteral("ch-friend-%1").arg(i);
        switch (i % 5) {
        case 0: u.nickName = latin.at(i % latin.size()) + QStringLiteral(" %1").arg(i); break;
        case 1: u.nickName = chinese.at(i % chinese.size()) + QString::number(i); break;
        case 2: u.nickName = cyrillic.at(i % cyrillic.size()) + QStringLiteral(" %1").arg(i); break;
        case 3: u.nickName = vietnamese.at(i % vietnamese.size()) + QStringLiteral(" %1").arg(i); break;
        default: u.nickName = (i % 2 ? QStringLiteral("@") : QStringLiteral("9")) + QStringLiteral("user%1").arg(i); break;
        }
        if (i % 7 == 0)
            u.remark = QStringLiteral("备注 %1").arg(i);
        u.status = i % 97 == 0 ? 4 : 1;
        users << u;
    }
    return users;
}

void pump() { QApplication::processEvents(); }

using ContactGroupsSnapshot = quorvi::ContactGroups;

void BM_ContactsTab(benchmark::State &state)
{
    // The pinyin tables load once per process (about 0.1 s), before any list is shown.
    (void)fendal::pinyinOf(QStringLiteral("张"));
    double open = 0, openCpu = 0, worst = 0, worstCpu = 0, worstPaint = 0, reload = 0, firstLoad = 0, sum = 0;
    int slow = 0, frames = 0;
    for (auto _ : state) {
        quorvi::MainWindowApp owner(quorvi::MainWindowApp::Options{.desktop = std::make_unique<QuietDesktop>()});
        owner.fendalManager().setMain(testkit::signedInInstance({.userId = 1001, .uuid = QStringLiteral("bench-uuid"),
                                                                 .token = QStringLiteral("t"), .nickName = QStringLiteral("Bench")}));
        const auto signedOut = bench::signOutAtEnd(owner);
        fendal::Fendal &main = *owner.fendalManager().main();
        testkit::await(main.stores().userDatabase().saveFriends(makeFriends()));
        owner.window()->resize(1199, 857);
        owner.window()->show();
        pump();

        // The main page opens on its chat tab; the contacts tab's controller loads the stored
        // friends meanwhile (the whole page's building and that load: first_load_ms).
        QElapsedTimer first;
        first.start();
        owner.engine().router()->offAllNamed(quorvi::RoutePages::pcMain);
        auto *controller = owner.engine().registry().find<quorvi::PcContactController>();
        auto *list = owner.window()->findChild<quorvi::PcContactList *>();
        while (controller->friendList.size() < kFriends || list->rows().size() < kFriends)
            pump();
        firstLoad = std::max(firstLoad, first.nsecsElapsed() / 1e6);
        for (int i = 0; i < 50; ++i)
            pump();

        // The contacts tab is chosen: to its painted grouped list.
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuMs();
        owner.engine().registry().find<quorvi::PcMainController>()->onContactsTab();
        pump();
        QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        list->viewport()->render(&frame);
        open = std::max(open, timer.nsecsElapsed() / 1e6);
        openCpu = std::max(openCpu, threadCpuMs() - cpu0);

        pump();
        QScrollBar *bar = list->verticalScrollBar();
        for (int y = kStepPx; y <= bar->maximum() + kStepPx; y += kStepPx) {
            QElapsedTimer step;
            step.start();
            const double cpu = threadCpuMs();
            bar->setValue(y);
            pump();
            QElapsedTimer paint;
            paint.start();
            list->viewport()->render(&frame);
            worstPaint = std::max(worstPaint, paint.nsecsElapsed() / 1e6);
            const double ms = step.nsecsElapsed() / 1e6;
            slow += ms > 16 ? 1 : 0;
            sum += ms;
            ++frames;
            worst = std::max(worst, step.nsecsElapsed() / 1e6);
            worstCpu = std::max(worstCpu, threadCpuMs() - cpu);
        }

        // A user-list event: the stored friends read, sorted and grouped again, then painted.
        const ContactGroupsSnapshot before = controller->groupedFriends.value();
        QElapsedTimer again;
        again.start();
        controller->handleUserListUpdate();
        while (controller->groupedFriends.value().constData() == before.constData())
            pump();
        list->viewport()->render(&frame);
        reload = std::max(reload, again.nsecsElapsed() / 1e6);
    }
    state.counters["open_ms"] = open;
    state.counters["open_cpu_ms"] = openCpu;
    state.counters["max_frame_ms"] = worst;
    state.counters["max_frame_cpu_ms"] = worstCpu;
    state.counters["max_list_paint_ms"] = worstPaint;
    state.counters["reload_ms"] = reload;
    state.counters["first_load_ms"] = firstLoad;
    state.counters["frames_over_16ms"] = slow;
    state.counters["mean_frame_ms"] = frames ? sum / frames : 0;
}
BENCHMARK(BM_ContactsTab)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kClubMembers = 5000;

void BM_ClubMembers(benchmark::State &state)
{
    double worst = 0, sum = 0;
    int slow = 0, frames = 0;
    for (auto _ : state) {
        quorvi::MainWindowApp owner(quorvi::MainWindowApp::Options{.desktop = std::make_unique<QuietDesktop>()});
        owner.fendalManager().setMain(testkit::signedInInstance({.userId = 1001, .uuid = QStringLiteral("bench-uuid"),
                                                                 .token = QStringLiteral("t"), .nickName = QStringLiteral("Bench")}));
        const auto signedOut = bench::signOutAtEnd(owner);
        quorvi::ClubMemberController club(owner.pageContext(), owner.chats());
        QList<fendal::ClubMemberModel> members;
        const QList<fendal::UserModel> names = makeFriends();
        for (int i = 0; i < kClubMembers; ++i) {
            fendal::ClubMemberModel member;
            member.userRid = 900000 + i;
            member.nickname = names.at(i % names.size()).nickName + QStringLiteral(" Hanna");
            member.avatar = QString();
            members << member;
        }
        club.searchKeyword = QStringLiteral("an");
        club.memberList.assign(members);
        QWidget window;
        window.resize(390, 700);
        auto *list = new quorvi::ClubMemberList(owner.engine(), club, &window);
        list->setGeometry(window.rect());
        window.show();
        pump();
        QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QScrollBar *bar = list->verticalScrollBar();
        for (int y = quorvi::ClubMemberList::kRowHeight / 2; y <= bar->maximum() + 30; y += quorvi::ClubMemberList::kRowHeight / 2) {
            QElapsedTimer step;
            step.start();
            bar->setValue(y);
            pump();
            list->viewport()->render(&frame);
            const double ms = step.nsecsElapsed() / 1e6;
            slow += ms > 16 ? 1 : 0;
            sum += ms;
            ++frames;
            worst = std::max(worst, ms);
        }
    }
    state.counters["club_max_frame_ms"] = worst;
    state.counters["club_mean_frame_ms"] = frames ? sum / frames : 0;
    state.counters["club_frames_over_16ms"] = slow;
}
BENCHMARK(BM_ClubMembers)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
