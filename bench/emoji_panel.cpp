// Opening the chat input's emoji panel: a click on the emoji button until the panel's first frame
// has been painted (the panel and its grids built, the pop-up placed, the visible emoji drawn from
// the colour emoji font). Each opening builds a fresh panel, as the input box does; the panel is
// closed in between outside the clock. Counters, ms: the slowest of 20 openings after the first
// (ms_to_first_frame, main-thread CPU time), its wall time, the mean, and the process's first
// opening (first_open_ms, which also loads the emoji font).
//
// Searching in the emoji picker of the reaction dialogs: one keystroke in its search field until
// the grid of results has been painted (a search by name over the whole set, the column laid out
// again, the visible emoji drawn). Counters, ms of main-thread CPU time: the mean over typing
// "smiling face" and erasing it again (ms_per_search_keystroke) and the slowest keystroke.
#include "bench_main.h"
#include "features/chat/desktop/pc_chat_controller.h"
#include "features/chat/input/emoji/emoji_picker_widget.h"
#include "features/chat/input/emoji/pc_chat_popup_emoji.h"
#include "features/chat/input/emoji/pc_emoji_widget.h"
#include "i18n/translations.h"
#include "main/app_engine.h"
#include "util/clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int kOpenings = 20;

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void click(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
    QCoreApplication::sendEvent(widget, &release);
}

void BM_EmojiPanelFirstFrame(benchmark::State &state)
{
    quorvi::AppEngine engine(quorvi::WindowContext::Role::main);
    QWidget window;
    window.resize(1199, 857);
    quorvi::PcChatPopupMenuController controller(engine.registry());
    auto *face = new QWidget;
    face->setFixedSize(22, 22);
    // The favourites tab is there as in the input box; it is built only when chosen.
    const quorvi::PageContext pages{engine};
    auto *button = new quorvi::PcChatPopupEmoji(face, [pages](QWidget *area) -> QWidget * {
        auto *box = new QWidget(area);
        box->setFixedSize(320, 244);
        auto *panel = new quorvi::PcEmojiWidget([] {}, [](const QString &) {}, true, pages, box);
        panel->setGeometry(1, 1, 318, 242);
        return box;
    }, controller, &window);
    button->setGeometry(430, 640, 22, 22);
    window.show();
    QCoreApplication::processEvents();

    double first = -1;
    double worst = 0;
    double worstWall = 0;
    double total = 0;
    int counted = 0;
    for (auto _ : state) {
        for (int i = 0; i <= kOpenings; ++i) {
            QElapsedTimer wall;
            wall.start();
            const double start = threadMs();
            click(button);
            // The first frame: the window with the panel, painted now.
            window.repaint();
            const double cpu = threadMs() - start;
            const double elapsed = wall.nsecsElapsed() / 1e6;
            state.PauseTiming();
            if (!button->content())
                state.SkipWithError("the panel did not open");
            if (first < 0) {
                first = cpu;
            } else {
                worst = std::max(worst, cpu);
                worstWall = std::max(worstWall, elapsed);
                total += cpu;
                ++counted;
            }
            controller.hideMenu();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
    }
    state.counters["ms_to_first_frame"] = worst;
    state.counters["ms_to_first_frame_wall"] = worstWall;
    state.counters["mean_ms_to_first_frame"] = counted ? total / counted : 0;
    state.counters["first_open_ms"] = first;
}
BENCHMARK(BM_EmojiPanelFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_EmojiPickerSearchKeystroke(benchmark::State &state)
{
    // The picker's short settling pause runs on the manual clock.
    fendal::ManualClock clock;
    quorvi::AppEngine engine(quorvi::WindowContext::Role::main);
    quorvi::EmojiPickerWidget picker([](const QString &) {}, QStringLiteral("😀"), engine.translations());
    picker.resize(340, 460);
    picker.show();
    clock.advanceMs(quorvi::EmojiPickerWidget::kLoadPauseMs);
    picker.repaint();
    QCoreApplication::processEvents();

    const QString word = QStringLiteral("smiling face");
    QStringList keystrokes;
    for (qsizetype i = 1; i <= word.size(); ++i)
        keystrokes << word.left(i);
    for (qsizetype i = word.size() - 1; i >= 0; --i)
        keystrokes << word.left(i);

    double worst = 0;
    double total = 0;
    int counted = 0;
    for (auto _ : state) {
        for (const QString &text : std::as_const(keystrokes)) {
            const double start = threadMs();
            picker.searchField()->setText(text);
            picker.repaint();
            const double cpu = threadMs() - start;
            worst = std::max(worst, cpu);
            total += cpu;
            ++counted;
        }
    }
    state.counters["ms_per_search_keystroke"] = counted ? total / counted : 0;
    state.counters["ms_per_search_keystroke_worst"] = worst;
}
BENCHMARK(BM_EmojiPickerSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
