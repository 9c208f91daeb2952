// Starting the stand-in backend's world: the seeded world made, its files laid out and every
// endpoint installed on the fake servers, as `tessbon-backend` does before it answers.
#include "bench_main.h"
#include "testkit/fake_api_server.h"
#include "testkit/fake_realtime_server.h"
#include "testkit/world/world.h"
#include "testkit/world/world_actors.h"
#include "testkit/world/world_server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Every iteration starts a new world from nothing. The objects are declared in order of
// dependence, so at the end of an iteration they go in reverse: the actors before the server, the
// server before the world and the fake servers it refers to, the folder last.
void startWorld(benchmark::State &state, int conversations, int friends)
{
    double totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir files;
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        testkit::FakeApiServer api;
        testkit::FakeRealtimeServer realtime;
        if (!api.start() || !realtime.listen()) {
            state.SkipWithError("the fake servers did not start");
            return;
        }
        // The API server has to be started by now, because its base URL goes into the file
        // addresses. The fixed seed is the same in each iteration.
        testkit::World world({.seed = 1, .filesBase = api.baseUrl() + QStringLiteral("files/"),
                              .extraConversations = conversations, .extraFriends = friends});
        testkit::WorldServer server(world, api, &realtime, {.confirmDelayMs = 3000, .filesFolder = files.path()});
        testkit::WorldActors actors(server, {});
        // Read before the teardown, so `start_ms` leaves out the destructors, which the library's
        // own time includes.
        totalMs += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        benchmark::DoNotOptimize(world.messageCount());
        state.ResumeTiming();
    }
    state.counters["start_ms"] = totalMs / double(state.iterations());
}

void BM_StartTheDefaultWorld(benchmark::State &state) { startWorld(state, 0, 0); }
BENCHMARK(BM_StartTheDefaultWorld)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Same start with 5,000 extra conversations and friends, to show how the time grows with the
// world's size.
void BM_StartAWorldOf5000ConversationsAndFriends(benchmark::State &state) { startWorld(state, 5000, 5000); }
BENCHMARK(BM_StartAWorldOf5000ConversationsAndFriends)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
