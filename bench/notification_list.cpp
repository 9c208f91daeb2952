// The notification list with 5,000 notifications in 7 groups (one of each kind): scrolling it a
// wheel step per frame from the top to the end, then jumping through the groups with the index
// bar. Counters: the longest frame (`max_frame_ms`: the wheel step or the jump, the layout of the
// rows on screen and the paint of the page) over both, the goal; `max_jump_ms` for the jumps
// alone; `mean_frame_ms`; `frames_over_16ms`; `max_frame_cpu_ms` (the slowest frame's own CPU time
// on the main thread, without the waits of a loaded machine).
#include "bench_main.h"
#include "engine/controller_registry.h"
#include "features/notices/notifi_list_view.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "manager/fendal_manager.h"
#include "testkit/signed_in.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace quorvi;

namespace {

constexpr int kNotes = 5000;

using bench::threadCpuMs;
constexpr int kGroups = 7;

QList<fendal::NotifyListItemModel> groups()
{
    QList<fendal::NotifyListItemModel> list;
    for (int g = 0; g < kGroups; ++g) {
        const qint64 templte = g + 1;
        QJsonArray notes;
        for (int i = g; i < kNotes; i += kGroups) {
            notes << QJsonObject{{"id", i + 1},
                                 {"message_templte", templte},
                                 {"create_time", "2026-06-17T09:30:00"},
                                 {"message_content",
                                  QJsonObject{{"user_nickname", QStringLiteral("Applicant number %1").arg(i)},
                                              {"user_random_id", QString::number(5'500'000 + i)},
                                              {"content_a", QStringLiteral("{icon_0} private {icon_2} %1").arg(i % 9)},
                                              {"content_b", QStringLiteral("+%1").arg(i * 10)},
                                              {"content_c", QStringLiteral("{icon_1} %1 min").arg(i % 60)},
                                              {"club_name", QStringLiteral("Club %1").arg(i % 12)},
                                              {"game_type", "NLH"},
                                              {"game_name", QStringLiteral("Table %1").arg(i % 40)},
                                              {"game_id", QString::number(880'000 + i)}}}};
        }
        list << fendal::NotifyListItemModel::fromJson(QJsonObject{{"message_templte", templte},
                                                                  {"group_title", QStringLiteral("Group %1").arg(templte)},
                                                                  {"messageg_info", notes}});
    }
    return list;
}

void BM_NotificationList(benchmark::State &state)
{
    AppEngine engine(WindowContext::Role::main);
    engine.translations().setLocale(AppLocale{QStringLiteral("en"), QStringLiteral("US")});
    FendalManager instances;
    instances.setMain(testkit::signedInInstance());
    auto *controller = engine.registry().put<NotifiListController>(
        std::make_unique<NotifiListController>(PageContext{engine, &instances, nullptr}));
    // Its own request goes nowhere; the list is the benchmark's.
    QCoreApplication::processEvents();
    controller->setGroups(fendal::NotifyGroupItemModel::layout(groups()));
    auto view = std::make_unique<NotifiListView>(engine);
    view->resize(980, 800);
    view->show();
    QCoreApplication::processEvents();
    QListView *list = view->list();

    double worst = 0;
    double worstJump = 0;
    double total = 0;
    qint64 frames = 0;
    qint64 slow = 0;
    double worstCpu = 0;
    const auto frame = [&](const std::function<void()> &step) {
        QElapsedTimer timer;
        timer.start();
        const double cpu = threadCpuMs();
        step();
        view->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worstCpu = std::max(worstCpu, threadCpuMs() - cpu);
        worst = std::max(worst, ms);
        slow += ms > 16 ? 1 : 0;
        total += ms;
        ++frames;
        return ms;
    };
    for (auto _ : state) {
        list->scrollToTop();
        QScrollBar *bar = list->verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            frame([&] {
                QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(0, -120), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::ScrollUpdate, false);
                QApplication::sendEvent(list->viewport(), &wheel);
            });
        }
        // Every entry of the bar, from the end back to the top and down again.
        for (int round = 0; round < 2; ++round) {
            for (int g = 0; g < kGroups; ++g) {
                const int entry = round == 0 ? kGroups - 1 - g : g;
                worstJump = std::max(worstJump, frame([&] { view->touchIndexBarPosition(entry * 28 + 5); }));
            }
        }
    }
    if (list->verticalScrollBar()->maximum() <= 0)
        state.SkipWithError("the list did not scroll");
    state.counters["max_frame_ms"] = worst;
    state.counters["max_jump_ms"] = worstJump;
    state.counters["max_frame_cpu_ms"] = worstCpu;
    state.counters["mean_frame_ms"] = total / double(std::max<qint64>(1, frames));
    state.counters["frames"] = double(frames);
    // Frames over 16 ms: on a loaded machine a lone one is the scheduler's, many are the list's.
    state.counters["frames_over_16ms"] = double(slow);
    view.reset();
    engine.closeScreens();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_NotificationList)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
