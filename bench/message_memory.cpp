// A session's steady growth: an account of 5,000 conversations (the stand-in world grown by 5,000
// one-to-one conversations, served in this process over loopback on a thread of their own) after
// its first sync receives 200 messages over the realtime connection, spread over 200 of its
// conversations, one at a time, each stored and its channel's time token saved as a live
// message's is. Before and after, the heap is trimmed and the resident size read:
//   rss_growth_mib   the resident size after the 200 messages over what it was before.
// Twenty messages go first, so that what the first received message makes once (prepared
// statements, caches) is not counted as growth.
#include "bench_main.h"
#include "process_memory.h"
#include "stand_in_account.h"

#include "event/im_event_bus.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

using testkit::World;

constexpr int kConversations = 5000;
constexpr int kMessages = 200;
constexpr int kWarmUp = 20;
constexpr int kTimeoutMs = 10 * 60 * 1000;

double residentMiB() { return double(bench::statusKiB("VmRSS:")) / 1024.0; }

// Lets what the received messages started (announcements, throttled events, writes) run out.
void settle(int ms)
{
    bench::runUntil([] { return false; }, ms);
}

// Sends `count` texts, one to each of the synthetic conversations from `first` on, and waits
// until the instance has received them all.
bool receive(bench::WorldHost &host, int &received, int first, int count)
{
    const int target = received + count;
    for (int i = first; i < first + count; ++i) {
        const qint64 peer = 300000 + (i % kConversations);
        host.sendText(World::directChannel(World::mainUserId, peer), peer, QStringLiteral("message %1 of the session").arg(i));
    }
    return bench::runUntil([&] { return received >= target; }, kTimeoutMs);
}

void BM_ReceivingInAnAccountOf5000Conversations(benchmark::State &state)
{
    bench::WorldHost host({.seed = 1, .extraConversations = kConversations, .extraFriends = 2000});
    if (host.apiBaseUrl().isEmpty() || host.realtimeOrigin().isEmpty()) {
        state.SkipWithError("the stand-in's servers did not start");
        return;
    }
    double rssGrowth = 0;
    int rounds = 0;
    for (auto _ : state) {
        bench::StandInAccount account(host);
        fendal::Fendal &f = account.start();
        if (!account.waitForFirstSync(kTimeoutMs)) {
            state.SkipWithError("the first sync did not end");
            return;
        }
        int received = 0;
        QObject::connect(&f.eventBus(), &fendal::ImEventBus::messageReceived, &f.eventBus(), [&received] { ++received; });
        if (!receive(host, received, 0, kWarmUp)) {
            state.SkipWithError("the warm-up messages did not arrive");
            return;
        }
        settle(2000);
        malloc_trim(0);
        const double rssBefore = residentMiB();

        // One at a time, each received before the next is sent, as a conversation's answers come.
        for (int sent = 0; sent < kMessages; ++sent) {
            if (!receive(host, received, kWarmUp + sent, 1)) {
                state.SkipWithError("the messages did not arrive");
                return;
            }
        }
        settle(2000);
        malloc_trim(0);
        rssGrowth += residentMiB() - rssBefore;
        ++rounds;
    }
    state.counters["rss_growth_mib"] = rssGrowth / std::max(1, rounds);
}
BENCHMARK(BM_ReceivingInAnAccountOf5000Conversations)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv);
}
