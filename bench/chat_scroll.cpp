// Scrolling the desktop chat's message list through 5,000 loaded messages, a wheel step per
// frame, with the list replaced by a reload (new message objects, the same rows) every 300 ms of
// scrolling (18 frames of 16 ms). Counter: the longest frame (`max_frame_ms`: the wheel step,
// the layout of the rows on screen and the paint of the pane), the goal; `mean_frame_ms`.
#include "bench_main.h"
#include "engine/controller_registry.h"
#include "features/chat/desktop/chat_message_list_view.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/desktop/pc_chat_view.h"
#include "i18n/translations.h"
#include "im_widgets/network_status_source.h"
#include "main/app_engine.h"
#include "manager/burning_message_timer_manager.h"
#include "manager/fendal_manager.h"
#include "manager/user_info_manager.h"
#include "testkit/signed_in.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

using namespace quorvi;

namespace {

QList<fendal::MessageModelPtr> loaded(int generation)
{
    QList<fendal::MessageModelPtr> rows;
    const qint64 newest = QDateTime::currentMSecsSinceEpoch() * 10'000;
    for (int i = 0; i < 5000; ++i) {
        fendal::MessageFields fields;
        fields.channel = QStringLiteral("c-busy");
        fields.text = QStringLiteral("ordinary chat line number %1 about nothing much (%2)").arg(i).arg(generation);
        fields.type = 1;
        fields.pubTimeServer = newest - qint64(i) * 600'000'000;
        fields.userUUID = i % 3 ? QStringLiteral("peer-uuid") : QStringLiteral("me-uuid");
        rows << fendal::MessageModel::create(QStringLiteral("%1").arg(i, 24, 16, QLatin1Char('0')), std::move(fields));
    }
    return rows;
}

void BM_ChatScroll(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    instances.setMain(testkit::signedInInstance());
    BurningMessageTimerManager timers(instances);
    UserInfoManager users;
    NetworkStatusSource network;
    network.networkStatus().set(NetworkStatus::connected);
    auto owned = std::make_unique<PcChatView>(engine, PcChatViewParts{PageContext{engine, &instances, nullptr}, ChatServices{timers, users}, network, {}});
    PcChatView &view = *owned;
    view.resize(791, 857);
    view.show();
    PcChatController &chat = view.controller();
    chat.channel = QStringLiteral("c-busy");
    const QList<fendal::MessageModelPtr> reloads[2] = {loaded(0), loaded(1)};
    chat.messageList.assign(reloads[0]);
    ChatMessageListView *list = view.body()->list();
    QCoreApplication::processEvents();

    double worst = 0;
    double total = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        list->jumpTo(0, 0);
        for (int frame = 0; frame < 1500; ++frame) {
            QElapsedTimer timer;
            timer.start();
            if (frame % 18 == 17)
                chat.messageList.assign(reloads[(frame / 18) % 2]);
            QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, 120), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(list->viewport(), &wheel);
            view.repaint();
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++frames;
        }
    }
    if (list->scrollOffset() <= 0)
        state.SkipWithError("the list did not scroll");
    state.counters["max_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
    // The pane goes before the window's controllers, as in the main window.
    owned.reset();
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ChatScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
