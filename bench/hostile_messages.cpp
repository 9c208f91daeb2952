// Hostile messages from a member of an open group chat, fed to a signed-in client (its main
// window shown, the chat open) through the realtime service or the catch-up: texts of 16 KiB to
// 1 MiB with and without blanks, the mention payloads of both forms, 10,000 pins, 10,000
// reactions. The fake servers run on a thread of their own; the main thread's event loop is
// turned by hand until the message and the one after it are shown and a second has passed.
// Counters: the longest single turn of the loop (`max_wait_ms`, wall time: how long an input
// event could have waited; the goal is one frame, 16 ms) and its main-thread CPU time
// (`max_wait_cpu_ms`, what the machine's load does not stretch).
#include "bench_main.h"

#include "../quorvi/tests/hostile/hostile_stage.h"
#include "analytics/log_store_manager.h"
#include "testkit/world/hostile_payloads.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using hostile::Stage;

constexpr int kText = 1;

enum class Road { live, catchUp };

// A stage of its own for each run: a fresh documents folder, servers, window and account.
struct Run {
    QTemporaryDir home;
    std::unique_ptr<Stage> stage;
    Run()
    {
        qputenv("TESSBON_HOME", home.path().toUtf8());
        fendal::Storage::resetForTests();
        fendal::LogStoreManager::resetForTests();
        stage = std::make_unique<Stage>(false, true, home.path() + QStringLiteral("/server"));
        stage->start();
        // What the start left behind settles before the measured part.
        stage->runFor(1500);
        stage->watch.reset();
    }
    ~Run()
    {
        stage.reset();
        fendal::Storage::resetForTests();
    }
};

// The longest turns of the loop over a benchmark's runs.
struct Longest {
    double wall = 0;
    double cpu = 0;
    void report(benchmark::State &state) const
    {
        state.counters["max_wait_ms"] = wall;
        state.counters["max_wait_cpu_ms"] = cpu;
    }
};

// Turns the loop until `arrived`, then a second more, and keeps the longest turns; false (the
// benchmark skipped) when what was sent did not arrive.
bool settle(benchmark::State &state, Stage &stage, const std::function<bool()> &arrived, const char *what, Longest &longest)
{
    if (!stage.waitUntil(arrived, 300000)) {
        state.SkipWithError(what);
        return false;
    }
    stage.runFor(1000);
    longest.wall = std::max(longest.wall, stage.watch.maxWallMs);
    longest.cpu = std::max(longest.cpu, stage.watch.maxCpuMs);
    return true;
}

// One text: sent live (when the service takes it) or kept for the catch-up, then a short text.
void measureText(benchmark::State &state, const testkit::HostileText &payload, Road road)
{
    Longest longest;
    for (auto _ : state) {
        Run run;
        Stage &stage = *run.stage;
        const QJsonObject hostile = stage.message(kText, payload.text, payload.usersInfos);
        const qint64 token = road == Road::live ? stage.sendLive(hostile) : stage.sendQuietly(hostile);
        const qint64 canary = stage.sendLive(stage.message(kText, QStringLiteral("after it")));
        stage.catchUp();
        if (!settle(state, stage, [&] { return stage.chatHolds(token) && stage.chatHolds(canary); }, "the messages did not arrive", longest))
            return;
    }
    longest.report(state);
}

// For comparison: an ordinary short message, live.
void BM_OrdinaryMessage(benchmark::State &state)
{
    measureText(state, testkit::HostileText{QStringLiteral("see you at eight"), {}}, Road::live);
}
BENCHMARK(BM_OrdinaryMessage)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Text(benchmark::State &state)
{
    const qsizetype length = state.range(0) * 1024;
    const bool blanks = state.range(1) != 0;
    const Road road = state.range(2) ? Road::live : Road::catchUp;
    measureText(state, testkit::longText(length, blanks), road);
}
// KiB, with blanks, live.
BENCHMARK(BM_Text)
    ->ArgNames({"kib", "blanks", "live"})
    ->Args({16, 1, 1})
    ->Args({16, 0, 1})
    ->Args({64, 1, 0})
    ->Args({64, 0, 0})
    ->Args({128, 1, 0})
    ->Args({128, 0, 0})
    ->Args({1024, 1, 0})
    ->Args({1024, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_OlderMentionForm(benchmark::State &state)
{
    measureText(state, testkit::legacyMentionPayload(), state.range(0) ? Road::live : Road::catchUp);
}
BENCHMARK(BM_OlderMentionForm)->ArgName("live")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HundredThousandMentions(benchmark::State &state)
{
    measureText(state, testkit::currentMentionPayload(100000), Road::catchUp);
}
BENCHMARK(BM_HundredThousandMentions)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 pins by the member, each announced live, or made before the chat opens.
void BM_TenThousandPins(benchmark::State &state)
{
    constexpr int kPins = 10000;
    const Road road = state.range(0) ? Road::live : Road::catchUp;
    Longest longest;
    for (auto _ : state) {
        Run run;
        Stage &stage = *run.stage;
        if (road == Road::catchUp)
            stage.app().chats().exitChatRoom(Stage::channel());
        const int before = stage.pinMany(kPins, road == Road::live);
        stage.watch.reset();
        if (road == Road::catchUp)
            stage.app().chats().gotoChatRoom(Stage::channel(), QString(), QString::number(Stage::kGroupId));
        const qint64 canary = stage.sendLive(stage.message(kText, QStringLiteral("after the pins")));
        const auto arrived = [&] { return stage.chat() && stage.chat()->pinList.value().size() == kPins + before && stage.chatHolds(canary); };
        if (!settle(state, stage, arrived, "the pins did not arrive", longest))
            return;
    }
    longest.report(state);
}
BENCHMARK(BM_TenThousandPins)->ArgName("live")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 reactions of the member to one message.
void BM_TenThousandReactions(benchmark::State &state)
{
    constexpr int kReactions = 10000;
    const Road road = state.range(0) ? Road::live : Road::catchUp;
    Longest longest;
    for (auto _ : state) {
        Run run;
        Stage &stage = *run.stage;
        const qint64 target = stage.sendLive(stage.message(kText, QStringLiteral("react to me")));
        stage.waitUntil([&] { return stage.chatHolds(target); });
        stage.runFor(500);
        stage.watch.reset();
        stage.reactMany(target, kReactions, road == Road::live);
        if (road == Road::catchUp)
            stage.catchUp();
        const qint64 canary = stage.sendLive(stage.message(kText, QStringLiteral("after the reactions")));
        const auto reactionsOf = [&] { return stage.reactionsOf(target); };
        if (!settle(state, stage, [&] { return reactionsOf() == kReactions && stage.chatHolds(canary); }, "the reactions did not arrive", longest))
            return;
    }
    longest.report(state);
}
BENCHMARK(BM_TenThousandReactions)->ArgName("live")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
