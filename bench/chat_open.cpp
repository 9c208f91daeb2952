// Opening a stored chat of 200 messages in the desktop chat pane, as the shell's gotoChatRoom
// does, to the first painted frame of its rows: the pane re-targeted, the messages read from the
// store, the list laid out and the pane painted. Two chats are opened in turn. Counter:
// `ms_to_first_frame` (wall time, the store's worker included), the goal.
#include "bench_main.h"
#include "testkit/await.h"
#include "config/fendal.h"
#include "engine/controller_registry.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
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
#include <benchmark/benchmark.h>

using namespace quorvi;

namespace {

void BM_ChatOpen(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    instances.setMain(testkit::signedInInstance());
    fendal::Fendal &main = *instances.main();
    const QStringList channels{QStringLiteral("c-first"), QStringLiteral("c-second")};
    for (const QString &channel : channels) {
        testkit::ChatHistory history(channel);
        history.addDay(QDate::currentDate().addDays(-1), 100);
        history.addDay(QDate::currentDate(), 100);
        testkit::await(history.storeInto(main));
    }
    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    NetworkStatusSource network;
    network.networkStatus().set(NetworkStatus::connected);
    ChatNavigation chats(engine.registry(), instances);
    auto owned = std::make_unique<PcChatView>(engine, PcChatViewParts{PageContext{engine, &instances, nullptr}, ChatServices{timers, users}, network, {}});
    PcChatView &view = *owned;
    view.resize(791, 857);
    view.show();
    ChatMessageListView *list = view.body()->list();
    QCoreApplication::processEvents();

    double total = 0;
    int opened = 0;
    for (auto _ : state) {
        const QString channel = channels.at(opened % 2);
        QElapsedTimer timer;
        timer.start();
        chats.gotoChatRoom(channel, QStringLiteral("Chat"), QStringLiteral("peer-uuid"));
        while (list->rowCount() < 200 && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        view.repaint();
        total += double(timer.nsecsElapsed()) / 1e6;
        if (list->rowCount() < 200)
            state.SkipWithError("the chat did not open");
        ++opened;
        // Let the open chat's background work end before the next one.
        state.PauseTiming();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    state.counters["ms_to_first_frame"] = total / double(std::max(1, opened));
    // The pane goes before the window's controllers, as in the main window.
    owned.reset();
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ChatOpen)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
