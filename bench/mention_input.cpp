// Typing into the chat input: 200 keystrokes into a 5,000-character text holding 50 mentions,
// through the field (MentionTextEdit) with its controller, each keystroke timed from the key
// press to the end of its frame: the mention steps after it and the field's paint included. Keystrokes
// alternate between plain typing before the mentions (which moves all of them), typing in the
// middle and backspaces. Counter: the slowest keystroke, ms.
#include "bench_main.h"
#include "features/chat/input/at_text_span_controller.h"
#include "features/chat/input/mention_text_edit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <algorithm>

namespace {

using quorvi::AtTextSpanController;
using quorvi::MentionTextEdit;
using quorvi::TextEditingValue;

constexpr int kTextLength = 5000;
constexpr int kMentions = 50;
constexpr int kKeystrokes = 200;

// A 5,000-character text of words and 50 mentions spread evenly over it (no line breaks, as a
// long message is typed).
void fill(AtTextSpanController &controller)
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
    controller.atFriends = ranges;
    controller.suspendListeners = true;
    controller.setValue(TextEditingValue::collapsed(text, 0));
    controller.suspendListeners = false;
}

void press(QWidget *field, int key, const QString &text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &up);
}

void BM_KeystrokesIntoMentionText(benchmark::State &state)
{
    double worst = 0;
    double total = 0;
    qint64 strokes = 0;
    int mentionsLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AtTextSpanController controller;
        controller.addTextChangeListener([&controller](const QString &oldText, const QString &newText) {
            controller.updateAtRangesForTextChange(oldText, newText);
        });
        // The frame's work runs right after the keystroke, inside its measured time.
        QList<std::function<void()>> frame;
        controller.setFrameScheduler([&frame](std::function<void()> work) { frame.append(std::move(work)); });
        fill(controller);
        MentionTextEdit field(controller);
        field.resize(600, 200);
        field.show();
        QCoreApplication::processEvents();
        frame.clear();
        state.ResumeTiming();

        for (int i = 0; i < kKeystrokes; ++i) {
            // Where this keystroke lands: the start, the middle, or a backspace after a word.
            QTextCursor cursor = field.textCursor();
            const int length = int(controller.text().size());
            const int at = i % 3 == 0 ? 0 : i % 3 == 1 ? length / 2 : std::min(length, length / 3);
            const int aligned = std::clamp(at, 0, length);
            QElapsedTimer timer;
            timer.start();
            cursor.setPosition(aligned);
            field.setTextCursor(cursor);
            if (i % 3 == 2)
                press(&field, Qt::Key_Backspace);
            else
                press(&field, Qt::Key_A, QStringLiteral("a"));
            while (!frame.isEmpty()) {
                const auto work = std::exchange(frame, {});
                for (const auto &w : work)
                    w();
            }
            // The frame itself: the field lays out and paints what is on screen.
            field.viewport()->repaint();
            const double ms = timer.nsecsElapsed() / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++strokes;
        }
        state.PauseTiming();
        mentionsLeft = int(controller.atFriends.size());
        state.ResumeTiming();
    }
    state.counters["max_keystroke_ms"] = worst;
    state.counters["mean_keystroke_ms"] = total / double(std::max<qint64>(1, strokes));
    state.counters["mentions_left"] = mentionsLeft;
}
BENCHMARK(BM_KeystrokesIntoMentionText)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
