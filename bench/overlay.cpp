// Showing and closing an alert with a blurred mask over a full 1440 x 900 window whose page is
// busy (a grid of labels and buttons): taking and blurring what lies behind, laying the alert out,
// painting one frame with it, closing it and painting the window again. Counters: milliseconds
// per dialog (wall and thread CPU), the slowest (both), the show with its first frame alone, and a frame
// of the window without a dialog beside it (bare_frame_ms: the toolkit's painting of the page).
#include "bench_main.h"
#include "base/overlay/common_dialog.h"
#include "base/overlay/overlay_host.h"
#include "main/app_engine.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

using bench::threadCpuMs;

QWidget *busyPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 8; ++c) {
            if ((r + c) % 3 == 0)
                grid->addWidget(new QPushButton(QStringLiteral("Button %1").arg(r * 8 + c)), r, c);
            else
                grid->addWidget(new QLabel(QStringLiteral("Conversation row %1").arg(r * 8 + c)), r, c);
        }
    return page;
}

void BM_BlurredDialog(benchmark::State &state)
{
    quorvi::AppEngine engine(quorvi::AppEngine::Role::subWindow);
    engine.setContent(busyPage());
    QWidget *window = engine.root();
    window->resize(1440, 900);
    window->show();
    QApplication::processEvents();
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    double total = 0, worst = 0, worstCpu = 0, cpuTotal = 0, showTotal = 0, bareTotal = 0, bareCpuTotal = 0;
    int dialogs = 0;
    for (auto _ : state) {
        // The toolkit's own share beside it: one frame of the busy window without a dialog.
        {
            QElapsedTimer bare;
            bare.start();
            const double cpu = threadCpuMs();
            window->render(&frame);
            bareTotal += bare.nsecsElapsed() / 1e6;
            bareCpuTotal += threadCpuMs() - cpu;
        }
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = threadCpuMs();
        quorvi::OverlayDialog *dialog = quorvi::CommonDialog::showAlertDialog(
            engine.overlay(), QStringLiteral("Cancel"),
            {.title = QStringLiteral("Delete the conversation?"), .content = QStringLiteral("This cannot be undone."),
             .button2Text = QStringLiteral("Delete")});
        window->render(&frame);
        showTotal += timer.nsecsElapsed() / 1e6;
        dialog->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window->render(&frame);
        const double ms = timer.nsecsElapsed() / 1e6;
        total += ms;
        const double cpu = threadCpuMs() - cpu0;
        cpuTotal += cpu;
        worst = std::max(worst, ms);
        worstCpu = std::max(worstCpu, cpu);
        ++dialogs;
    }
    state.counters["ms_per_dialog"] = dialogs ? total / dialogs : 0;
    state.counters["cpu_ms_per_dialog"] = dialogs ? cpuTotal / dialogs : 0;
    state.counters["max_ms"] = worst;
    state.counters["max_cpu_ms"] = worstCpu;
    // Showing it with its first frame, without the close.
    state.counters["show_ms"] = dialogs ? showTotal / dialogs : 0;
    // A frame of the window alone (the frame after the close is one).
    state.counters["bare_frame_ms"] = dialogs ? bareTotal / dialogs : 0;
    state.counters["bare_frame_cpu_ms"] = dialogs ? bareCpuTotal / dialogs : 0;
}
BENCHMARK(BM_BlurredDialog)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
