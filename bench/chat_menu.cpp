// A right click on a message row of the desktop chat pane until the message's context menu has
// been painted in its first frame: the row's press handed to the chat controller, the item list
// and the reaction strip chosen, the pop-up built and placed over the window, and the window
// painted. Each opening builds a fresh menu, as a right click does; the menu is closed in between
// outside the clock. Counters, ms: the slowest of 30 openings after the first (ms_to_first_frame,
// main-thread CPU time), its wall time, the mean, and the process's first opening (first_open_ms);
// also the slowest next frame, in which the menu blurs what lies behind it (max_second_frame_ms).
#include "bench_main.h"
#include "thread_cpu.h"

#include "overlay/overlay_dialog.h"
#include "config/fendal.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "features/chat/menu/pop_menu_widget.h"
#include "features/chat/rows/message_info_container.h"
#include "features/chat/rows/pc_chat_item_warp.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "main/app_engine.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/chat_navigation.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "testkit/chat_history.h"
#include "testkit/signed_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <benchmark/benchmark.h>

using namespace quorvi;

namespace {

constexpr int kOpenings = 30;

// The bubble of a row on screen: where a right click opens the menu.
QWidget *bubbleOnScreen(ChatMessageListView &list)
{
    for (PcChatItemWarp *row : list.findChildren<PcChatItemWarp *>()) {
        if (!row->isVisible() || !row->body())
            continue;
        QWidget *bubble = row->body()->info()->bubbleRow();
        if (bubble && bubble->isVisible() && list.rect().contains(bubble->mapTo(&list, bubble->rect().center())))
            return bubble;
    }
    return nullptr;
}

void rightClick(QWidget *target)
{
    const QPointF at = QRectF(target->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::RightButton, Qt::RightButton, {});
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::RightButton, {}, {});
    QCoreApplication::sendEvent(target, &release);
}

void BM_ChatMenuFirstFrame(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    instances.setMain(testkit::signedInInstance());
    const QString channel = QStringLiteral("c-menu");
    testkit::ChatHistory history(channel);
    history.addDay(QDate::currentDate().addDays(-1), 60);
    history.addDay(QDate::currentDate(), 60, QTime(8, 0), QStringLiteral("me-uuid"));
    QCoro::waitFor(history.storeInto(*instances.main()));
    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    NetworkStatusSource network;
    network.networkStatus().set(NetworkStatus::connected);
    ChatNavigation chats(engine.registry(), instances);
    QWidget *window = engine.root();
    window->resize(1199, 857);
    auto owned = std::make_unique<PcChatView>(engine, PcChatViewParts{PageContext{engine, &instances, nullptr}, ChatServices{timers, users}, network, {}}, window);
    PcChatView &view = *owned;
    view.setGeometry(408, 0, 791, 857);
    window->show();
    chats.gotoChatRoom(channel, QStringLiteral("Chat"), QStringLiteral("peer-uuid"));
    ChatMessageListView *list = view.body()->list();
    QElapsedTimer wait;
    wait.start();
    while (list->rowCount() < 120 && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->repaint();
    QCoreApplication::processEvents();
    PcChatController &chat = view.controller();
    QWidget *bubble = bubbleOnScreen(*list);
    if (!bubble) {
        state.SkipWithError("no row on screen");
        return;
    }

    double first = -1;
    double worst = 0;
    double worstWall = 0;
    double worstSecond = 0;
    double total = 0;
    int counted = 0;
    for (auto _ : state) {
        for (int i = 0; i <= kOpenings; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double start = bench::threadCpuMs();
            rightClick(bubble);
            // The first frame: the window with the menu over it, painted now.
            window->repaint();
            const double cpu = bench::threadCpuMs() - start;
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            state.PauseTiming();
            // The next frame: the strip and the grid blur what lies behind them.
            const double secondStart = bench::threadCpuMs();
            QCoreApplication::processEvents();
            window->repaint();
            if (first >= 0)
                worstSecond = std::max(worstSecond, bench::threadCpuMs() - secondStart);
            OverlayDialog *menu = openChatMenu(chat);
            if (!menu)
                state.SkipWithError("the menu did not open");
            if (first < 0) {
                first = cpu;
            } else {
                worst = std::max(worst, cpu);
                worstWall = std::max(worstWall, elapsed);
                total += cpu;
                ++counted;
            }
            if (menu)
                menu->close();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }
    state.counters["ms_to_first_frame"] = worst;
    state.counters["ms_to_first_frame_wall"] = worstWall;
    state.counters["mean_ms_to_first_frame"] = counted ? total / counted : 0;
    state.counters["first_open_ms"] = first;
    state.counters["max_second_frame_ms"] = worstSecond;
    owned.reset();
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ChatMenuFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
