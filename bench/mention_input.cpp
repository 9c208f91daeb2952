// Typing into the chat input: 200 keystrokes into a 5,000-character text holding 50 mentions,
// through the field (MentionTextEdit) with its controller. Keystrokes go at the start of the text
// (which moves every mention), in its middle and at a third of it (backspaces there); each is
// timed from the key press to the end of its frame: the mention steps after it and the field's
// paint included (the caret is placed before the clock starts). The same keystrokes into a bare
// QPlainTextEdit holding the same text run in the same program, so that each figure reads
// against what the toolkit's own field costs. Counters: the slowest keystroke's main-thread
// time (max_keystroke_ms), its wall time, the 99th percentile and the mean, ms.
#include "bench_main.h"
#include "features/chat/input/at_text_span_controller.h"
#include "features/chat/input/mention_text_edit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>

namespace {

using quorvi::AtTextSpanController;
using quorvi::MentionTextEdit;
using quorvi::TextEditingValue;

constexpr int kTextLength = 5000;
constexpr int kMentions = 50;
constexpr int kKeystrokes = 200;

// CPU time of this thread, ms: a keystroke's own work, without the time other processes had the core.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A 5,000-character text of words and 50 mentions spread evenly over it, in one paragraph (a
// long message as it is typed: the field lays the whole paragraph out at every keystroke).
std::pair<QString, QList<quorvi::AtFriendRange>> textWithMentions()
{
    const int gap = kTextLength / kMentions;
    QString text;
    QList<quorvi::AtFriendRange> ranges;
    for (int i = 0; i < kMentions; ++i) {
        fendal::UserModel user;
        user.userId = 100 + i;
        user.nickName = QStringLiteral("member%1").arg(i, 2, 10, QLatin1Char('0'));
        const QString mention = QLatin1Char('@') + user.nickName;
        QString filler;
        while (filler.size() < gap - mention.size() - 1)
            filler += QStringLiteral("word ");
        filler.truncate(gap - mention.size() - 1);
        text += filler;
        ranges.append({user, int(text.size()), int(text.size() + mention.size())});
        text += mention + QLatin1Char(' ');
    }
    return {text, ranges};
}

void press(QWidget *field, int key, const QString &text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &up);
}

struct Timings {
    QList<double> cpu;
    double worstWall = 0;

    void report(benchmark::State &state)
    {
        std::sort(cpu.begin(), cpu.end());
        double total = 0;
        for (const double ms : std::as_const(cpu))
            total += ms;
        state.counters["max_keystroke_ms"] = cpu.isEmpty() ? 0 : cpu.last();
        state.counters["p99_keystroke_ms"] = cpu.isEmpty() ? 0 : cpu.at(qsizetype(double(cpu.size() - 1) * 0.99));
        state.counters["mean_keystroke_ms"] = total / double(std::max<qsizetype>(1, cpu.size()));
        state.counters["max_keystroke_wall_ms"] = worstWall;
    }
};

// The 200 keystrokes into `field`; `frame` runs the work queued for after each keystroke's frame.
void type(QPlainTextEdit &field, const std::function<void()> &frame, Timings &timings)
{
    for (int i = 0; i < kKeystrokes; ++i) {
        const int length = field.document()->characterCount() - 1;
        const int at = i % 3 == 0 ? 0 : i % 3 == 1 ? length / 2 : length / 3;
        QTextCursor cursor = field.textCursor();
        cursor.setPosition(std::clamp(at, 0, length));
        field.setTextCursor(cursor);
        frame();

        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadMs();
        if (i % 3 == 2)
            press(&field, Qt::Key_Backspace);
        else
            press(&field, Qt::Key_A, QStringLiteral("a"));
        frame();
        field.viewport()->repaint();
        timings.cpu << threadMs() - cpuStart;
        timings.worstWall = std::max(timings.worstWall, wall.nsecsElapsed() / 1e6);
    }
}

void BM_KeystrokesIntoMentionText(benchmark::State &state)
{
    Timings timings;
    int mentionsLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AtTextSpanController controller;
        controller.addTextChangeListener([&controller](const QString &oldText, const QString &newText) {
            controller.updateAtRangesForTextChange(oldText, newText);
        });
        // The frame's work runs right after the keystroke, inside its measured time.
        QList<std::function<void()>> queued;
        controller.setFrameScheduler([&queued](std::function<void()> work) { queued.append(std::move(work)); });
        auto [text, ranges] = textWithMentions();
        controller.atFriends = ranges;
        controller.suspendListeners = true;
        controller.setValue(TextEditingValue::collapsed(text, 0));
        controller.suspendListeners = false;
        MentionTextEdit field(controller);
        field.resize(600, 200);
        field.show();
        QCoreApplication::processEvents();
        queued.clear();
        state.ResumeTiming();

        type(field, [&queued] {
            while (!queued.isEmpty()) {
                const auto work = std::exchange(queued, {});
                for (const auto &w : work)
                    w();
            }
        }, timings);
        mentionsLeft = int(controller.atFriends.size());
    }
    timings.report(state);
    state.counters["mentions_left"] = mentionsLeft;
}
BENCHMARK(BM_KeystrokesIntoMentionText)->Unit(benchmark::kMillisecond)->Iterations(5);

// The toolkit's own field with the same text and keystrokes, no mentions: the baseline.
void BM_KeystrokesIntoBarePlainTextEdit(benchmark::State &state)
{
    Timings timings;
    for (auto _ : state) {
        state.PauseTiming();
        QPlainTextEdit field;
        field.setUndoRedoEnabled(false);
        field.setPlainText(textWithMentions().first);
        field.resize(600, 200);
        field.show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        type(field, [] {}, timings);
    }
    timings.report(state);
}
BENCHMARK(BM_KeystrokesIntoBarePlainTextEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
